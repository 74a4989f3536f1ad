/*
 * Takes paths apart and puts them together as plain bytes, and asks the system for the few folders
 * that text alone cannot give: the current one, the program's own, the user's home and the real
 * one behind links. joinpath, filenamepart and folderpart work on text only, and the others build
 * on them. Failure is reported as empty text, false or the path unchanged, so callers have to test
 * for these.
 */
#include "common/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/environment.h"

namespace {

constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

bool isseparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

std::string joinpath(const std::string& folder, const std::string& name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path += folder;
  path += kSeparator;
  path += name;
  return path;
}

std::string filenamepart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (isseparator(path[i - 1])) {
      return path.substr(i);
    }
  }
  return path;
}

std::string folderpart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (isseparator(path[i - 1])) {
      // A separator at index 0 is kept, since it is the root itself: "/etc" gives "/", while
      // "/etc/fstab" gives "/etc".
      return i == 1 ? path.substr(0, 1) : path.substr(0, i - 1);
    }
  }
  return std::string();
}

std::string absolutepath(const std::string& path) {
  if (path.empty()) {
    return path;
  }
  std::string whole = path;
  if (!isseparator(path.front())) {
    // With a null buffer getcwd allocates the text itself, so it has to go back through free, not
    // delete.
    const std::unique_ptr<char, void (*)(void*)> current(getcwd(nullptr, 0), std::free);
    if (!current) {
      return path;
    }
    whole = joinpath(current.get(), path);
  }
  // Joined to the empty text, the first component gets the root's separator.
  std::string result;
  std::size_t start = 0;
  while (start < whole.size()) {
    std::size_t end = start;
    while (end < whole.size() && !isseparator(whole[end])) {
      ++end;
    }
    const std::string_view part(whole.data() + start, end - start);
    if (!part.empty() && part != ".") {
      result = joinpath(result, std::string(part));
    }
    // Steps over the separator, at the end of the text to one past its size, which ends the loop.
    // In "/home/./a//b/" the empty and "." parts are dropped, leaving "/home/a/b".
    start = end + 1;
  }
  return result.empty() ? std::string(1, kSeparator) : result;
}

bool isfolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(tofspath(path), error);
}

std::filesystem::path tofspath(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string fromfspath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string findprogramdir() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : folderpart(fromfspath(program));
}

std::string passwordhome() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // The strings of the entry lie in `buffer`, so the folder is returned as a copy. An entry too
  // big for the buffer makes the call fail and gives empty text.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return std::string();
}

std::string realpathof(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : std::string();
}

std::string realfolderpath(const std::string& path) {
  const std::string real = realpathof(folderpart(path));
  // A real folder of "/" is passed as empty text, so that the result is "/name" and not "//name".
  // A bare name has an empty folder part, which realpath refuses, so it comes back unchanged.
  return real.empty() ? path : joinpath(real == "/" ? std::string() : real, filenamepart(path));
}

std::string homefolder() {
  const std::string home = environmentpath("HOME");
  return home.empty() ? passwordhome() : home;
}
