#pragma once

// Helpers for driving the dialogs in Qt Test under the offscreen platform.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <initializer_list>
#include <utility>

#include "support/files.h"

// The control of type `Control` called `name` in `window`; a missing one ends the run, naming it.
template <typename Control>
Control* find(const QWidget* window, const char* name) {
  auto* control = window->findChild<Control*>(QString::fromLatin1(name));
  if (!control) {
    qFatal("no control %s", name);
  }
  return control;
}

// What a control shows as its caption: a label's or button's text, a frame's title.
inline QString caption(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    return label->text();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
    return button->text();
  }
  if (const auto* frame = qobject_cast<const QGroupBox*>(control)) {
    return frame->title();
  }
  return QString();
}

// Shows `window` and presses Tab until the focus comes back round: the object names of the
// controls visited, starting with the one that has the focus when the window opens.
inline QStringList taborder(QWidget* window) {
  window->show();
  if (!QTest::qWaitForWindowActive(window)) {
    return {QStringLiteral("window not activated")};
  }
  QStringList names;
  QWidget* const first = QApplication::focusWidget();
  QWidget* widget = first;
  do {
    names << (widget ? widget->objectName() : QStringLiteral("no focus"));
    if (!widget || names.size() > 20) {
      break;
    }
    QTest::keyClick(widget, Qt::Key_Tab);
    widget = QApplication::focusWidget();
  } while (widget != first);
  return names;
}

// The object names of the buttons in `window` that Enter would press: default or auto-default.
inline QStringList defaultbuttons(const QWidget* window) {
  QStringList names;
  for (const QPushButton* button : window->findChildren<QPushButton*>()) {
    if (button->isDefault() || button->autoDefault()) {
      names << button->objectName();
    }
  }
  return names;
}

// Makes the folders `names` (paths relative to `root`) and returns the path of `root` with
// symbolic links resolved, as the folder list shows it; empty when a folder could not be made.
inline QString makefolders(const fixture::tempfolder& root,
                           std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (!root.makefolder(name)) {
      return QString();
    }
  }
  return QDir(QString::fromStdString(root.path())).canonicalPath();
}

// Where centring puts a window of the given outer size on the primary screen.
inline QPoint centredposition(QSize outer) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  return QPoint(screen.left() + (screen.width() - outer.width()) / 2,
                screen.top() + (screen.height() - outer.height()) / 2);
}

// Runs `action` on the modal dialog as soon as the exec() that follows has shown it. Should the
// action leave the dialog open by mistake, it is ended after a while so the test fails rather
// than hangs.
inline void whenmodal(std::function<void(QDialog* dialog)> action) {
  QTimer::singleShot(0, [action = std::move(action)] {
    QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      return;
    }
    action(dialog);
    QTimer::singleShot(5000, [dialog] {
      if (dialog && dialog->isVisible()) {
        dialog->done(-1);
      }
    });
  });
}
