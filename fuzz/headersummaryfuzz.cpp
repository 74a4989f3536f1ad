// The header summary of an arbitrary image in each layout: a summary always comes back, its
// fields have their lengths, the plain reading shows the image's own bytes, and the image is left
// as it was. The input also serves as a plain image that is converted to the two split layouts:
// all three must then give the same summary.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/paths.h"
#include "images/headersummary.h"
#include "support/cartridge.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

void require(bool condition, const char* name, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "header summary fault on %s: %s\n", name, what);
    std::abort();
  }
}

// One folder for the whole run, holding the image under a name for each layout. The names are
// hard links to one file, which every input rewrites in place; "X.SAV" makes every backup RAM
// marker look its save file up and find it.
struct imagefolder {
  imagefolder() {
    require(folder.write("x.bin", "") && folder.write("X.SAV", "") && folder.write("P.SAV", ""),
            "folder", "cannot write the image");
    for (const char* name : {"x.md", "x.smd"}) {
      fs::create_hard_link(tofspath(image), tofspath(folder.file(name)));
    }
  }

  fixture::tempfolder folder;
  std::string path = folder.path();
  std::string image = folder.file("x.bin");
};

void writeimage(const std::string& file, std::string_view bytes) {
  require(fixture::writefile(file, std::string(bytes)), file.c_str(), "cannot write the image");
}

// `length` bytes of the image from `offset` on, blanks past its end.
std::string plainfield(std::string_view image, std::size_t offset, std::size_t length) {
  std::string field(length, ' ');
  if (offset < image.size()) {
    image.substr(offset, length).copy(field.data(), length);
  }
  return field;
}

bool knowncountries(std::string_view text) {
  for (int i = 0; i < 3; ++i) {
    for (std::string_view word : {"JAPAN ", "EUROPE ", "USA "}) {
      if (text.starts_with(word)) {
        text.remove_prefix(word.size());
        break;
      }
    }
  }
  return text.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const imagefolder folder;
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  writeimage(folder.image, image);

  for (const char* name : {"x.bin", "x.md", "x.smd"}) {
    const summaryresult result = getsummary(folder.path, name);
    require(result.summary.has_value(), name, "no summary for an ordinary file");
    const headersummary& summary = *result.summary;
    require(summary.copyright.size() == 32, name, "copyright length");
    require(summary.japname.size() == 48, name, "Japanese name length");
    require(summary.engname.size() == 48, name, "English name length");
    require(knowncountries(summary.country), name, "country text");
    require(summary.size.ends_with(" Mbits") && summary.size.size() > 6, name, "size text");
    require(summary.backupram == "No" || summary.backupram == "Yes - Saved File Exists", name,
            "backup RAM text");
    if (std::string_view(name) == "x.bin") {
      require(summary.copyright == plainfield(image, 0x100, 32), name, "copyright bytes");
      require(summary.japname == plainfield(image, 0x120, 48), name, "Japanese name bytes");
      require(summary.engname == plainfield(image, 0x150, 48), name, "English name bytes");
      require((summary.backupram == "No") == (plainfield(image, 0x1B0, 2) != "RA"), name,
              "backup RAM marker");
    }
  }
  require(fixture::readfile(folder.image) == image, "x.bin", "the image changed");

  // The same cartridge in the three layouts. The header must be whole and carry the SEGA mark, as
  // a genuine image's does, so that the split names are read as split.
  if (size < 0x200) {
    return 0;
  }
  std::string cartridge(image.substr(0, size - size % 2));
  cartridge.replace(0x100, 4, "SEGA");
  writeimage(folder.folder.file("p.bin"), cartridge);
  writeimage(folder.folder.file("p.md"), fixture::tohalfsplit(cartridge));
  writeimage(folder.folder.file("p.smd"), fixture::toblockinterleaved(cartridge));
  const summaryresult plain = getsummary(folder.path, "p.bin");
  require(plain.summary.has_value(), "p.bin", "no summary");
  for (const char* name : {"p.md", "p.smd"}) {
    const summaryresult other = getsummary(folder.path, name);
    require(other.summary == plain.summary, name, "a layout gives another summary than plain");
  }
  return 0;
}
