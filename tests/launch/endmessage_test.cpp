#include "launch/endmessage.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/testname.h"

namespace {

// Wait statuses as waitpid gives them.
constexpr int exited(int code) {
  return code << 8;
}

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

// How a program ended and what it wrote, and the message box's text; empty for no box.
struct endcase {
  const char* name;
  std::string errors = {};
  std::string message;
  int status = 0;
  bool known = true;
};

const endcase kEnds[] = {
    {.name = "StatusZeroIsNoFailure", .errors = "warning\n", .message = "", .status = exited(0)},
    {.name = "UnknownEnd", .message = "", .status = exited(1), .known = false},
    {.name = "ExitStatusWithALine",
     .errors = "broken on purpose\n",
     .message = "'/emu/tovix' ended before showing a window (exit status 3)\n\nbroken on purpose",
     .status = exited(3)},
    {.name = "NothingWritten",
     .message = "'/emu/tovix' ended before showing a window (exit status 1)",
     .status = exited(1)},
    {.name = "Signal",
     .errors = "about to crash",
     .message = "'/emu/tovix' ended before showing a window (signal SIGSEGV (Segmentation "
                "fault))\n\nabout to crash",
     .status = SIGSEGV},
    {.name = "SignalWithCore",
     .message = "'/emu/tovix' ended before showing a window (signal SIGABRT (Aborted), core "
                "dumped)",
     .status = SIGABRT | 0x80},
    {.name = "LastLinesOnlyWithoutEmptyOnesAndLineEnds",
     .errors = "one\r\ntwo\r\n\r\nthree\nfour\nfive\nsix\n\nseven\neight  \n\n",
     .message = "'/emu/tovix' ended before showing a window (exit status 1)\n\n"
                "three\nfour\nfive\nsix\nseven\neight",
     .status = exited(1)},
    {.name = "WineSaysWhy",
     .errors = "wine: configuration in L\"/home/ann/.wine\" has been updated.\n"
               "ShellExecuteEx failed: Bad EXE format for Z:\\emu\\Tovix.exe.\r\n",
     .message = "'/emu/tovix' ended before showing a window (exit status 1)\n\n"
                "wine: configuration in L\"/home/ann/.wine\" has been updated.\n"
                "ShellExecuteEx failed: Bad EXE format for Z:\\emu\\Tovix.exe.",
     .status = exited(1)},
};

class EndedMessage : public testing::TestWithParam<endcase> {};

TEST_P(EndedMessage, SaysHowAndTheLastLines) {
  const endcase& c = GetParam();
  EXPECT_EQ(endedmessage("/emu/tovix",
                         programend{.known = c.known, .status = c.status, .errortail = c.errors}),
            c.message);
}

INSTANTIATE_TEST_SUITE_P(Ends, EndedMessage, testing::ValuesIn(kEnds), fixture::rownames{});

// A tail cut from a longer text begins inside a line, which is left out when whole ones follow.
TEST(EndedMessage, TheTailsCutLineIsLeftOut) {
  std::string tail(kErrorTail - 9, 'x');
  tail += "\nlast one\n";
  EXPECT_EQ(lastlines(tail, kEndedLines), "last one");
  EXPECT_EQ(lastlines(std::string(kErrorTail, 'y'), kEndedLines), std::string(kErrorTail, 'y'));
}

}  // namespace
