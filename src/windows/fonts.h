#pragma once

#include <QFont>

#include <thread>

// The layouts name "MS Sans Serif"; it is asked for by name and mapped to a metric-compatible
// face that Debian ships (Liberation Sans), so captions fit the boxes they were measured for.
void installfontsubstitutions();

// "MS Sans Serif" at `points`, bold when asked.
QFont mssansserif(double points = 8.25, bool bold = false);

// Reads the font configuration on a thread of its own, so that the first text laid out finds it
// ready: started before the display opens, joined (by the caller, or on leaving scope) before
// any window is built.
std::jthread preparefonts();
