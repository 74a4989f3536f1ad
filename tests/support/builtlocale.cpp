/*
 * Switches the whole process to a named locale and back. The constructor tries what the system
 * offers first; only when that fails does it run localedef into a temporary folder, point LOCPATH
 * there and try again. The destructor restores the locale and LOCPATH, both process-wide, so
 * nested objects must end in reverse order.
 */
#include "support/builtlocale.h"

#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/paths.h"

extern char** environ;

namespace fixture {

namespace {

// Runs localedef to build the locale `name` into `folder`; empty text, or why it failed.
std::string buildlocale(const std::string& folder, const std::string& name,
                        const std::string& input, const std::string& charmap) {
  // The slash in this path makes localedef write a folder there, not into the system's locale
  // archive.
  std::string output = joinpath(folder, name);
  const char* arguments[] = {"localedef",     "-i",           input.c_str(), "-f",
                             charmap.c_str(), output.c_str(), nullptr};
  pid_t child = 0;
  // posix_spawnp's argument list is not const by its old signature; it does not change it.
  if (posix_spawnp(&child, "localedef", nullptr, nullptr, const_cast<char**>(arguments), environ) !=
      0) {
    return "localedef cannot be started (install the package locales)";
  }
  int status = 0;
  // A signal can break off the wait before the child ends.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::string()
                                                       : "localedef could not build " + name;
}

}  // namespace

builtlocale::builtlocale(std::string name, const std::string& input, const std::string& charmap)
    : name_(std::move(name)) {
  // A null locale only queries; the result is copied because later setlocale calls may overwrite
  // it.
  const char* current = setlocale(LC_ALL, nullptr);
  saved_ = current != nullptr ? current : "C";
  if (const char* locpath = std::getenv("LOCPATH")) {
    savedlocpath_ = locpath;
  }
  if (setlocale(LC_ALL, name_.c_str()) != nullptr) {
    return;
  }
  folder_ = std::make_unique<tempfolder>();
  whynot_ = buildlocale(folder_->path(), name_, input, charmap);
  if (!whynot_.empty()) {
    return;
  }
  setenv("LOCPATH", folder_->path().c_str(), 1);
  if (setlocale(LC_ALL, name_.c_str()) == nullptr) {
    whynot_ = "the locale " + name_ + " cannot be set";
  }
}

builtlocale::~builtlocale() {
  setlocale(LC_ALL, saved_.c_str());
  // An empty optional means LOCPATH was unset, which differs from set but empty.
  if (savedlocpath_) {
    setenv("LOCPATH", savedlocpath_->c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
}

}  // namespace fixture
