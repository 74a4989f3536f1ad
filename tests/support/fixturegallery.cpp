// Writes a small collection of cartridge images, one per layout, into the folder named by its
// argument: the screenshot and the desktop checks show and classify these.

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <string>

#include "common/paths.h"
#include "support/cartridge.h"
#include "support/files.h"

namespace {

// Enough for the header and a few blocks of each layout; the header states the cartridge size.
constexpr std::size_t kImageSize = 0x10000;

// Selects the conversion in `encode`; plain is the default for gallery entries that name no form.
enum class layout { plain, halfsplit, blockinterleaved };

// One gallery entry. The defaults let an entry name just what differs, and its designated
// initializers must follow the order of the fields here. `savefile` is independent of the header's
// backup RAM field: Tile Garden states "RA" but gets no save.
struct galleryimage {
  const char* name = "";
  fixture::cartridgeheader header{};
  layout form = layout::plain;
  bool savefile = false;
};

// Builds the plain image first and converts it if asked. The 65536 bytes stay 65536 when
// half-split, and become 66048 when block-interleaved: four full blocks behind the 512-byte
// header.
std::string encode(const galleryimage& image) {
  std::string plain = fixture::buildplain(image.header, kImageSize);
  switch (image.form) {
    case layout::halfsplit:
      return fixture::tohalfsplit(plain);
    case layout::blockinterleaved:
      return fixture::toblockinterleaved(plain);
    default:
      return plain;
  }
}

}  // namespace

// Exits with 2 for a wrong argument count, 1 at the first file that cannot be written, and 0 when
// all were. Files written before a failure stay. The folder must already exist, as nothing here
// creates it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fixturegallery FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // Entries without `romend` keep the default 0x0007FFFF. The stated end may lie far beyond the
  // data: 0x000FFFFF means 1 MiB, yet the plain file holds 64 KiB.
  const galleryimage images[] = {
      {.name = "Comet Courier.bin",
       .header = {.copyright = "SEGA MEGA DRIVE (C)TOVX 2026.DEC",
                  .japname = "COMET COURIER",
                  .engname = "COMET COURIER",
                  .romend = 0x000FFFFF,
                  .backupram = "RA",
                  .country = "JUE"},
       .savefile = true},
      {.name = "Harbour Lights.md",
       .header = {.copyright = "SEGA MEGA DRIVE (C)TOVX 2025.JUN",
                  .japname = "MINATO NO AKARI",
                  .engname = "HARBOUR LIGHTS",
                  .country = "J"},
       .form = layout::halfsplit},
      {.name = "Quarry Run.smd",
       .header = {.copyright = "SEGA GENESIS (C)TOVX 2024.MAR",
                  .japname = "QUARRY RUN",
                  .engname = "QUARRY RUN",
                  .romend = 0x001FFFFF,
                  .country = "U"},
       .form = layout::blockinterleaved},
      {.name = "Tile Garden.mgd",
       .header = {.copyright = "SEGA MEGA DRIVE (C)TOVX 2023.OCT",
                  .japname = "TAIRU NO NIWA",
                  .engname = "TILE GARDEN",
                  .backupram = "RA",
                  .country = "JE"},
       .form = layout::halfsplit},
  };
  for (const galleryimage& image : images) {
    const std::string path = joinpath(folder, image.name);
    if (!fixture::writefile(path, encode(image))) {
      std::fprintf(stderr, "fixturegallery: cannot write '%s'\n", path.c_str());
      return 1;
    }
    if (image.savefile) {
      // The emulator's save file: the image's name, upper-cased, with the extension "SAV".
      std::string save = image.name;
      // "Comet Courier.bin" becomes "Comet Courier", then "COMET COURIER.SAV". A name with
      // `savefile` set needs a dot: without one, rfind gives npos and erase throws.
      save.erase(save.rfind('.'));
      save += ".sav";
      for (char& c : save) {
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      if (!fixture::writefile(joinpath(folder, save), std::string(8192, '\0'))) {
        std::fprintf(stderr, "fixturegallery: cannot write '%s'\n", save.c_str());
        return 1;
      }
    }
  }
  return 0;
}
