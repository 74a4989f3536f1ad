#include "launch/dosboxhome.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "common/paths.h"
#include "common/text.h"
#include "images/headersummary.h"
#include "launch/dosbox.h"

namespace {

// Everything below up to the public functions runs in the watcher, after a fork: system calls
// and fixed buffers only, no allocation, no locks.

constexpr std::size_t kCopyChunk = 16384;
constexpr int kMostCopies = 999;  // "NAME (2).EXT" up to "NAME (999).EXT"

std::size_t textlength(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') {
    ++length;
  }
  return length;
}

// Appends `text` to the buffer `into` of `size` bytes at `*at`; false when it does not fit.
bool append(char* into, std::size_t size, std::size_t* at, const char* text, std::size_t length) {
  if (*at + length + 1 > size) {
    return false;
  }
  for (std::size_t i = 0; i < length; ++i) {
    into[*at + i] = text[i];
  }
  *at += length;
  into[*at] = '\0';
  return true;
}

bool appendtext(char* into, std::size_t size, std::size_t* at, const char* text) {
  return append(into, size, at, text, textlength(text));
}

bool appendnumber(char* into, std::size_t size, std::size_t* at, int number) {
  char digits[12];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && count < sizeof digits);
  return append(into, size, at, digits + sizeof digits - count, count);
}

bool sameascii(const char* a, std::size_t alength, const char* b) {
  if (alength != textlength(b)) {
    return false;
  }
  for (std::size_t i = 0; i < alength; ++i) {
    char x = a[i];
    char y = b[i];
    x = x >= 'a' && x <= 'z' ? static_cast<char>(x - 'a' + 'A') : x;
    y = y >= 'a' && y <= 'z' ? static_cast<char>(y - 'a' + 'A') : y;
    if (x != y) {
      return false;
    }
  }
  return true;
}

bool sametext(const char* a, const char* b) {
  std::size_t i = 0;
  for (; a[i] != '\0' && a[i] == b[i]; ++i) {
  }
  return a[i] == b[i];
}

