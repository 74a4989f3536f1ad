#pragma once

#include <string>
#include <vector>

// The DOSBox run's helper program ("tovix-dosrun", src/dosrun): the launcher starts it in DOSBox's
// place; it starts DOSBox, holds the run's lock while DOSBox lives, brings the run home once
// DOSBox has ended and ends as DOSBox did. Started as "clean", it brings ended runs home.

inline constexpr const char* kDosRunHelperName = "tovix-dosrun";

// The notes of DOSBox starts that failed in the helper, in the runs folder: one message a line,
// told by the next start.
inline constexpr const char* kDosNotStartedNotes = "notstarted";

// Where the helper is looked for, in turn: beside the running program (the build tree, a program
// run from its unpacked folder) and in the libexec folder of an installed tree.
std::vector<std::string> dosrunhelperplaces();

// The first of those places that holds an executable file; empty text when none does.
std::string finddosrunhelper();
