#include <QApplication>

#include "windows/folderwork.h"
#include "windows/fonts.h"

int runfirstframetests(int argc, char** argv);
int rungamelisttests(int argc, char** argv);
int runmainwindowtests(int argc, char** argv);

// The test classes share one application, as windows need one.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  installfontsubstitutions();
  // The disk answers in these tests: its answers are shown within the event that asked, as a
  // user sees them, however slow a loaded machine or the sanitizers make the worker.
  setfolderworkwait(std::chrono::seconds(20));
  int failures = rungamelisttests(argc, argv);
  failures += runmainwindowtests(argc, argv);
  failures += runfirstframetests(argc, argv);
  return failures == 0 ? 0 : 1;
}
