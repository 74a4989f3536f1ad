#include "windows/messagebox.h"

#include <QMessageBox>

namespace {

messagehook& currenthook() {
  static messagehook hook;
  return hook;
}

}  // namespace

void showmessage(QWidget* parent, const QString& text, const QString& title) {
  if (currenthook()) {
    currenthook()(title, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  box.exec();
}

void setmessagehook(messagehook hook) {
  currenthook() = std::move(hook);
}
