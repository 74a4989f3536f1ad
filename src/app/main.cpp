#include <QApplication>
#include <QDir>

#include "windows/fonts.h"
#include "windows/frmmain.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tovix-loader"));
  installfontsubstitutions();
  // Message boxes and empty text boxes too use the windows' face, so no second face is loaded.
  QApplication::setFont(mssansserif());
  // The window loads before it is shown, the missing-emulator warning included.
  frmmain window(QDir::toNativeSeparators(QApplication::applicationDirPath()).toStdString());
  window.show();
  return application.exec();
}
