#include "common/writeall.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

// Hands `bytes` to `put` until all went: `put` writes some of them and says how many, as write
// does.
template <typename Put>
bool putall(std::string_view bytes, Put put) {
  while (!bytes.empty()) {
    const ssize_t wrote = put(bytes);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      if (wrote == 0) {
        errno = EIO;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return true;
}

}  // namespace

bool writeall(int fd, std::string_view bytes) {
  return putall(bytes, [fd](std::string_view rest) { return write(fd, rest.data(), rest.size()); });
}

bool pwriteall(int fd, std::string_view bytes, off_t offset) {
  return putall(bytes, [fd, &offset](std::string_view rest) {
    const ssize_t wrote = pwrite(fd, rest.data(), rest.size(), offset);
    offset += wrote > 0 ? wrote : 0;
    return wrote;
  });
}
