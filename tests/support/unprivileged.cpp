#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDrop = 77;

bool writeall(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

std::optional<std::string> asunprivileged(const std::function<std::string()>& check) {
  int pipefds[2];
  if (pipe(pipefds) != 0) {
    return "cannot make a pipe to the child";
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipefds[0]);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                           setuid(kNobody) != 0 || geteuid() == 0)) {
      _exit(kCannotDrop);
    }
    _exit(writeall(pipefds[1], check()) ? 0 : 1);
  }
  close(pipefds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(pipefds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipefds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    return "cannot start the child";
  }
  if (WIFSIGNALED(status)) {
    return "the child ended by signal " + std::to_string(WTERMSIG(status));
  }
  if (WEXITSTATUS(status) == kCannotDrop) {
    return std::nullopt;
  }
  if (WEXITSTATUS(status) != 0) {
    return "the child ended with status " + std::to_string(WEXITSTATUS(status));
  }
  return text;
}

bool becomeunprivileged() {
  if (geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
    return false;
  }
  return geteuid() != 0;
}
