/*
 * Writes small made-up program files, has classifyprogram name the kind and the Windows machine of
 * each, and compares both with a table. A row holds a whole file as bytes, often a good header
 * with a single field changed, so that a failing row points at the rule that broke. The table's
 * test writes each row to a temporary folder and reads it back afterwards, which holds the
 * classifier to leaving the file as it was. A second test takes paths that give no bytes to judge:
 * a missing file, a folder and a FIFO.
 */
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
  // A std::string, since headers hold zero bytes. A literal with zeros in it needs its length
  // given, as in std::string("PE\0\0", 4), or it would end at the first one.
  std::string bytes;
  programkind kind;
  // Compared in every row, so a row that leaves it out demands 0: a DOS, native or unrunnable file
  // must report no machine.
  std::uint16_t machine = 0;
};

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

// A header as mzprogram makes it, with the 16-bit field at `offset` set to `value`.
std::string withfield(std::string bytes, std::size_t offset, std::uint16_t value) {
  // Low byte first, as the header stores its fields: 0x800 becomes 00 08. Both offset and offset +
  // 1 must lie inside the string, as operator[] checks nothing.
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
  return bytes;
}

// Header sizes count paragraphs of 16 bytes: 2 gives 0x20, which covers the 0x1C bytes of fixed
// fields, while 1 gives 0x10, which does not. File sizes count pages of 512 bytes, so 0x800 pages
// are a full megabyte. A broken DOS part matters only where no Windows header is found: zero pages
// make a DOS file unrunnable, but the same field before a PE signature still gives windows. A file
// starting with ZM stays dos even with a Windows header behind it.
const kindcase kKinds[] = {
    {.name = "ElfProgram",
     .bytes = "\x7f"
              "ELF\2\1\1",
     .kind = programkind::native},
    {.name = "Script", .bytes = "#!/bin/sh\nexit 0\n", .kind = programkind::native},
    {.name = "Empty", .bytes = "", .kind = programkind::native},
    {.name = "OneByteM", .bytes = "M", .kind = programkind::native},
    {.name = "LowerCaseMz", .bytes = "mz" + std::string(0x40, '\0'), .kind = programkind::native},
    {.name = "Dos", .bytes = fixture::dosprogram(), .kind = programkind::dos},
    {.name = "DosWithOverlayAfterItsImage",
     .bytes = fixture::dosprogram() + std::string(0x300, 'o'),
     .kind = programkind::dos},
    // Windows and Wine never look at the relocation offset.
    {.name = "WindowsWithRelocationBelow40",
     .bytes = mzprogram(0x1E, 0x80, pesignature(kMachineI386)),
     .kind = programkind::windows,
     .machine = kMachineI386},
    {.name = "Windows16",
     .bytes = mzprogram(0x40, 0x80, fixture::neheader(2)),
     .kind = programkind::windows,
     .machine = kMachineI386},
    {.name = "Windows16ForAnUnnamedSystem",
     .bytes = mzprogram(0x40, 0x80, fixture::neheader(0)),
     .kind = programkind::windows,
     .machine = kMachineI386},
    {.name = "DosNewHeaderForOs2",
     .bytes = mzprogram(0x40, 0x80, fixture::neheader(1)),
     .kind = programkind::dos},
    {.name = "DosExtendedProgram",
     .bytes = mzprogram(0x40, 0x80, std::string("LE\0\0", 4)),
     .kind = programkind::dos},
    {.name = "DosSignatureZm",
     .bytes = "ZM" + fixture::dosprogram().substr(2),
     .kind = programkind::dos},
    {.name = "DosSignatureZmBeforeAWindowsHeader",
     .bytes = "ZM" + fixture::windowsprogram(kMachineI386).substr(2),
     .kind = programkind::dos},
    // DOSBox reads what there is of a load image, and never looks at the last page's bytes.
    {.name = "LoadSizeBeyondTheFile",
     .bytes = fixture::withloadlength(fixture::dosprogram(), 0x51),
     .kind = programkind::dos},
    {.name = "LastPageLongerThanAPage",
     .bytes = withfield(fixture::dosprogram(), 0x02, 0x200),
     .kind = programkind::dos},
    {.name = "WindowsSignaturePastTheEnd",
     .bytes = mzprogram(0x40, 0x7FFFFFF0, ""),
     .kind = programkind::dos},
    {.name = "WindowsSignatureJustPastTheEnd",
     .bytes = mzprogram(0x40, 0x4E, ""),
     .kind = programkind::dos},
    {.name = "DosNewHeaderNotPe",
     .bytes = mzprogram(0x40, 0x80, std::string("NE\0\0\0\0", 6)),
     .kind = programkind::dos},
    {.name = "DosSignatureCutShort",
     .bytes = fixture::withloadlength(
         mzprogram(0x40, 0x80, std::string("PE\0\0", 4)).substr(0, 0x84), 0x84),
     .kind = programkind::dos},
    {.name = "DosHeaderOfTwoParagraphs",
     .bytes = withfield(fixture::dosprogram(), 0x08, 2),
     .kind = programkind::dos},
    // What begins as a program but cannot be one; DOSBox given such a file spins for ever.
    {.name = "MzAlone", .bytes = "MZ", .kind = programkind::unrunnable},
    {.name = "CutInsideTheFixedHeader",
     .bytes = fixture::dosprogram().substr(0, 0x1B),
     .kind = programkind::unrunnable},
    {.name = "CutInsideItsHeader",
     .bytes = fixture::dosprogram().substr(0, 0x30),
     .kind = programkind::unrunnable},
    {.name = "HugeHeaderSize",
     .bytes = withfield(fixture::dosprogram(), 0x08, 0xFFFF),
     .kind = programkind::unrunnable},
    {.name = "HeaderFillsTheImage",
     .bytes = withfield(fixture::dosprogram(), 0x08, 5),
     .kind = programkind::unrunnable},
    {.name = "HeaderBelowTheFixedFields",
     .bytes = withfield(fixture::dosprogram(), 0x08, 1),
     .kind = programkind::unrunnable},
    {.name = "NoPages",
     .bytes = withfield(fixture::dosprogram(), 0x04, 0),
     .kind = programkind::unrunnable},
    {.name = "PagesBeyondWhatDosAddresses",
     .bytes = withfield(fixture::dosprogram(), 0x04, 0x800),
     .kind = programkind::unrunnable},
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
    {.name = "WindowsWhoseDosStubIsBroken",
     .bytes = withfield(mzprogram(0x40, 0x80, pesignature(kMachineI386)), 0x04, 0),
     .kind = programkind::windows,
     .machine = kMachineI386},
};

// The rows run as the suite Programs/ProgramKind, so the plain TEST further down can use the same
// name without being a test of this class.
class ProgramKind : public testing::TestWithParam<kindcase> {};

TEST_P(ProgramKind, FromTheFirstBytes) {
  const kindcase& c = GetParam();
  const fixture::tempfolder folder;
  // One name for all rows, scripts and ELF files included, so the verdict has to come from the
  // contents and not from the extension.
  const std::string path = folder.file("tovix.exe");
  // Stops here on failure: a missing file counts as native, and the native rows would then pass
  // without their bytes having been looked at.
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
  // Opening a FIFO for reading in the plain way blocks until a writer comes, and none does here,
  // so a classifier that did so would hang this test instead of failing it.
  const std::string fifo = folder.file("fifo.exe");
  // Without the FIFO the path would merely be missing, and the check below would repeat the first
  // one.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(classifyprogram(fifo).kind, programkind::native);
}

}  // namespace
