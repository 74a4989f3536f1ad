#include <QApplication>
#include <QDir>

#include <string>
#include <vector>

#include "app/commandline.h"
#include "app/displaycheck.h"
#include "common/paths.h"
#include "launch/dosboxrun.h"
#include "windows/fonts.h"
#include "windows/frmmain.h"

int main(int argc, char* argv[]) {
  // Before the application object, which needs a display that --help and --version do not.
  const commandrequest request = readcommandline(argc, argv);
  if (request.exitstatus) {
    return *request.exitstatus;
  }
  // Qt takes every word that looks like one of its options, "--" or not: it sees only the words
  // before the end of the options, from a copy that lives as long as the application.
  std::vector<char*> qtarguments(argv, argv + request.qtargc);
  qtarguments.push_back(nullptr);
  int qtargc = request.qtargc;
  requiredisplay(qtargc, qtarguments.data());
  QApplication application(qtargc, qtarguments.data());
  installfontsubstitutions();
  // Message boxes and empty text boxes too use the windows' face, so no second face is loaded.
  QApplication::setFont(mssansserif());
  // The window loads before it is shown, the missing-emulator warning included.
  std::string programdir = findprogramdir();
  if (programdir.empty()) {
    programdir = QDir::toNativeSeparators(QApplication::applicationDirPath()).toStdString();
  }
  // DOSBox runs that ended after an earlier launcher closed have left their private folders.
  cleandosruns();
  frmmain window(programdir);
  window.show();
  if (request.path) {
    // Over the shown window, so that a message box about the path has the window behind it.
    window.openpath(*request.path);
  }
  return application.exec();
}
