/*
 * Gives the hostile tests a way to prove that no file changed, and fixed texts to compare
 * summaries with. A walk over a folder turns each regular file into its length and a hash, fed
 * piece by piece through one running value, so two maps taken before and after a step can be
 * compared directly. The sample and blank summaries serve as known results, which the describing
 * function reduces to short phrases.
 */
#include "hostile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "common/paths.h"
#include "support/cartridge.h"
#include "support/files.h"

namespace hostile {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// FNV-1a: exclusive-or first, then multiply, with overflow wrapping. The cast keeps bytes from
// 0x80 up from being sign-extended where char is signed.
void mix(std::uint64_t& hash, const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    hash = (hash ^ static_cast<unsigned char>(bytes[i])) * kFnvPrime;
  }
}

// The semicolon separates numbers: 1 and 23 give "1;23;", while 12 and 3 give "12;3;".
void mixnumber(std::uint64_t& hash, std::int64_t number) {
  const std::string text = std::to_string(number) + ";";
  mix(hash, text.data(), text.size());
}

// Hashes the bytes from `begin` to `end`; false when a read fails.
bool mixrange(std::uint64_t& hash, int fd, off_t begin, off_t end) {
  char buffer[65536];
  // The position goes in too, so equal data moved to another place in a sparse file changes the
  // hash.
  mixnumber(hash, begin);
  for (off_t at = begin; at < end;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(end - at, sizeof buffer));
    const ssize_t got = pread(fd, buffer, want, at);
    // An end of file before `end` counts as a failure as well, so a file that shrinks meanwhile is
    // reported as unreadable.
    if (got <= 0) {
      return false;
    }
    mix(hash, buffer, static_cast<std::size_t>(got));
    // Advances by what was really read, as a read may return less than asked.
    at += got;
  }
  return true;
}

std::string fingerprint(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return "unreadable";
  }
  struct stat info {};
  std::uint64_t hash = kFnvOffset;
  bool good = fstat(fd, &info) == 0;
  const off_t length = info.st_size;
  mixnumber(hash, length);
  // Holes read as zeros; hashing only the data extents (with their positions) still tells any
  // change of content apart.
  for (off_t at = 0; good && at < length;) {
    const off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      // ENXIO means that only a hole is left, a normal end. EINVAL is taken as a file system that
      // cannot seek to data, so the rest is read whole.
      good = errno == ENXIO || (errno == EINVAL && mixrange(hash, fd, at, length));
      break;
    }
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) {
      hole = length;
    }
    good = mixrange(hash, fd, data, hole);
    at = hole;
  }
  close(fd);
  return good ? std::to_string(length) + ":" + std::to_string(hash) : "unreadable";
}

}  // namespace

std::map<std::string, std::string> fingerprints(const std::string& root) {
  std::map<std::string, std::string> found;
  std::error_code error;
  for (auto entry = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, error);
       entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    // The regular file test follows links, so links need their own test to stay out of the map.
    if (entry->is_regular_file(error) && !entry->is_symlink(error)) {
      found[entry->path().string()] = fingerprint(entry->path().string());
    }
  }
  return found;
}

void writeneighbours(const std::string& folder) {
  const std::string plain = fixture::buildplain(fixture::cartridgeheader(), 0x400);
  fixture::writefile(joinpath(folder, "game.bin"), plain);
  fixture::writefile(joinpath(folder, "game.md"), fixture::tohalfsplit(plain));
  fixture::writefile(joinpath(folder, "game.smd"), fixture::toblockinterleaved(plain));
}

headersummary samplesummary(const std::string& backupram) {
  const fixture::cartridgeheader header;
  // Fills short texts with blanks and cuts long ones to the field's width.
  const auto padded = [](std::string text, std::size_t length) {
    text.resize(length, ' ');
    return text;
  };
  return {padded(header.copyright, 32),
          padded(header.japname, 48),
          padded(header.engname, 48),
          "JAPAN USA EUROPE ",
          "4 Mbits",
          backupram};
}

headersummary blanksummary() {
  return {std::string(32, ' '), std::string(48, ' '), std::string(48, ' '), "", "4112 Mbits", "No"};
}

std::string describe(const summaryresult& result) {
  if (!result.summary) {
    return (result.error.title.empty() ? "" : result.error.title + ": ") + result.error.text;
  }
  const headersummary& s = *result.summary;
  // Compares with the default "No" for backup RAM, so the sample header with any other text there
  // is written out in full.
  if (s == samplesummary()) {
    return "the sample summary";
  }
  if (s == blanksummary()) {
    return "a blank summary";
  }
  return "summary [" + s.copyright + "|" + s.japname + "|" + s.engname + "|" + s.country + "|" +
         s.size + "|" + s.backupram + "]";
}

}  // namespace hostile
