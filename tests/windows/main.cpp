#include <QApplication>

#include "windows/fonts.h"

int rungamelisttests(int argc, char** argv);
int runmainwindowtests(int argc, char** argv);

// Both test classes share one application, as windows need one.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  installfontsubstitutions();
  int failures = rungamelisttests(argc, argv);
  failures += runmainwindowtests(argc, argv);
  return failures == 0 ? 0 : 1;
}
