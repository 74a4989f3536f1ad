/*
 * Walks a folder's entries for a callback, both ways of opening handing their stream to
 * listopened, which closes it.
 */
#include "common/folderlisting.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool listopened(DIR* listing, const entryvisitor& visit) {
  if (listing == nullptr) {
    return false;
  }
  // readdir_r is deprecated: readdir is safe on a stream that only this call reads.
  // cppcheck-suppress readdirCalled
  while (const dirent* entry = readdir(listing)) {
    // The view points into the stream's own entry, so a visitor must copy a name it wants to keep.
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    if (!visit(name)) {
      break;
    }
  }
  closedir(listing);
  return true;
}

}  // namespace

bool listfolder(const std::string& path, const entryvisitor& visit) {
  return listopened(opendir(path.c_str()), visit);
}

bool listfolderat(int folder, const entryvisitor& visit) {
  // Opening "." anew gives a separate read position, which a duplicated descriptor would share.
  const int own = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) {
    return false;
  }
  DIR* const listing = fdopendir(own);
  if (listing == nullptr) {
    // fdopendir takes the descriptor over only when it succeeds.
    close(own);
    return false;
  }
  return listopened(listing, visit);
}
