/*
 * Converts between byte strings and QString, with a choice of UTF-8 or Latin-1 that the resulting
 * text does not record.
 */
#include "windows/qtext.h"

#include "common/text.h"

QString totext(std::string_view bytes) {
  const auto size = static_cast<qsizetype>(bytes.size());
  return isutf8(bytes) ? QString::fromUtf8(bytes.data(), size)
                       : QString::fromLatin1(bytes.data(), size);
}

std::string fromtext(const QString& text) {
  return text.toStdString();
}

std::string boxfolder(const QString& text, const std::string& held) {
  // Converting back would change bytes that are not UTF-8: F1 shows as ñ, which fromtext would
  // turn into C3 B1.
  return text == totext(held) ? held : fromtext(text);
}

QString frombytes(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString shownbytes(std::string_view bytes) {
  QString text = frombytes(bytes);
  for (QChar& c : text) {
    if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0)) {
      c = QLatin1Char(' ');
    }
  }
  return text;
}
