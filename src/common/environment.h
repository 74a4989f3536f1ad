#pragma once

#include <string>

// The value of the environment variable `name`, empty text when it is unset.
std::string environmentvalue(const char* name);

// The absolute path the environment variable `name` holds, else empty text: a relative one is
// ignored, as the XDG base directories say of theirs.
std::string environmentpath(const char* name);
