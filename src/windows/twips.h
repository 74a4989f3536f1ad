#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Window layouts are given in twips (1440 to the inch) and become pixels at the screen's
// logical DPI, so they keep their proportions on high-DPI screens.
int twipstopixels(int twips);
QRect twipsrect(int left, int top, int width, int height);
QSize twipssize(int width, int height);

// Places `widget` at the twips position within its parent.
void placetwips(QWidget* widget, int left, int top, int width, int height);
