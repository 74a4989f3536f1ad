// Hostile settings files: junk, huge files, long lines, a byte-order mark, CR line ends, files
// that cannot be read or written, and entries that are not files. Reading never crashes or
// hangs and uses what it understands; a write either stores the record, keeping the rest of the
// file, or is refused with a message naming the file, leaving the file as it was.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "common/paths.h"
#include "hostile.h"
#include "settings/settingsfile.h"
#include "support/files.h"
#include "support/settingsrecord.h"
#include "support/testname.h"
#include "support/unprivileged.h"

namespace {

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

namespace fs = std::filesystem;

struct settingscase {
  const char* description;
  // Makes the settings entry `file`; ordinary files get mode 0666, so that the unprivileged user
  // may replace them.
  std::function<void(const std::string& file)> make;
  // What reading gives, the program's folder aside (which is the games folder here every time).
  launchsettings read;
  // Empty when the write must succeed; otherwise how its message starts, $FILE standing for the
  // settings file.
  const char* refusal = "";
  mode_t mode = 0666;
};

std::function<void(const std::string&)> text(std::string bytes) {
  return [bytes = std::move(bytes)](const std::string& file) { fixture::writefile(file, bytes); };
}

// A file of `size` bytes that takes no room on the disk.
std::function<void(const std::string&)> sparse(off_t size) {
  return [size](const std::string& file) {
    fixture::writefile(file, "");
    truncate(file.c_str(), size);
  };
}

std::string junk(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random() & 0xFF);
  }
  return bytes;
}

std::string commentlines(std::size_t size) {
  std::string bytes;
  bytes.reserve(size + 100);
  for (std::size_t line = 0; bytes.size() < size; ++line) {
    bytes += "; line " + std::to_string(line) + " of a settings file that grew without end\n";
  }
  return bytes;
}

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

const settingscase kFiles[] = {
    {"binary junk", text(junk(256 * kKiB, 1)), {}},
    {"binary junk around the section",
     text(junk(64 * kKiB, 2) + "\n[DERIDEV]\nrate=5\nmute=1\n" + junk(64 * kKiB, 3)),
     {.rate = 5, .mute = 1}},
    {"50 MiB", text(commentlines(50 * kMiB) + "[DERIDEV]\nrate=5\n"), {.rate = 5}},
    {"one line of 1 MiB",
     text("[DERIDEV]\ntovixdir=/" + std::string(kMiB, 'x') + "\ntype=2\n"),
     {.emudir = "/" + std::string(kMiB, 'x'), .regiontype = 2}},
    {"one line of 1 MiB of junk", text(junk(kMiB, 4)), {}},
    {"UTF-8 byte-order mark",
     text("\xEF\xBB\xBF[DERIDEV]\r\nrate=7\r\nz80=1\r\n"),
     {.rate = 7, .z80 = 1}},
    {"CR line ends", text("[DERIDEV]\rrate=7\rmute=1"), {.rate = 7, .mute = 1}},
    {"empty", text(""), {}},
    {"NUL bytes", text(std::string(4096, '\0')), {}},
    {"read-only", text("[DERIDEV]\nrate=7\n"), {.rate = 7}, "cannot write '$FILE': ", 0444},
    {"not readable", text("[DERIDEV]\nrate=7\n"), {}, "cannot read '$FILE': ", 0222},
    {"a folder",
     [](const std::string& file) { fs::create_directory(file); },
     {},
     "cannot read '$FILE': it is not an ordinary file"},
    {"a FIFO",
     [](const std::string& file) { mkfifo(file.c_str(), 0666); },
     {},
     "cannot read '$FILE': it is not an ordinary file"},
    {"256 MiB and one byte, sparse",
     sparse((off_t{256} << 20) + 1),
     {},
     "cannot read '$FILE': it is 268435457 bytes, more than a settings file can be"},
    {"1 TiB, sparse",
     sparse(off_t{1} << 40),
     {},
     "cannot read '$FILE': it is 1099511627776 bytes, more than a settings file can be"},
    {"a link to a device",
     [](const std::string& file) { fs::create_symlink("/dev/zero", file); },
     {},
     "cannot read '$FILE': it is not an ordinary file"},
};

