#include "dosrun/outputwatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// Where a line of the output stands against the fatal line's start.
struct linestate {
  std::size_t matched = 0;  // how much of kDosFatalStart the line began with so far
  bool other = false;       // the line is no fatal one
  std::string line;         // the line's first bytes while it is or may be a fatal one
  std::string last;         // the last fatal line that ended
};

void takein(linestate& state, const char* bytes, std::size_t size) {
  static const std::size_t start = std::strlen(kDosFatalStart);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      if (state.matched == start) {
        if (!state.line.empty() && state.line.back() == '\r') {
          state.line.pop_back();
        }
        state.last = state.line;
      }
      state.matched = 0;
      state.other = false;
      state.line.clear();
    } else if (state.other) {
      continue;
    } else if (state.matched < start) {
      if (c == kDosFatalStart[state.matched]) {
        ++state.matched;
        state.line += c;
      } else {
        state.other = true;
        state.line.clear();
      }
    } else if (state.line.size() < kDosFatalLongest) {
      state.line += c;
    }
  }
}

// Writes all of `bytes` to `to`; false once a write fails.
bool writeall(int to, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(to, bytes, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::string copyoutput(int from, int to, const sigset_t& waiting,
                       const std::function<bool()>& ended) {
  std::array<char, 4096> buffer{};
  linestate state;
  state.line.reserve(kDosFatalLongest);
  bool copying = to >= 0;
  bool draining = false;
  for (;;) {
    if (!draining) {
      pollfd ready{.fd = from, .events = POLLIN, .revents = 0};
      if (ppoll(&ready, 1, nullptr, &waiting) < 0) {
        if (errno == EINTR && ended()) {
          // What the writer left is taken in; a descendant still holding the pipe is not
          // waited for.
          draining = fcntl(from, F_SETFL, fcntl(from, F_GETFL) | O_NONBLOCK) == 0;
          if (!draining) {
            break;
          }
        }
        continue;
      }
    }
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    const auto size = static_cast<std::size_t>(got);
    copying = copying && writeall(to, buffer.data(), size);
    takein(state, buffer.data(), size);
  }
  // DOSBox ends its fatal line; a last line without its end counts as well.
  takein(state, "\n", 1);
  return state.last;
}
