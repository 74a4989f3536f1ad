// Starts Tovix on an image in DOSBox from a folder that holds no DOSBox run helper, and prints
// the start's message: a program of the tests that is built where no helper lies beside it.
//   helperless <emulator folder> <image>

#include <cstdio>
#include <string>

#include "common/paths.h"
#include "launch/dosbox/dosboxrun.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    return 2;
  }
  const std::string emudir = argv[1];
  const launchresult result = startdosbox({joinpath(emudir, "Tovix.exe"), emudir, argv[2], {}});
  std::fputs(result.message.c_str(), stdout);
  return result.started ? 1 : 0;
}
