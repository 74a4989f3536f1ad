#pragma once

#include <QLineEdit>
#include <QRadioButton>
#include <QRect>
#include <QScrollBar>
#include <QString>

#include <utility>

#include "windows/twips.h"

class QCheckBox;
class QFocusEvent;
class QGroupBox;
class QInputMethodEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QStyle;
class QWidget;

// The launcher's standard controls. Each is created in its container, named with its name in the
// window's layout table and placed at a position in twips (left, top, width, height).

// The region buttons are one stop of the tab order; arriving by Tab the focus lands on the
// selected one, so Space there never changes the region unasked.
class optionbutton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void focusInEvent(QFocusEvent* event) override;
};

// The stock style with the launcher's own frames, and tall scroll bars drawn at a lower cost with
// the same pixels; alive as long as the program. A control takes it with setStyle.
QStyle* controlstyle();

// A scroll bar that takes the focus answers the keyboard: arrows step by one, Page Up and
// Page Down by the large step, Home and End go to the ends.
class scrollbar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  static SliderAction keyaction(int key);
};

// A text box that shows a value: it can be selected and copied, and takes no typing, pasting,
// dropping or input method text.
class showbox : public QLineEdit {
 public:
  explicit showbox(QWidget* parent = nullptr);

 protected:
  void inputMethodEvent(QInputMethodEvent* event) override;
};

// A `Control` made from `arguments` and its container.
template <typename Control, typename... Arguments>
Control* place(QWidget* container, const char* name, QRect twips, Arguments&&... arguments) {
  auto* control = new Control(std::forward<Arguments>(arguments)..., container);
  control->setObjectName(QString::fromLatin1(name));
  placetwips(control, twips.left(), twips.top(), twips.width(), twips.height());
  return control;
}

// A frame drawn as an etched line, a caption set into its top edge.
QGroupBox* frame(QWidget* container, const char* name, QRect twips,
                 const QString& caption = QString());

// A label without border that wraps its caption inside its box, aligned to the top left; bold
// draws it in "MS Sans Serif" 8.25 pt bold.
QLabel* label(QWidget* container, const char* name, QRect twips, const QString& caption = QString(),
              bool bold = false);

// A label for header bytes: shown as plain text, never as markup, whatever the bytes spell.
QLabel* summarylabel(QWidget* container, const char* name, QRect twips);

// A button that is never the default one, named by its caption for screen readers.
QPushButton* button(QWidget* container, const char* name, QRect twips, const QString& caption);

// A check box whose clicks go between clear and ticked only (the grey state is the settings
// file's to set), answering anywhere in its box. An indicator taller than the box shrinks to
// fit; with `wraps` a caption wider than the box goes on as many lines as the box holds.
QCheckBox* check(QWidget* container, const char* name, QRect twips, const QString& caption,
                 bool wraps = false);
