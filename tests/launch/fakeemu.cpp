// A stand-in for the emulator programs in tests (see fakeemurun.h for how tests use it). It
// records how it was started in "<its own path>.log": first its working folder, then each
// argument after its own name, every entry written as "<byte count>:<bytes>\n" so that blanks,
// quotes and line breaks survive; and in "<its own path>.fds" each descriptor it received beyond
// standard input, output and error with the file it holds, as entries "<number>", "<path>". The
// records are written aside and renamed into place, the log last, so a reader of the log sees
// both whole or not at all.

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

// The descriptors above standard error and what each holds, as the kernel names it; the
// listing's own descriptor (one of /proc's) is left out.
bool writedescriptors(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
    const std::string number = entry.path().filename().string();
    std::error_code linkerror;
    const std::string target = fs::read_symlink(entry.path(), linkerror).string();
    if (number == "0" || number == "1" || number == "2" || linkerror ||
        target.rfind("/proc/", 0) == 0) {
      continue;
    }
    writeentry(out, number);
    writeentry(out, target);
  }
  return !error && out.flush();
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
  const fs::path fds = self.string() + ".fds";
  const fs::path fdspart = self.string() + ".fds.part";
  if (!writedescriptors(fdspart)) {
    std::perror("fakeemu: cannot write its descriptors");
    return 2;
  }
  fs::rename(fdspart, fds, error);
  if (error) {
    return 2;
  }
  fs::rename(part, log, error);
  return error ? 2 : 0;
}
