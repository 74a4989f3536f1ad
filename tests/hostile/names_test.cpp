// Hostile names: folders and images whose names hold blanks, quotes, semicolons, a leading dash,
// line breaks, shell characters, non-ASCII letters or bytes that are not UTF-8 are listed,
// summarised, started (by either program) and stored as they are; a name that the settings file
// cannot hold is refused with a message, and no image changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/filelookup.h"
#include "common/paths.h"
#include "common/text.h"
#include "fakeemurun.h"
#include "hostile.h"
#include "images/headersummary.h"
#include "launch/commandline.h"
#include "launch/emulator.h"
#include "settings/settingsfile.h"
#include "support/cartridge.h"
#include "support/files.h"
#include "support/settingsrecord.h"
#include "support/testname.h"

namespace {

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

namespace fs = std::filesystem;

struct namecase {
  const char* description;
  const char* name;
};

const namecase kNames[] = {
    {"blanks", "my  game 1"},
    {"blanks at the edges", " edge "},
    {"double quotes", "say \"hi\""},
    {"single quotes", "it's 'x'"},
    {"semicolons", "a;b; rm -rf x"},
    {"leading dash", "-z80 --help"},
    {"newline", "two\nlines"},
    {"carriage return", "cr\rhere"},
    {"tab", "tab\there"},
    {"non-ASCII letters", "J\xC3\xB6rg \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 \xCE\xA9"},
    {"shell characters", "$(echo x) `y` & | > < * ? ~ \\ !"},
    {"settings markup", "[DERIDEV] rate=50 ;x"},
    // Names that are not UTF-8, as archives made on Windows unpack them.
    {"Latin-1 byte", "Ni\xF1o"},
    {"code page 437 byte", "Ni\xA4o"},
    {"lone continuation byte", "a\x80z"},
    {"overlong form", "x\xC0\xAFy"},
};

bool holdslinebreak(const std::string& name) {
  return name.find_first_of("\r\n") != std::string::npos;
}

// A games folder, an emulator folder and a program folder, each named by the row's name, with an
// image of the same name that has battery-backed RAM and its save file.
class HostileName : public testing::TestWithParam<namecase> {
 protected:
  void SetUp() override {
    name_ = GetParam().name;
    games_ = makefolder("games");
    emudir_ = makefolder("emu");
    program_ = makefolder("program");
    image_ = name_ + ".bin";
    fixture::cartridgeheader header;
    header.backupram = "RA";
    ASSERT_TRUE(fixture::writefile(joinpath(games_, image_), fixture::buildplain(header, 0x400)));
    ASSERT_TRUE(fixture::writefile(joinpath(games_, uppercased(name_) + ".SAV"), "save"));
    hostile::writeneighbours(games_);
    before_ = hostile::fingerprints(games_);
  }
  void TearDown() override { EXPECT_EQ(hostile::fingerprints(games_), before_); }

  std::string makefolder(const std::string& parent) {
    std::string folder = joinpath(folder_.file(parent), name_);
    fs::create_directories(tofspath(folder));
    return folder;
  }

  fixture::tempfolder folder_;
  std::string name_;
  std::string games_;
  std::string emudir_;
  std::string program_;
  std::string image_;
  std::map<std::string, std::string> before_;
};

TEST_P(HostileName, ListedAndSummarised) {
  EXPECT_EQ(filelookup(joinpath(games_, image_)), image_);
  const summaryresult result = getsummary(games_, image_);
  ASSERT_TRUE(result.summary) << result.error.text;
  EXPECT_EQ(*result.summary, hostile::samplesummary("Yes - Saved File Exists"));
}

TEST_P(HostileName, EmulatorReceivesThePathWhole) {
  launchsettings options;
  options.emudir = emudir_;
  options.z80 = 1;
  for (int which : {0, 1}) {
    const std::string program = installfakeemu(emudir_, emuprogramfor(which).exename);
    const launchresult result = startemu(which, options, games_, image_);
    ASSERT_TRUE(result.started) << result.message;
    const std::optional<fakeemurun> run = waitfakeemu(program);
    ASSERT_TRUE(run) << program;
    EXPECT_EQ(run->arguments, (std::vector<std::string>{joinpath(games_, image_), "-z80"}));
    EXPECT_EQ(fs::canonical(tofspath(run->workingfolder)), fs::canonical(tofspath(emudir_)));
  }
}

TEST_P(HostileName, StoredInTheSettingsOrRefusedWithAMessage) {
  const std::string file = joinpath(program_, kSettingsFileName);
  const launchsettings record{
      .emudir = emudir_, .warnmissing = kTrue, .gamesdir = games_, .rate = 5};
  const std::optional<std::string> error = writesettings(record, file);
  if (!holdslinebreak(name_)) {
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(readsettings(file, program_), record);
    return;
  }
  // The folders cannot be stored; the user is told which file and why, and the rest is kept.
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "cannot write '" + file + "': the value of 'tovixdir' holds a line break");
  const launchsettings read = readsettings(file, program_);
  EXPECT_EQ(read.emudir, "");
  EXPECT_EQ(read.gamesdir, program_);
  EXPECT_EQ(read.warnmissing, kTrue);
  EXPECT_EQ(read.rate, 5);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileName, testing::ValuesIn(kNames), fixture::rownames{});

}  // namespace
