/*
 * Polls on a timer whether a started process has ended, timed out or shown a window, and reports
 * it by one signal. A nonzero `pid` marks a start as followed.
 */
#include "windows/startwatch.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "launch/processtree.h"
#include "windows/shownwindows.h"

namespace {

constexpr std::chrono::milliseconds kPollInterval{200};

}  // namespace

startwatch::startwatch(QObject* parent, std::chrono::milliseconds limit,
                       std::chrono::milliseconds fallback)
    : QObject(parent), limit(limit), fallback(fallback) {
  timer.setInterval(kPollInterval);
  connect(&timer, &QTimer::timeout, this, &startwatch::poll);
}

void startwatch::follow(int started) {
  pid = started;
  since.start();
  timer.start();
  // The first look comes at once, so settled() can be emitted before follow returns: connect to it
  // first.
  poll();
}

void startwatch::poll() {
  if (pid == 0) {
    return;
  }
  const std::chrono::milliseconds elapsed{since.elapsed()};
  if (elapsed >= limit || processended(pid)) {
    settle();
    return;
  }
  const std::optional<std::vector<int>> shown = shownwindowpids();
  if (!shown) {
    if (elapsed >= fallback) {
      settle();
    }
    return;
  }
  const int started = pid;
  if (std::any_of(shown->begin(), shown->end(),
                  [started](int owner) { return descendsfrom(owner, started); })) {
    settle();
  }
}

void startwatch::settle() {
  // Cleared and stopped before the signal, so that a slot may call follow again without its new
  // start being undone here.
  pid = 0;
  timer.stop();
  emit settled();
}
