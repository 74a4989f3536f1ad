/*
 * Gives up root for good, either in a child that runs one check or in the calling process itself.
 * Groups go first, then the group id, then the user id, because after setuid the process may no
 * longer change the other two.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <unistd.h>

#include "support/childprocess.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDrop = 77;

}  // namespace

std::optional<std::string> asunprivileged(const std::function<std::string()>& check) {
  const fixture::childoutcome outcome = fixture::runinchild([&check] {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                           setuid(kNobody) != 0 || geteuid() == 0)) {
      _exit(kCannotDrop);
    }
    return check();
  });
  if (outcome.signal != 0) {
    return "the child ended by signal " + std::to_string(outcome.signal);
  }
  if (outcome.exitstatus < 0) {
    return "cannot start the child";
  }
  // Tested before the general non-zero case, since this status means the check never ran.
  if (outcome.exitstatus == kCannotDrop) {
    return std::nullopt;
  }
  if (outcome.exitstatus != 0) {
    return "the child ended with status " + std::to_string(outcome.exitstatus);
  }
  return outcome.text;
}

bool becomeunprivileged() {
  if (geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
    return false;
  }
  return geteuid() != 0;
}
