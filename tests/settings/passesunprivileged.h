#pragma once

#include <functional>
#include <optional>
#include <string>

#include "support/unprivileged.h"

// Runs `check` as the unprivileged user (see asunprivileged) and tells whether it passed;
// `skipped` is set when the child could not drop its privileges.
inline bool passesunprivileged(const std::function<bool()>& check, bool& skipped) {
  const std::optional<std::string> answer =
      asunprivileged([&check] { return std::string(check() ? "passed" : "failed"); });
  skipped = !answer;
  return answer == "passed";
}
