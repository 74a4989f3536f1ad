#pragma once

#include <QString>

#include <functional>

class QWidget;

inline const QString kProgramTitle = QStringLiteral("RUVAVEZ6");

// Shows a modal box with `text`, an OK button and `title` as caption, and returns when it is
// closed.
void showmessage(QWidget* parent, const QString& text, const QString& title = kProgramTitle);

// Tests replace the box with a recorder: while a hook is set, showmessage calls it instead of
// showing anything. An empty function restores the real box.
using messagehook = std::function<void(const QString& title, const QString& text)>;
void setmessagehook(messagehook hook);

// Asks `text` with Yes and No under the program's title, No the default (Enter and Escape say
// No); true for Yes. While a question hook is set, it answers instead.
bool askyesno(QWidget* parent, const QString& text);
using questionhook = std::function<bool(const QString& text)>;
void setquestionhook(questionhook hook);
