/*
 * Turns the recorded end of a started program into message box text. `endedmessage` decides
 * whether there is anything to tell, takes the cause from `endreason` and appends what `lastlines`
 * keeps of the standard error tail. No state is held between calls.
 */
#include "launch/endmessage.h"

#include <sys/wait.h>

#include <cstring>
#include <vector>

std::string endreason(int status) {
  if (WIFEXITED(status)) {
    return "exit status " + std::to_string(WEXITSTATUS(status));
  }
  // A status that is neither an exit nor a death by signal is shown as its raw number, since
  // WTERMSIG has meaning only after WIFSIGNALED.
  if (!WIFSIGNALED(status)) {
    return "wait status " + std::to_string(status);
  }
  const int signal = WTERMSIG(status);
  // Neither name depends on the locale, as strsignal's does.
  const char* name = sigabbrev_np(signal);
  const char* description = sigdescr_np(signal);
  // Real-time signals have no abbreviation, so they appear by number.
  std::string reason =
      name != nullptr ? "signal SIG" + std::string(name) : "signal " + std::to_string(signal);
  if (description != nullptr) {
    reason += " (" + std::string(description) + ")";
  }
  if (WCOREDUMP(status)) {
    reason += ", core dumped";
  }
  return reason;
}

std::string lastlines(const std::string& errors, int lines) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < errors.size()) {
    std::size_t end = errors.find('\n', at);
    if (end == std::string::npos) {
      end = errors.size();
    }
    std::string line = errors.substr(at, end - at);
    // Trimming comes before the empty test, so a line of only blanks or a lone CR is dropped too.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.pop_back();
    }
    if (!line.empty()) {
      found.push_back(std::move(line));
    }
    at = end + 1;
  }
  // The tail may begin inside a line: that part says little when whole lines follow.
  if (errors.size() >= kErrorTail && found.size() > 1) {
    found.erase(found.begin());
  }
  // With 9 lines found and `lines` 6, output starts at index 3; the comparison keeps the unsigned
  // subtraction from wrapping when fewer were found.
  const std::size_t first = found.size() > static_cast<std::size_t>(lines)
                                ? found.size() - static_cast<std::size_t>(lines)
                                : 0;
  std::string text;
  for (std::size_t i = first; i < found.size(); ++i) {
    text += (text.empty() ? "" : "\n") + found[i];
  }
  return text;
}

std::string endedmessage(const std::string& program, const programend& end) {
  // `known` is tested first because the status means nothing without it.
  if (!end.known || (WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)) {
    return std::string();
  }
  std::string text =
      "'" + program + "' ended before showing a window (" + endreason(end.status) + ")";
  if (const std::string lines = lastlines(end.errortail, kEndedLines); !lines.empty()) {
    text += "\n\n" + lines;
  }
  return text;
}
