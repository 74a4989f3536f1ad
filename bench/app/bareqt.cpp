// The baseline of the process start bench: a bare Qt Widgets program that shows one label.

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QLabel label(QStringLiteral("Tovix Loader"));
  label.show();
  return QApplication::exec();
}
