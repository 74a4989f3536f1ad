#include "launch/programkind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "support/files.h"
#include "support/testname.h"
#include "support/winprogram.h"

namespace {

using fixture::mzprogram;
using fixture::pesignature;

struct kindcase {
  const char* name;
  std::string bytes;
  programkind kind;
  std::uint16_t machine = 0;
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

const kindcase kKinds[] = {
    {.name = "ElfProgram",
     .bytes = "\x7f"
              "ELF\2\1\1",
     .kind = programkind::native},
    {.name = "Script", .bytes = "#!/bin/sh\nexit 0\n", .kind = programkind::native},
    {.name = "Empty", .bytes = "", .kind = programkind::native},
    {.name = "OneByteM", .bytes = "M", .kind = programkind::native},
    {.name = "LowerCaseMz", .bytes = "mz" + std::string(0x40, '\0'), .kind = programkind::native},
    {.name = "MzAlone", .bytes = "MZ", .kind = programkind::dos},
    {.name = "MzShortHeader",
     .bytes = mzprogram(0x40, 0x80, "").substr(0, 0x30),
     .kind = programkind::dos},
    {.name = "DosRelocationBelow40",
     .bytes = mzprogram(0x1E, 0x80, pesignature(kMachineI386)),
     .kind = programkind::dos},
    {.name = "DosNoSignature", .bytes = mzprogram(0x40, 0x80, "NE"), .kind = programkind::dos},
    {.name = "DosSignaturePastTheEnd",
     .bytes = mzprogram(0x40, 0x7FFFFFF0, ""),
     .kind = programkind::dos},
    {.name = "DosSignatureCutShort",
     .bytes = mzprogram(0x40, 0x80, std::string("PE\0\0", 4)).substr(0, 0x84),
     .kind = programkind::dos},
    {.name = "Windows32",
     .bytes = mzprogram(0x40, 0x80, pesignature(kMachineI386)),
     .kind = programkind::windows,
     .machine = kMachineI386},
    {.name = "Windows64",
     .bytes = mzprogram(0x40, 0x80, pesignature(kMachineAmd64)),
     .kind = programkind::windows,
     .machine = kMachineAmd64},
    {.name = "WindowsSignatureRightAfterHeader",
     .bytes = mzprogram(0x40, 0x40, pesignature(kMachineAmd64)),
     .kind = programkind::windows,
     .machine = kMachineAmd64},
};

class ProgramKind : public testing::TestWithParam<kindcase> {};

TEST_P(ProgramKind, FromTheFirstBytes) {
  const kindcase& c = GetParam();
  const fixture::tempfolder folder;
  const std::string path = folder.file("tovix.exe");
  ASSERT_TRUE(fixture::writefile(path, c.bytes));
  const programtype type = classifyprogram(path);
  EXPECT_EQ(type.kind, c.kind);
  EXPECT_EQ(type.machine, c.machine);
  EXPECT_EQ(fixture::readfile(path), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramKind, testing::ValuesIn(kKinds), fixture::rownames{});

// What cannot be read is started as it is, and a FIFO never makes the launcher wait.
TEST(ProgramKind, UnreadableIsNative) {
  const fixture::tempfolder folder;
  EXPECT_EQ(classifyprogram(folder.file("missing.exe")).kind, programkind::native);
  EXPECT_EQ(classifyprogram(folder.path()).kind, programkind::native);
  const std::string fifo = folder.file("fifo.exe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(classifyprogram(fifo).kind, programkind::native);
}

}  // namespace
