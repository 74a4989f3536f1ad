#include "windows/messagebox.h"

#include <QMessageBox>

namespace {

messagehook& currenthook() {
  static messagehook hook;
  return hook;
}

questionhook& currentquestionhook() {
  static questionhook hook;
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

bool askyesno(QWidget* parent, const QString& text) {
  if (currentquestionhook()) {
    return currentquestionhook()(text);
  }
  QMessageBox box(QMessageBox::Question, kProgramTitle, text, QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void setquestionhook(questionhook hook) {
  currentquestionhook() = std::move(hook);
}
