#include <QApplication>
#include <QWidget>

#include "windows/centring.h"
#include "windows/fonts.h"
#include "windows/twips.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  installfontsubstitutions();
  QWidget window;
  window.setWindowTitle(QStringLiteral("Tovix Loader"));
  window.resize(twipssize(8655, 6030));
  centrewindow(&window);
  window.show();
  return application.exec();
}