std::string describe(const launchsettings& r) {
  return "{" + r.emudir.substr(0, 40) + "|" + std::to_string(r.warnmissing) + "|" +
         r.gamesdir.substr(0, 40) + "|" + std::to_string(r.efrate) + "|" + std::to_string(r.rate) +
         "|" + std::to_string(r.mute) + "|" + std::to_string(r.regiontype) + "|" +
         std::to_string(r.z80) + "|" + std::to_string(r.fz80) + "|" + std::to_string(r.modex) +
         "|" + std::to_string(r.nojoy) + "}";
}

// Reads, writes and reads again as the launcher would, returning what went wrong.
std::string loadandsave(const settingscase& row, const std::string& file,
                        const std::string& program, const launchsettings& written) {
  std::string problems;
  launchsettings expected = row.read;
  expected.gamesdir = program;
  if (const launchsettings read = readsettings(file, program); read != expected) {
    problems += "read " + describe(read) + "; ";
  }
  const std::optional<std::string> error = writesettings(written, file);
  const std::string refusal = row.refusal;
  if (refusal.empty() && error) {
    problems += "write refused: " + *error + "; ";
  } else if (refusal.empty() && readsettings(file, program) != written) {
    problems += "what was written reads back as " + describe(readsettings(file, program)) + "; ";
  } else if (!refusal.empty()) {
    const std::string start =
        refusal.substr(0, refusal.find("$FILE")) + file + refusal.substr(refusal.find("$FILE") + 5);
    if (!error || !error->starts_with(start)) {
      problems += "write gave '" + error.value_or("no error") + "'; ";
    }
  }
  return problems;
}

class HostileSettings : public testing::TestWithParam<settingscase> {};

TEST_P(HostileSettings, ReadsWhatItCanAndWritesWholeOrSaysWhy) {
  const settingscase& row = GetParam();
  const fixture::tempfolder folder;
  // The program's folder, where the unprivileged user may put the temporary file of a save.
  const std::string& program = folder.path();
  fs::permissions(program, fs::perms::all);
  const std::string games = folder.file("games");
  fs::create_directory(games);
  hostile::writeneighbours(games);
  const std::string file = joinpath(program, kSettingsFileName);
  row.make(file);
  const bool ordinary = fs::is_regular_file(fs::symlink_status(file));
  const std::string before = ordinary ? fixture::readfile(file) : std::string();
  struct stat old {};
  lstat(file.c_str(), &old);
  const auto images = hostile::fingerprints(games);
  if (ordinary) {
    chmod(file.c_str(), row.mode);
  }

  const launchsettings written{.emudir = "/emu",
                               .warnmissing = kTrue,
                               .gamesdir = games,
                               .efrate = 1,
                               .rate = 25,
                               .mute = 1,
                               .regiontype = 1,
                               .z80 = 1};
  const std::optional<std::string> problems =
      asunprivileged([&] { return loadandsave(row, file, program, written); });
  if (ordinary) {
    chmod(file.c_str(), 0644);
  }

  ASSERT_TRUE(problems) << "cannot run as an unprivileged user";
  EXPECT_EQ(*problems, "");
  EXPECT_EQ(hostile::fingerprints(games), images);
  if (!ordinary) {
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(file)));
    return;
  }
  const std::string after = fixture::readfile(file);
  if (*row.refusal) {
    struct stat now {};
    lstat(file.c_str(), &now);
    EXPECT_TRUE(after == before && now.st_ino == old.st_ino && now.st_size == old.st_size)
        << "a refused write changed the file";
    return;
  }
  // What lay before the section is kept byte for byte, and so is the kind of line end.
  const std::string kept = before.substr(0, before.find("[DERIDEV]"));
  EXPECT_TRUE(after.starts_with(kept)) << "the text before the section changed";
  if (before.find('\r') != std::string::npos && before.find('\n') == std::string::npos) {
    EXPECT_EQ(after.find('\n'), std::string::npos) << "CR line ends were not kept";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileSettings, testing::ValuesIn(kFiles), fixture::rownames{});

}  // namespace
