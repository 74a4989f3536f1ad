#pragma once

#include <QString>

#include <string>
#include <string_view>

// The one crossing between the core's byte strings and the window system's text.

// A name, path or message as the user sees it: its UTF-8 text when it is valid UTF-8, else its
// bytes taken as Latin-1, so a name unpacked from a Windows archive ("Ni\xF1o.bin") reads
// "Niño.bin" rather than losing its byte to a replacement character.
QString totext(std::string_view bytes);

// What the user typed or picked, as UTF-8.
std::string fromtext(const QString& text);

// The folder a text box names: `held` itself when the box still shows it (so a folder whose name
// is not UTF-8 keeps its bytes), else the box's text as typed.
std::string boxfolder(const QString& text, const std::string& held);

// Header bytes: one character per byte, whatever they are.
QString frombytes(std::string_view bytes);

// Header bytes as a label draws them: one character per byte, a control character (a byte below
// 0x20, DEL, or 0x80 to 0x9F, which Latin-1 leaves without a glyph) as a blank, so that no byte
// draws as a box or breaks the line.
QString shownbytes(std::string_view bytes);
