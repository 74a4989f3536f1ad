#pragma once

#include <QFont>

// The layouts name "MS Sans Serif"; it is asked for by name and mapped to a metric-compatible
// face that Debian ships (Liberation Sans), so captions fit the boxes they were measured for.
void installfontsubstitutions();

// "MS Sans Serif" at `points`, bold when asked.
QFont mssansserif(double points = 8.25, bool bold = false);
