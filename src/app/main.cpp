#include <QApplication>
#include <QDir>
#include <QTimer>

#include <string>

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
  requiredisplay(argc, argv);
  QApplication application(argc, argv);
  installfontsubstitutions();
  // Message boxes and empty text boxes too use the windows' face, so no second face is loaded.
  QApplication::setFont(mssansserif());
  // The window loads before it is shown, the missing-emulator warning included.
  std::string programdir = findprogramdir();
  if (programdir.empty()) {
    programdir = QDir::toNativeSeparators(QApplication::applicationDirPath()).toStdString();
  }
  frmmain window(programdir, nullptr, listingstart::afterfirstframe);
  QObject::connect(&window, &frmmain::firstframeshown, &window, [&window, &request] {
    // DOSBox runs that ended after an earlier launcher closed have left their private folders;
    // queued, so that a message box about the path does not hold the cleaning back.
    QTimer::singleShot(0, &window, [] { cleandosruns(); });
    if (request.path) {
      // Over the shown window, so that a message box about the path has the window behind it.
      window.openpath(*request.path);
    }
  });
  window.show();
  return application.exec();
}
