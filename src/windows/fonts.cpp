/*
 * Registers a font substitute with Qt, process-wide, so fonts built here by name resolve to it.
 */
#include "windows/fonts.h"

void installfontsubstitutions() {
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
}

QFont mssansserif(double points, bool bold) {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}
