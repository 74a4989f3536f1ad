/*
 * Scales twips to whole pixels by the primary screen's logical DPI, read anew at each call, or by
 * 96 without a screen.
 */
#include "windows/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

constexpr double kTwipsPerInch = 1440.0;

double logicaldpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInch() : 96.0;
}

}  // namespace

int twipstopixels(int twips) {
  // At 96 DPI a pixel is 15 twips: 100 twips are 6.67 pixels, rounded to 7.
  return static_cast<int>(std::lround(twips * logicaldpi() / kTwipsPerInch));
}

QRect twipsrect(int left, int top, int width, int height) {
  // Position and size are rounded separately, so a right edge can differ by a pixel from its own
  // twips rounded.
  return QRect(twipstopixels(left), twipstopixels(top), twipstopixels(width),
               twipstopixels(height));
}

QSize twipssize(int width, int height) {
  return QSize(twipstopixels(width), twipstopixels(height));
}

void placetwips(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(twipsrect(left, top, width, height));
}
