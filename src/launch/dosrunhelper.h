#pragma once

#include <string>
#include <vector>

// The DOSBox run's helper program ("tovix-dosrun", src/dosrun): the launcher starts it in DOSBox's
// place; it starts DOSBox, holds the run's lock while DOSBox lives, brings the run home once
// DOSBox has ended and ends as DOSBox did. Started as "clean", it brings ended runs home.

inline constexpr const char* kDosRunHelperName = "tovix-dosrun";

// What the helper tells the launcher on its report pipe, once: DOSBox runs (`value` its process),
// or it could not be started (`value` the error number).
struct dosrunreport {
  int kind = 0;
  int value = 0;
};
inline constexpr int kDosRunStarted = 0;
inline constexpr int kDosRunNotStarted = 1;
inline constexpr int kDosRunHelperFailed = 2;  // the helper itself could not go on

// Where the helper is looked for, in turn: beside the running program (the build tree, a program
// run from its unpacked folder) and in the libexec folder of an installed tree.
std::vector<std::string> dosrunhelperplaces();

// The first of those places that holds an executable file; empty text when none does.
std::string finddosrunhelper();
