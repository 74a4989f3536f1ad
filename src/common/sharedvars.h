#pragma once

#include <string>

#include "common/flags.h"

// Variables that live for the whole run and carry answers from the modal dialogs to the window
// that opened them.

// The folder the folder picker starts from and leaves its choice in.
inline std::string pickdir;

// -1 once the user ticked " Don't Display Warning Again" in the warning dialog.
inline flag nowarn = kFalse;

// The text the warning dialog shows.
inline std::string warntext;
