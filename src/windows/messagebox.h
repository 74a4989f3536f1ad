#pragma once

#include <QSize>
#include <QString>

#include <functional>

class QFontMetrics;
class QWidget;

inline const QString kProgramTitle = QStringLiteral("RUVAVEZ6");

// Shows a modal box with `text`, an OK button and `title` as caption, and returns when it is
// closed. The text is shown as plain text, never as markup. A text too long for the screen is
// shortened for the box (see fitmessage) and then also written whole to standard error.
void showmessage(QWidget* parent, const QString& text, const QString& title = kProgramTitle);

// `text` as a box on a screen whose free area is `area` can show it whole in the font of
// `metrics`, wrapped at its word breaks: a run without a break that is wider than the box keeps
// its beginning and end with "…" between them (a long path is cut in its middle), and a text
// still taller than the box keeps as much of its beginning and end as fits, around one "…". A
// text that fits is returned unchanged.
QString fitmessage(const QString& text, const QFontMetrics& metrics, QSize area);

// Tests replace the box with a recorder: while a hook is set, showmessage calls it instead of
// showing anything. An empty function restores the real box.
using messagehook = std::function<void(const QString& title, const QString& text)>;
void setmessagehook(messagehook hook);

// Asks `text` with Yes and No under the program's title, No the default (Enter and Escape say
// No); true for Yes. While a question hook is set, it answers instead.
bool askyesno(QWidget* parent, const QString& text);
using questionhook = std::function<bool(const QString& text)>;
void setquestionhook(questionhook hook);