bool writeall(int fd, const char* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t wrote = write(fd, bytes + done, length - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Copies the run's file `name` into a new file `temporary` in `home`, with its mode and times,
// synced; false (nothing left behind) when that fails.
bool copyout(int run, const char* name, int home, const char* temporary, const struct stat& info) {
  const int in = openat(run, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    return false;
  }
  const int out = openat(home, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         info.st_mode & 0777);
  if (out < 0) {
    close(in);
    return false;
  }
  bool copied = true;
  char chunk[kCopyChunk];
  while (copied) {
    const ssize_t got = read(in, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    copied = writeall(out, chunk, static_cast<std::size_t>(got));
  }
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  copied = copied && futimens(out, times) == 0 && fsync(out) == 0;
  copied = close(out) == 0 && copied;
  close(in);
  if (!copied) {
    unlinkat(home, temporary, 0);
  }
  return copied;
}

// Puts `temporary` in `home` under `name` unless an entry of that name is there: 0 when done,
// EEXIST when taken, another error number on failure.
int placenew(int home, const char* temporary, const char* name) {
  if (syscall(SYS_renameat2, home, temporary, home, name, RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return errno;
  }
  // File systems without RENAME_NOREPLACE: a hard link refuses a taken name as well.
  if (linkat(home, temporary, home, name, 0) != 0) {
    return errno;
  }
  unlinkat(home, temporary, 0);
  return 0;
}

// Notes that `name` came home as `kept` beside the image, for the next start to say.
void notekept(const dosrunhome& plan, const char* kept) {
  const int notes =
      open(plan.notes, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (notes < 0) {
    return;
  }
  char line[PATH_MAX + NAME_MAX + 4];
  std::size_t at = 0;
  if (appendtext(line, sizeof line, &at, plan.homefolder) &&
      appendtext(line, sizeof line, &at, "/") && appendtext(line, sizeof line, &at, kept) &&
      appendtext(line, sizeof line, &at, "\n")) {
    writeall(notes, line, at);
  }
  close(notes);
}

// Brings the run's ordinary file `name` home; true when it is no longer in the run's folder.
bool bringfile(const dosrunhome& plan, int home, const char* name, const struct stat& info,
               int sequence) {
  // Its name beside the image: the family's files under the image's base name.
  const char* dot = name;
  while (*dot != '\0' && *dot != '.') {
    ++dot;
  }
  char homename[NAME_MAX + 1];
  std::size_t at = 0;
  const bool family = sameascii(name, static_cast<std::size_t>(dot - name), plan.aliasbase);
  if (sameascii(name, textlength(name), plan.savealias)) {
    if (!appendtext(homename, sizeof homename, &at, plan.savename)) {
      return false;
    }
  } else if (family ? !(appendtext(homename, sizeof homename, &at, plan.imagebase) &&
                        appendtext(homename, sizeof homename, &at, dot))
                    : !appendtext(homename, sizeof homename, &at, name)) {
    return false;
  }
  char temporary[64];
  at = 0;
  if (!appendtext(temporary, sizeof temporary, &at, ".tovix-home-") ||
      !appendnumber(temporary, sizeof temporary, &at, static_cast<int>(getpid())) ||
      !appendtext(temporary, sizeof temporary, &at, "-") ||
      !appendnumber(temporary, sizeof temporary, &at, sequence) ||
      !copyout(plan.run, name, home, temporary, info)) {
    return false;
  }

  int placed = placenew(home, temporary, homename);
  if (placed == EEXIST) {
    // A newer file of the family wins over the one beside the image, as on the emulator's own
    // disk; the image itself is never replaced.
    struct stat there {};
    // (Without regard to case: on a folder that folds case the two names are one.)
    if (family && !sameascii(homename, textlength(homename), plan.imagename) &&
        fstatat(home, homename, &there, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(there.st_mode) &&
        (info.st_mtim.tv_sec > there.st_mtim.tv_sec ||
         (info.st_mtim.tv_sec == there.st_mtim.tv_sec &&
          info.st_mtim.tv_nsec >= there.st_mtim.tv_nsec))) {
      placed = renameat(home, temporary, home, homename) == 0 ? 0 : errno;
    } else {
      // Kept beside it under a name of its own: "NAME (2).EXT".
      const char* last = nullptr;
      for (const char* c = homename; *c != '\0'; ++c) {
        last = *c == '.' ? c : last;
      }
      const std::size_t stem =
          last != nullptr ? static_cast<std::size_t>(last - homename) : textlength(homename);
      for (int copy = 2; placed == EEXIST && copy <= kMostCopies; ++copy) {
        char kept[NAME_MAX + 1];
        at = 0;
        if (!append(kept, sizeof kept, &at, homename, stem) ||
            !appendtext(kept, sizeof kept, &at, " (") ||
            !appendnumber(kept, sizeof kept, &at, copy) ||
            !appendtext(kept, sizeof kept, &at, ")") ||
            (last != nullptr && !appendtext(kept, sizeof kept, &at, last))) {
          break;
        }
        placed = placenew(home, temporary, kept);
        if (placed == 0) {
          notekept(plan, kept);
        }
      }
    }
  }
  if (placed != 0) {
    unlinkat(home, temporary, 0);
    return false;
  }
  unlinkat(plan.run, name, 0);
  return true;
}

struct linuxdirent {
  std::uint64_t ino;
  std::int64_t offset;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// Calls `each(name)` for the entries of the open folder `fd` from its start, as long as it
// returns true; false when the folder cannot be read.
template <class Each>
bool foreachentry(int fd, Each each) {
  if (lseek(fd, 0, SEEK_SET) != 0) {
    return false;
  }
  alignas(8) char buffer[8192];
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      return true;
    }
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const linuxdirent*>(buffer + at);
      at += entry->length;
      const char* name = entry->name;
      if (!sametext(name, ".") && !sametext(name, "..") && !each(name)) {
        return true;
      }
    }
  }
}

bool copytext(char* into, std::size_t size, const std::string& text) {
  std::size_t at = 0;
  return text.find('\0') == std::string::npos && append(into, size, &at, text.data(), text.size());
}

std::string stemof(const std::string& name) {
  return name.substr(0, name.rfind('.'));
}

}  // namespace

std::string dosrunrecord(const std::string& runname) {
  return runname + ".image";
}

std::string dosrunlock(const std::string& runname) {
  return runname + ".lock";
}

bool makedosrunhome(int run, const std::string& runspath, const std::string& runname,
                    const std::string& image, const std::string& alias, dosrunhome& home) {
  home.run = run;
  const std::string name = filenamepart(image);
  return copytext(home.runpath, sizeof home.runpath, joinpath(runspath, runname)) &&
         copytext(home.record, sizeof home.record, joinpath(runspath, dosrunrecord(runname))) &&
         copytext(home.lock, sizeof home.lock, joinpath(runspath, dosrunlock(runname))) &&
         copytext(home.homefolder, sizeof home.homefolder, folderpart(image)) &&
         copytext(home.imagename, sizeof home.imagename, name) &&
         copytext(home.imagebase, sizeof home.imagebase, stemof(name)) &&
         copytext(home.aliasbase, sizeof home.aliasbase, alias.substr(0, alias.find('.'))) &&
         copytext(home.savealias, sizeof home.savealias, dossavename(alias)) &&
         copytext(home.savename, sizeof home.savename, savename(name)) &&
         copytext(home.notes, sizeof home.notes, joinpath(runspath, kDosKeptNotes));
}

void bringdosrunhome(const dosrunhome& plan) {
  const int home = open(plan.homefolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool left = false;  // something stays in the run's folder
  int sequence = 0;
  // Entries taken away while the folder is read may make a pass skip some: passes go on until
  // one moves nothing.
  for (bool moved = true; moved;) {
    moved = false;
    left = false;
    foreachentry(plan.run, [&](const char* name) {
      struct stat info {};
      if (fstatat(plan.run, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode)) {
        return true;
      }
      if (S_ISREG(info.st_mode) && home >= 0 && bringfile(plan, home, name, info, ++sequence)) {
        moved = true;
      } else {
        left = true;
      }
      return true;
    });
  }
  if (home >= 0) {
    fsync(home);
    close(home);
  }
  foreachentry(plan.run, [&](const char* name) {
    struct stat info {};
    if (fstatat(plan.run, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
      unlinkat(plan.run, name, 0);
    }
    return true;
  });
  if (!left && unlinkat(AT_FDCWD, plan.runpath, AT_REMOVEDIR) == 0) {
    unlinkat(AT_FDCWD, plan.record, 0);
    unlinkat(AT_FDCWD, plan.lock, 0);
  }
}

void bringdosrunhomeafterend(const void* context) {
  bringdosrunhome(*static_cast<const dosrunhome*>(context));
}

std::vector<dosfamilymember> dosfamily(const std::vector<std::string>& names,
                                       const std::string& imagename, const std::string& alias) {
  std::vector<dosfamilymember> family;
  const std::string base = stemof(imagename);
  const std::string aliasbase = alias.substr(0, alias.find('.'));
  for (const std::string& name : names) {
    const std::size_t dot = name.rfind('.');
    if (name == imagename || dot == std::string::npos || !foldedequal(name.substr(0, dot), base)) {
      continue;
    }
    // The extension as an alias keeps it: "A.st0" gives "A.ST0".
    const std::string extended = dosalias("A." + name.substr(dot + 1));
    const std::size_t aliasdot = extended.find('.');
    if (aliasdot == std::string::npos) {
      continue;
    }
    family.push_back({name, aliasbase + extended.substr(aliasdot)});
  }
  return family;
}
