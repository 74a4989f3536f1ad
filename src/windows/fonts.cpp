#include "windows/fonts.h"

#include <fontconfig/fontconfig.h>

void installfontsubstitutions() {
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

QFont mssansserif(double points, bool bold) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

std::jthread preparefonts() {
  // The configuration's files and caches take longer to read than the display takes to open;
  // what fails here, the font database meets again and reports in its own way.
  return std::jthread([] { FcInit(); });
}
