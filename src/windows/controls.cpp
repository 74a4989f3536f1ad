#include "windows/controls.h"

#include <qdrawutil.h>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

#include "windows/fonts.h"

namespace {

// The check box of check(): it draws itself to fit its fixed box.
class checkbox : public QCheckBox {
 public:
  checkbox(const QString& caption, bool wraps, QWidget* parent)
      : QCheckBox(caption, parent), wraps(wraps) {}

 protected:
  void nextCheckState() override {
    setTristate(false);
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }

  // As on the original platform, the whole box answers, not only the caption's extent.
  bool hitButton(const QPoint& position) const override { return rect().contains(position); }

  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    QStyleOptionButton indicator = option;
    indicator.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    if (indicator.rect.height() > height()) {
      indicator.rect = QRect(indicator.rect.left(), 0, height(), height());
    }
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);

    const QRect area = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    const int flags = static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter |
                                       (wraps ? Qt::TextWordWrap : Qt::TextSingleLine));
    painter.drawItemText(area, flags, palette(), isEnabled(), option.text, QPalette::WindowText);
    if (option.state & QStyle::State_HasFocus) {
      QStyleOptionFocusRect focus;
      focus.initFrom(this);
      focus.rect = fontMetrics().boundingRect(area, flags, option.text).adjusted(-1, 0, 1, 0);
      focus.rect &= rect();
      painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
  }

 private:
  bool wraps;
};

// The stock drawing, but for two controls.
// Frames are drawn as an etched line with the caption set into the top edge, as on the original
// platform. The stock frame of some styles is a picture stretched to the frame's size, which costs
// more than all the other controls together.
// Scroll bars are drawn a strip of rows at a time: the raster engine hands a fill or a line of
// about a hundred rows and more to a pool of threads and waits for them, which cost a list's
// scroll bar of the stock style four times its drawing, more than any other control. In strips,
// every piece stays under that. (Cut across, a horizontal bar's outlines would come out a shade
// darker at their corners; it is drawn whole.)
class controldrawing : public QProxyStyle {
 public:
  static constexpr int kCaptionIndent = 90;  // twips
  static constexpr int kStrip = 64;          // device pixels

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control == CC_GroupBox && box) {
      drawframe(box, painter, widget);
    } else if (control == CC_ScrollBar) {
      drawinstrips(control, option, painter, widget);
    } else {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
  }

 private:
  void drawframe(const QStyleOptionGroupBox* box, QPainter* painter, const QWidget* widget) const {
    QRect edge = box->rect;
    QRect caption;
    if (!box->text.isEmpty()) {
      // The caption stands a little in from the corner, breaking the top edge.
      caption = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget)
                    .translated(twipstopixels(kCaptionIndent), 0);
      edge.setTop(caption.center().y());
    }
    painter->save();
    painter->setClipRegion(QRegion(box->rect).subtracted(caption.adjusted(-2, 0, 2, 0)));
    qDrawShadeRect(painter, edge, box->palette, true, 1, 0);
    painter->restore();
    if (!caption.isEmpty()) {
      drawItemText(painter, caption, Qt::AlignLeft | Qt::AlignVCenter, box->palette,
                   box->state & State_Enabled, box->text, QPalette::WindowText);
    }
  }

  void drawinstrips(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                    const QWidget* widget) const {
    const QRect area = option->rect;
    const qreal ratio = painter->device()->devicePixelRatio();
    const int rows = std::max(1, static_cast<int>(kStrip / ratio));
    // At a fractional scale the strips would not meet on whole pixels.
    if (area.height() <= rows || ratio != std::floor(ratio)) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    // Each strip is drawn on an image of its own, since the stock drawing may set clips of its
    // own; a bar filled first, as the stock ones are, comes out with the very same pixels.
    for (int top = area.top(); top <= area.bottom(); top += rows) {
      const QRect strip = QRect(area.left(), top, area.width(), rows) & area;
      QImage image(strip.size() * ratio, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(ratio);
      image.fill(Qt::transparent);
      QPainter onimage(&image);
      onimage.setRenderHints(painter->renderHints());
      onimage.translate(-strip.topLeft());
      QProxyStyle::drawComplexControl(control, option, &onimage, widget);
      onimage.end();
      painter->drawImage(strip.topLeft(), image);
    }
  }
};

}  // namespace

void optionbutton::focusInEvent(QFocusEvent* event) {
  QRadioButton::focusInEvent(event);
  const bool bytab =
      event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  if (!bytab || isChecked()) {
    return;
  }
  for (auto* sibling : parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
    if (sibling->isChecked()) {
      sibling->setFocus(event->reason());
      return;
    }
  }
}

void scrollbar::keyPressEvent(QKeyEvent* event) {
  const SliderAction action = keyaction(event->key());
  if (action == SliderNoAction) {
    QScrollBar::keyPressEvent(event);
    return;
  }
  triggerAction(action);
  event->accept();
}

showbox::showbox(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
}

// A read-only box asks the input method for nothing, but an event that comes all the same would
// still be taken.
void showbox::inputMethodEvent(QInputMethodEvent* event) {
  event->ignore();
}

QAbstractSlider::SliderAction scrollbar::keyaction(int key) {
  switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      return SliderSingleStepSub;
    case Qt::Key_Right:
    case Qt::Key_Down:
      return SliderSingleStepAdd;
    case Qt::Key_PageUp:
      return SliderPageStepSub;
    case Qt::Key_PageDown:
      return SliderPageStepAdd;
    case Qt::Key_Home:
      return SliderToMinimum;
    case Qt::Key_End:
      return SliderToMaximum;
    default:
      return SliderNoAction;
  }
}

QStyle* controlstyle() {
  static QStyle* const style = new controldrawing;
  return style;
}

QGroupBox* frame(QWidget* container, const char* name, QRect twips, const QString& caption) {
  auto* control = place<QGroupBox>(container, name, twips, caption);
  control->setStyle(controlstyle());
  return control;
}

QLabel* label(QWidget* container, const char* name, QRect twips, const QString& caption,
              bool bold) {
  auto* control = place<QLabel>(container, name, twips, caption);
  control->setWordWrap(true);
  control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (bold) {
    control->setFont(mssansserif(8.25, true));
  }
  return control;
}

QLabel* summarylabel(QWidget* container, const char* name, QRect twips) {
  QLabel* control = label(container, name, twips);
  control->setTextFormat(Qt::PlainText);
  return control;
}

QPushButton* button(QWidget* container, const char* name, QRect twips, const QString& caption) {
  auto* control = place<QPushButton>(container, name, twips, caption);
  control->setAutoDefault(false);
  control->setDefault(false);
  control->setAccessibleName(caption);
  return control;
}

QCheckBox* check(QWidget* container, const char* name, QRect twips, const QString& caption,
                 bool wraps) {
  auto* control = place<checkbox>(container, name, twips, caption, wraps);
  control->setAccessibleName(caption);
  return control;
}
