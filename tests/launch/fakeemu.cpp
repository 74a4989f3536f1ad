// A stand-in for the emulator programs in tests (see fakeemurun.h for how tests use it). It
// records how it was started in "<its own path>.log": first its working folder, then each
// argument after its own name, every entry written as "<byte count>:<bytes>\n" so that blanks,
// quotes and line breaks survive. The record is written aside and renamed into place, so a reader
// sees it whole or not at all.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

void writeentry(std::ofstream& out, const std::string& text) {
  out << text.size() << ':' << text << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Not argv[0]: the record must land beside the file that was started, whatever name it got.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    std::perror("fakeemu: /proc/self/exe");
    return 2;
  }
  const fs::path log = self.string() + ".log";
  const fs::path part = self.string() + ".log.part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    writeentry(out, fs::current_path(error).string());
    for (int i = 1; i < argc; ++i) {
      writeentry(out, argv[i]);
    }
    if (!out.flush()) {
      std::perror("fakeemu: cannot write its log");
      return 2;
    }
  }
  fs::rename(part, log, error);
  return error ? 2 : 0;
}
