#include "windows/messagebox.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// No screen shows more characters than this in a box: a longer text or run loses its middle
// before it is measured, which keeps a megabyte path from being laid out whole.
constexpr qsizetype kMeasuredLimit = 4096;

// What the box around its text takes of the screen: its frame, margins and button row.
constexpr int kBoxMarginWidth = 80;
constexpr int kBoxMarginHeight = 200;

messagehook& currenthook() {
  static messagehook hook;
  return hook;
}

// A cut that leaves no surrogate pair split.
qsizetype safecut(const QString& text, qsizetype at) {
  return at > 0 && at < text.size() && text.at(at).isLowSurrogate() ? at - 1 : at;
}

// The first `kept` characters and the last `kept`, around the ellipsis.
QString keepends(const QString& text, qsizetype kept) {
  const qsizetype head = safecut(text, kept);
  const qsizetype tail = safecut(text, text.size() - kept);
  return text.left(head) + kEllipsis + text.mid(tail);
}

// Each run between two break opportunities that is wider than `width` cut in its middle.
QString cutwideruns(const QString& text, const QFontMetrics& metrics, int width) {
  QString fitted;
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = breaks.toNextBoundary();
    if (end < 0) {
      end = text.size();
    }
    QString run = text.mid(start, end - start);
    if (run.size() > kMeasuredLimit) {
      // Far wider than any box: what eliding keeps lies in its first and last characters.
      run = keepends(run, kMeasuredLimit / 2);
    }
    fitted += metrics.horizontalAdvance(run) > width
                  ? metrics.elidedText(run, Qt::ElideMiddle, width)
                  : run;
    start = end;
  }
  return fitted;
}

int wrappedheight(const QString& text, const QFontMetrics& metrics, int width) {
  return metrics.boundingRect(QRect(0, 0, width, INT_MAX / 2), Qt::TextWordWrap, text).height();
}

QSize freearea(const QWidget* parent) {
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry().size() : QSize(640, 480);
}

questionhook& currentquestionhook() {
  static questionhook hook;
  return hook;
}

}  // namespace

QString fitmessage(const QString& text, const QFontMetrics& metrics, QSize area) {
  // The box wraps its text at half the screen's width, 500 pixels at most.
  const int width = std::max(std::min(area.width() / 2, 500) - kBoxMarginWidth, 40);
  const int height = std::max(area.height() - kBoxMarginHeight, area.height() / 2);
  QString fitted = cutwideruns(text, metrics, width);
  // The ellipsis is a break: the runs on either side of it still fit the width.
  if (fitted.size() > kMeasuredLimit) {
    fitted = keepends(fitted, kMeasuredLimit / 2);
  }
  if (wrappedheight(fitted, metrics, width) <= height) {
    return fitted;
  }
  // The most of both ends that fits.
  qsizetype low = 0;
  qsizetype high = fitted.size() / 2;
  while (low < high) {
    const qsizetype kept = (low + high + 1) / 2;
    if (wrappedheight(keepends(fitted, kept), metrics, width) <= height) {
      low = kept;
    } else {
      high = kept - 1;
    }
  }
  return keepends(fitted, low);
}

void showmessage(QWidget* parent, const QString& text, const QString& title) {
  if (currenthook()) {
    currenthook()(title, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, title, QString(), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  const QString shown =
      fitmessage(text, label ? label->fontMetrics() : box.fontMetrics(), freearea(parent));
  if (shown != text) {
    // The box shows part of the message; the whole of it is kept where it can be read.
    const QByteArray line =
        (QCoreApplication::applicationName() + QStringLiteral(": ") + text + QLatin1Char('\n'))
            .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
  }
  box.setText(shown);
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
