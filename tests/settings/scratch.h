#pragma once

#include <functional>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class scratchfolder {
 public:
  scratchfolder();
  ~scratchfolder();
  scratchfolder(const scratchfolder&) = delete;
  scratchfolder& operator=(const scratchfolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers; a missing file reads as empty text.
void writebytes(const std::string& file, const std::string& bytes);
std::string readbytes(const std::string& file);

// Runs `check` in a child process as the unprivileged user "nobody" when the tests run as root
// (root ignores file permissions), or as the current user otherwise. The answer is whether the
// check passed; `skipped` is set when the child could not drop its privileges.
bool passesunprivileged(const std::function<bool()>& check, bool& skipped);
