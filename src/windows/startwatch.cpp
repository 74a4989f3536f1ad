/*
 * Polls a started session on a timer until it owns a shown window, has ended or runs out of time.
 * Both `follow` overloads set the shared state, `poll` judges it and `settle` clears it before
 * signalling. A non-zero `pid` marks a watch in progress.
 */
#include "windows/startwatch.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "launch/endmessage.h"
#include "launch/process/processtree.h"
#include "windows/qtext.h"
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

void startwatch::follow(const launchresult& result) {
  child = result.child;
  program = result.program;
  pid = result.pid;
  since.start();
  timer.start();
  // The first check runs at once, so `settled` can come before `follow` returns.
  poll();
}

void startwatch::follow(int started) {
  launchresult result;
  result.started = true;
  result.pid = started;
  follow(result);
}

void startwatch::poll() {
  if (pid == 0) {
    return;
  }
  const std::chrono::milliseconds elapsed{since.elapsed()};
  const std::optional<programend> end =
      child ? childended(*child)
            : (processended(pid) ? std::optional<programend>(
                                       programend{.known = false, .status = 0, .errortail = {}})
                                 : std::nullopt);
  const std::string failure = end ? endedmessage(program, *end) : std::string();
  const std::optional<std::vector<int>> shown = shownwindowpids();
  const int session = pid;
  if (shown && std::any_of(shown->begin(), shown->end(),
                           [session](int owner) { return insession(owner, session); })) {
    settle();
    return;
  }
  // The started process may end while others of its session run on, so its end alone does not
  // settle.
  if ((end && !sessionrunning(session)) || elapsed >= limit || (!shown && elapsed >= fallback)) {
    settle(failure);
  }
}

void startwatch::settle(const std::string& failure) {
  // Cleared before the signals, so a slot may call `follow` again without it being undone here.
  pid = 0;
  child.reset();
  timer.stop();
  emit settled();
  if (!failure.empty()) {
    emit failed(totext(failure));
  }
}
