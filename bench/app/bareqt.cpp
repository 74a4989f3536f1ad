// The baseline of the process start bench: a bare Qt Widgets program that shows one label, in a
// window of the launcher's size.

#include <QApplication>
#include <QLabel>

#include "windows/twips.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QLabel label(QStringLiteral("Tovix Loader"));
  label.resize(twipssize(8655, 6030));
  label.show();
  return QApplication::exec();
}
