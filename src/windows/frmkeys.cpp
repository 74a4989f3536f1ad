#include "windows/frmkeys.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

#include "windows/centring.h"
#include "windows/controls.h"
#include "windows/fonts.h"
#include "windows/twips.h"

namespace {

// The chart's captions line their columns up with runs of blanks, which only works in the face
// they were spaced for. The labels keep the captions as their text, but the key row is drawn
// with each word centred under the heading's word in the same column, so the columns line up
// whatever face "MS Sans Serif" maps to.

struct chartword {
  QString text;
  int left = 0;
  int width = 0;
};

// The blank-separated words of `caption` where `metrics` places them when drawn as one line.
std::vector<chartword> chartwords(const QString& caption, const QFontMetrics& metrics) {
  static const QRegularExpression kWord(QStringLiteral("\\S+"));
  std::vector<chartword> words;
  for (const QRegularExpressionMatch& match : kWord.globalMatch(caption)) {
    const QString text = match.captured();
    words.push_back({text, metrics.horizontalAdvance(caption.left(match.capturedStart())),
                     metrics.horizontalAdvance(text)});
  }
  return words;
}

// A chart row beneath a heading label: the first word (the row's name) starts at the left edge,
// every other word is centred under the heading's word in the same column.
class chartrow : public QLabel {
 public:
  chartrow(const QString& caption, const QLabel* heading, QWidget* parent)
      : QLabel(caption, parent), heading(heading) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    const std::vector<chartword> columns = chartwords(heading->text(), heading->fontMetrics());
    const std::vector<chartword> words = chartwords(text(), fontMetrics());
    if (words.size() != columns.size()) {
      QLabel::paintEvent(event);
      return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    // Where the heading's words start, measured from this row's text area.
    const int offset = heading->x() + heading->contentsRect().left() - x() - area.left();
    for (std::size_t i = 0; i < words.size(); ++i) {
      const chartword& column = columns[i];
      const int centre = offset + column.left + column.width / 2;
      const int left = i == 0 ? 0
                              : std::clamp(centre - words[i].width / 2, 0,
                                           std::max(0, area.width() - words[i].width));
      painter.drawText(area.left() + left, area.top() + fontMetrics().ascent(), words[i].text);
    }
  }

 private:
  const QLabel* heading;
};

}  // namespace

frmkeys::frmkeys(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmkeys"));
  setWindowTitle(QStringLiteral("KEYS"));
  setFont(mssansserif());
  setFixedSize(twipssize(4575, 1620));

  Frame1 = frame(this, "Frame1", {0, 0, 4575, 1575});
  // The chart's rows never wrap, which would break their columns apart.
  Label1 = place<QLabel>(Frame1, "Label1", {120, 240, 4335, 315},
                         QStringLiteral("KEYS            A     B     C    START  QUIT  RESET"));
  Label1->setFont(mssansserif(8.25, true));
  Label2 = place<chartrow>(
      Frame1, "Label2", {120, 660, 4335, 255},
      QStringLiteral("Tovix               A       S       D      ENTER   ESC         TAB"), Label1);
  for (QLabel* row : {Label1, Label2}) {
    row->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  cmdok = button(Frame1, "cmdok", {1740, 1080, 975, 375}, QStringLiteral("OK"));

  connect(cmdok, &QPushButton::clicked, this, &frmkeys::accept);

  cmdok->setFocus();
  centrewindow(this);
}
