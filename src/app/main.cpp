#include <QApplication>
#include <QDir>

#include <string>

#include "common/paths.h"
#include "windows/fonts.h"
#include "windows/frmmain.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tovix-loader"));
  installfontsubstitutions();
  // Message boxes and empty text boxes too use the windows' face, so no second face is loaded.
  QApplication::setFont(mssansserif());
  // The window loads before it is shown, the missing-emulator warning included.
  std::string programdir = findprogramdir();
  if (programdir.empty()) {
    programdir = QDir::toNativeSeparators(QApplication::applicationDirPath()).toStdString();
  }
  frmmain window(programdir);
  window.show();
  return application.exec();
}
