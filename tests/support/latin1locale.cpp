/*
 * Switches the whole process to a Latin-1 locale for the life of an object. An installed locale is
 * tried first; if there is none, one is compiled into a temporary folder and found through
 * LOCPATH. The locale and LOCPATH are process-wide, so both are recorded before the first change
 * and put back by the destructor.
 */
#include "support/latin1locale.h"

#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/paths.h"

extern char** environ;

namespace fixture {

namespace {

constexpr const char* kName = "fr_FR.ISO-8859-1";

// Runs localedef to build the locale into `folder`; empty text, or why it failed.
std::string buildlocale(const std::string& folder) {
  // The folder carries the name later given to setlocale, which is how the lookup under LOCPATH
  // finds it.
  std::string output = joinpath(folder, kName);
  const char* arguments[] = {"localedef",  "-i",           "fr_FR", "-f",
                             "ISO-8859-1", output.c_str(), nullptr};
  pid_t child = 0;
  // posix_spawnp's argument list is not const by its old signature; it does not change it.
  if (posix_spawnp(&child, "localedef", nullptr, nullptr, const_cast<char**>(arguments), environ) !=
      0) {
    return "localedef cannot be started (install the package locales)";
  }
  int status = 0;
  // A signal can interrupt the wait, so it is repeated until the child's status is there.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0
             ? std::string()
             : "localedef could not build " + std::string(kName);
}

}  // namespace

latin1locale::latin1locale() {
  const char* current = setlocale(LC_ALL, nullptr);
  // Copied, since later setlocale calls may overwrite the returned string.
  saved_ = current != nullptr ? current : "C";
  if (const char* locpath = std::getenv("LOCPATH")) {
    savedlocpath_ = locpath;
  }
  if (setlocale(LC_ALL, kName) != nullptr) {
    return;
  }
  // Created just when needed, and kept as a member because the locale's files must outlast this
  // constructor.
  folder_ = std::make_unique<tempfolder>();
  whynot_ = buildlocale(folder_->path());
  if (!whynot_.empty()) {
    return;
  }
  // Must precede the second setlocale, which reads LOCPATH to find the new folder.
  setenv("LOCPATH", folder_->path().c_str(), 1);
  if (setlocale(LC_ALL, kName) == nullptr) {
    whynot_ = "the locale " + std::string(kName) + " cannot be set";
  }
}

latin1locale::~latin1locale() {
  setlocale(LC_ALL, saved_.c_str());
  if (savedlocpath_) {
    setenv("LOCPATH", savedlocpath_->c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
}

}  // namespace fixture
