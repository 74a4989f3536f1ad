#pragma once

#include <signal.h>

#include <cstddef>
#include <functional>
#include <string>

// DOSBox's standard output, read by the helper through a pipe: DOSBox writes its fatal errors
// there as a line beginning "Exit to error:" and still ends with status 0, so the helper looks
// for that line while it copies the output on unchanged.

inline constexpr const char* kDosFatalStart = "Exit to error:";

// The most of a fatal line kept; the rest of a longer line is copied on but not kept.
inline constexpr std::size_t kDosFatalLongest = 512;

// Copies everything read from `from` on to `to` until `from` ends, reading on whatever `to`
// does: once a write to `to` fails (a reader gone), the rest is read and dropped, so that the
// writer never waits on a full pipe. It waits for output with the signal mask `waiting`; a
// signal that then comes in asks `ended`, and once that says the writer has ended, what is left
// in `from` is read and the copy ends, though another process may still hold the pipe. The last
// line that began with kDosFatalStart, without its line end; empty text when none did.
std::string copyoutput(int from, int to, const sigset_t& waiting,
                       const std::function<bool()>& ended);
