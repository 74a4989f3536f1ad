#pragma once

#include <string>

// The program `name` as the shell finds it: the first folder of $PATH, in order, that holds an
// ordinary file `name` (symbolic links followed) which this user may execute, joined with it.
// An empty $PATH entry means the current folder, as for execvp; an unset $PATH means the system's
// default search path. Empty text when no folder holds one.
std::string findonpath(const std::string& name);
