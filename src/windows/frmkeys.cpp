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
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Frame1(new QGroupBox(this)),
      Label1(new QLabel(QStringLiteral("KEYS            A     B     C    START  QUIT  RESET"),
                        Frame1)),
      Label2(new chartrow(
          QStringLiteral("Tovix               A       S       D      ENTER   ESC         TAB"),
          Label1, Frame1)),
      cmdok(new QPushButton(QStringLiteral("OK"), Frame1)) {
  setObjectName(QStringLiteral("frmkeys"));
  setWindowTitle(QStringLiteral("KEYS"));
  setFont(mssansserif());
  setFixedSize(twipssize(4575, 1620));

  Frame1->setObjectName(QStringLiteral("Frame1"));
  placetwips(Frame1, 0, 0, 4575, 1575);
  Label1->setObjectName(QStringLiteral("Label1"));
  placetwips(Label1, 120, 240, 4335, 315);
  Label1->setFont(mssansserif(8.25, true));
  Label2->setObjectName(QStringLiteral("Label2"));
  placetwips(Label2, 120, 660, 4335, 255);
  cmdok->setObjectName(QStringLiteral("cmdok"));
  placetwips(cmdok, 1740, 1080, 975, 375);

  for (QLabel* label : {Label1, Label2}) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

  cmdok->setAutoDefault(false);
  connect(cmdok, &QPushButton::clicked, this, &frmkeys::accept);

  cmdok->setFocus();
  centrewindow(this);
}
