#include "launch/dosbox/dosboxhome.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/boundedread.h"
#include "common/folderlisting.h"
#include "common/paths.h"
#include "common/systemreason.h"
#include "common/text.h"
#include "common/wholefile.h"
#include "common/writeall.h"
#include "images/savename.h"
#include "launch/dosbox/dosnames.h"

namespace {

constexpr std::size_t kCopyChunk = 1U << 17;
constexpr int kMostCopies = 999;  // "NAME (2).EXT" up to "NAME (999).EXT"

std::string reasonof(int error) {
  return systemreason(error);
}

bool sameascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && asciiuppercased(a) == asciiuppercased(b);
}

std::string stemof(const std::string& name) {
  return name.substr(0, name.rfind('.'));
}

// Copies the open `in` from its start into the open `out`, with `info`'s times, synced: 0, or the
// error number.
int copyinto(int in, int out, const struct stat& info) {
  if (lseek(in, 0, SEEK_SET) != 0) {
    return errno;
  }
  std::vector<char> chunk(kCopyChunk);
  for (;;) {
    const ssize_t got = read(in, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return errno;
    }
    if (got == 0) {
      break;
    }
    if (!writeall(out, std::string_view(chunk.data(), static_cast<std::size_t>(got)))) {
      return errno;
    }
  }
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (futimens(out, times) != 0 || fsync(out) != 0) {
    return errno;
  }
  return 0;
}

// What one run's bringing home shares.
struct homing {
  const dosrunhome& plan;
  std::string aliasbase;  // "SONICRAC"
  std::string savealias;  // "SONICRAC.SAV"
  std::string savename;   // "SONIC RACER.SAV"
  std::string imagebase;  // "Sonic Racer"
  int sequence = 0;
  std::size_t entries = 0;
  std::string reason;  // the first thing that stayed, and why
  std::vector<std::string> kept;
  std::uint64_t waitingbytes = 0;
  bool nospace = false;  // what stays, stays for want of room

  void stays(const std::string& why) {
    if (reason.empty()) {
      reason = why;
    }
  }
  std::string temporaryname() {
    return std::string(kDosHomeTemporary) + plan.runname + "-" + std::to_string(++sequence);
  }
};

// The journal of a copy into a name of its own (see dosrunplacing): the new file's identity and
// its path below the image's folder.
void noteplacing(const homing& h, int fd, const std::string& relative) {
  struct stat info {};
  if (fstat(fd, &info) == 0) {
    replacewholefileat(
        h.plan.runs, dosrunplacing(h.plan.runname),
        std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + "\n" + relative + "\n");
  }
}

// Puts the temporary `temporary` of the folder `to` there under `name` unless an entry of that
// name is there: 0 when done, EEXIST when taken, another error number on failure.
int placenew(const homing& h, const std::string& temporary, int to, const std::string& name,
             const std::string& relative) {
  const int from = h.plan.home;
  if (syscall(SYS_renameat2, from, temporary.c_str(), to, name.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EXDEV) {
    return errno;
  }
  // File systems without RENAME_NOREPLACE: a hard link refuses a taken name as well.
  if (errno != EXDEV && linkat(from, temporary.c_str(), to, name.c_str(), 0) == 0) {
    unlinkat(from, temporary.c_str(), 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK &&
      errno != EXDEV) {
    return errno;
  }
  // Neither (FAT), or a folder on another file system: a new file made for it alone, the
  // temporary copied in. Should this be cut short, the journal tells the next cleaning that the
  // file is an unfinished copy.
  const filedescriptor in(openat(from, temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!in.valid() || fstat(in.get(), &info) != 0) {
    return errno;
  }
  filedescriptor out(openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            info.st_mode & 0777));
  if (!out.valid()) {
    return errno;
  }
  noteplacing(h, out.get(), relative);
  int error = copyinto(in.get(), out.get(), info);
  if (out.close() != 0 && error == 0) {
    error = errno;
  }
  if (error != 0) {
    unlinkat(to, name.c_str(), 0);
  } else {
    unlinkat(from, temporary.c_str(), 0);
  }
  unlinkat(h.plan.runs, dosrunplacing(h.plan.runname).c_str(), 0);
  return error;
}

// The entry of `names` that is `name` without regard to ASCII case, if any.
std::optional<std::string> spelledas(const std::vector<std::string>& names,
                                     const std::string& name) {
  for (const std::string& entry : names) {
    if (entry == name) {
      return entry;
    }
  }
  for (const std::string& entry : names) {
    if (sameascii(entry, name)) {
      return entry;
    }
  }
  return std::nullopt;
}

// "NAME (copy).EXT" for `name`.
std::string copyname(const std::string& name, int copy) {
  const std::size_t dot = name.rfind('.');
  const std::size_t stem = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, stem) + " (" + std::to_string(copy) + ")" + name.substr(stem);
}

// A name for `name` in a folder holding `names` that none there has without regard to case.
std::optional<std::string> freename(const std::vector<std::string>& names,
                                    const std::string& name) {
  for (int copy = 2; copy <= kMostCopies; ++copy) {
    std::string candidate = copyname(name, copy);
    if (candidate.size() <= NAME_MAX && !spelledas(names, candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::string within(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

// Brings the file `name` of the folder `from` into the folder `to` (holding `names`) as
// `homename`: true when it is no longer in `from`.
bool bringfile(homing& h, int from, const std::string& name, const struct stat& info, int to,
               std::vector<std::string>& names, const std::string& relative,
               const std::string& homename, bool family) {
  const std::string shown = joinpath(h.plan.homepath, within(relative, homename));
  if (homename.size() > NAME_MAX) {
    h.stays("cannot name '" + shown + "': " + reasonof(ENAMETOOLONG));
    return false;
  }
  const filedescriptor in(
      openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) {
    h.stays("cannot read '" + joinpath(h.plan.runspath, h.plan.runname) + "/" +
            within(relative, name) + "': " + reasonof(errno));
    return false;
  }
  // Copied, not renamed: the runs folder is rarely on the image's file system, and the file stays
  // in the run until a whole copy stands beside the image, so that a helper killed midway loses
  // nothing. Temporaries are made in the image's folder itself, where the next cleaning looks for
  // them.
  const int top = h.plan.home;
  const std::string temporary = h.temporaryname();
  filedescriptor out(openat(top, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            info.st_mode & 0777));
  if (!out.valid()) {
    h.nospace = h.nospace || errno == ENOSPC || errno == EDQUOT;
    h.stays("cannot write in '" +
            (relative.empty() ? h.plan.homepath : joinpath(h.plan.homepath, relative)) +
            "': " + reasonof(errno));
    return false;
  }
  int error = copyinto(in.get(), out.get(), info);
  if (out.close() != 0 && error == 0) {
    error = errno;
  }
  if (error != 0) {
    unlinkat(top, temporary.c_str(), 0);
    h.nospace = h.nospace || error == ENOSPC || error == EDQUOT;
    h.stays("cannot write '" + shown + "': " + reasonof(error));
    return false;
  }

  const std::optional<std::string> there = spelledas(names, homename);
  std::string placedas = there.value_or(homename);
  int placed = there ? EEXIST : placenew(h, temporary, to, placedas, within(relative, placedas));
  if (placed == EEXIST) {
    // A newer file of the family wins over the one beside the image, as on the emulator's own
    // disk; the image itself is never replaced. A tie goes to the run's file: it was written
    // during the run, and the same time means a coarse clock (FAT keeps 2 s), not an older file.
    struct stat current {};
    const bool replace = family && relative.empty() && !sameascii(placedas, h.plan.imagename) &&
                         fstatat(to, placedas.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(current.st_mode) &&
                         (info.st_mtim.tv_sec > current.st_mtim.tv_sec ||
                          (info.st_mtim.tv_sec == current.st_mtim.tv_sec &&
                           info.st_mtim.tv_nsec >= current.st_mtim.tv_nsec));
    if (replace) {
      placed = renameat(top, temporary.c_str(), to, placedas.c_str()) == 0 ? 0 : errno;
    } else {
      // Kept beside it under a name of its own: "NAME (2).EXT".
      placed = EEXIST;
      while (placed == EEXIST) {
        const std::optional<std::string> free = freename(names, homename);
        if (!free) {
          break;
        }
        placedas = *free;
        placed = placenew(h, temporary, to, placedas, within(relative, placedas));
        if (placed == EEXIST) {
          names.push_back(placedas);  // made meanwhile by another
        } else if (placed == 0) {
          h.kept.push_back(joinpath(h.plan.homepath, within(relative, placedas)));
        }
      }
    }
  }
  if (placed != 0) {
    unlinkat(top, temporary.c_str(), 0);
    h.nospace = h.nospace || placed == ENOSPC || placed == EDQUOT;
    h.stays(placed == EEXIST ? "every name for '" + shown + "' up to '" +
                                   copyname(homename, kMostCopies) + "' is taken"
                             : "cannot write '" + shown + "': " + reasonof(placed));
    return false;
  }
  if (!there || placedas != *there) {
    names.push_back(placedas);
  }
  unlinkat(from, name.c_str(), 0);
  return true;
}

// The name beside the image of the top-level file `name` of the run, and whether it is of the
// image's family.
std::pair<std::string, bool> homenameof(const homing& h, const std::string& name) {
  if (sameascii(name, h.savealias)) {
    return {h.savename, true};
  }
  const std::size_t dot = name.find('.');
  if (sameascii(name.substr(0, dot), h.aliasbase)) {
    return {h.imagebase + (dot == std::string::npos ? std::string() : name.substr(dot)), true};
  }
  return {name, false};
}

// Brings the entries of the run's folder `from` (at `relative` below the run's, `depth` deep)
// into the folder `to`; true when `from` is left empty of all but links.
bool bringfolder(homing& h, int from, int to, const std::string& relative, int depth) {
  std::vector<std::string> names = dosfoldernames(to);
  bool left = false;
  // Entries taken away while the folder is read may make a pass skip some: passes go on until
  // one moves nothing.
  for (bool moved = true; moved;) {
    moved = false;
    left = false;
    for (const std::string& name : dosfoldernames(from)) {
      struct stat info {};
      if (fstatat(from, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        left = true;
        continue;
      }
      if (S_ISLNK(info.st_mode)) {
        continue;  // the run's own: DOSBox makes no links
      }
      const std::string runpath =
          joinpath(h.plan.runspath, h.plan.runname) + "/" + within(relative, name);
      if (++h.entries > kDosHomeEntries) {
        h.stays("the run holds more than " + std::to_string(kDosHomeEntries) +
                " files and folders");
        left = true;
        continue;
      }
      if (S_ISREG(info.st_mode)) {
        const auto [homename, family] =
            relative.empty() ? homenameof(h, name) : std::pair<std::string, bool>{name, false};
        if (bringfile(h, from, name, info, to, names, relative, homename, family)) {
          moved = true;
        } else {
          h.waitingbytes += static_cast<std::uint64_t>(info.st_size);
          left = true;
        }
        continue;
      }
      if (!S_ISDIR(info.st_mode)) {
        h.stays("'" + runpath + "' is not a file or a folder");
        left = true;
        continue;
      }
      if (depth >= kDosHomeDepth) {
        h.stays("'" + runpath + "' lies more than " + std::to_string(kDosHomeDepth) +
                " folders deep");
        left = true;
        continue;
      }
      // The folder beside the image of that name (in its spelling), or a new one.
      std::string homename = spelledas(names, name).value_or(name);
      struct stat there {};
      bool exists = fstatat(to, homename.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
      if (exists && !S_ISDIR(there.st_mode)) {
        const std::optional<std::string> free = freename(names, name);
        homename = free.value_or(std::string());
        exists = false;
      }
      if (!homename.empty() && !exists) {
        if (mkdirat(to, homename.c_str(), info.st_mode & 0777) != 0 && errno != EEXIST) {
          h.stays("cannot make '" + joinpath(h.plan.homepath, within(relative, homename)) +
                  "': " + reasonof(errno));
          left = true;
          continue;
        }
        if (homename != name) {
          h.kept.push_back(joinpath(h.plan.homepath, within(relative, homename)));
        }
        names.push_back(homename);
      }
      const filedescriptor inner(
          openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      const filedescriptor target(
          homename.empty()
              ? -1
              : openat(to, homename.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!inner.valid() || !target.valid()) {
        h.stays("cannot open '" + joinpath(h.plan.homepath, within(relative, homename)) +
                "': " + reasonof(errno));
        left = true;
        continue;
      }
      const bool empty =
          bringfolder(h, inner.get(), target.get(), within(relative, homename), depth + 1);
      fsync(target.get());
      if (empty) {
        for (const std::string& link : dosfoldernames(inner.get())) {
          unlinkat(inner.get(), link.c_str(), 0);
        }
      }
      if (empty && unlinkat(from, name.c_str(), AT_REMOVEDIR) == 0) {
        moved = true;
      } else {
        left = true;
      }
    }
  }
  return !left;
}

// Takes away what a helper killed in the middle of this run's bringing home left beside the
// image: its temporaries, and a copy into a name of its own that its journal names.
void removeunfinished(const dosrunhome& plan) {
  const wholefileread placing = readwholefileat(plan.runs, dosrunplacing(plan.runname), 1U << 13);
  if (placing.error.empty() && !placing.missing) {
    const std::size_t line = placing.bytes.find('\n');
    const std::string identity = placing.bytes.substr(0, line);
    std::string relative =
        line == std::string::npos ? std::string() : placing.bytes.substr(line + 1);
    if (!relative.empty() && relative.back() == '\n') {
      relative.pop_back();
    }
    struct stat info {};
    if (!relative.empty() &&
        fstatat(plan.home, relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode) &&
        std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) == identity) {
      unlinkat(plan.home, relative.c_str(), 0);
    }
    unlinkat(plan.runs, dosrunplacing(plan.runname).c_str(), 0);
  }
  const std::string prefix = std::string(kDosHomeTemporary) + plan.runname + "-";
  for (const std::string& name : dosfoldernames(plan.home)) {
    struct stat info {};
    if (name.starts_with(prefix) &&
        fstatat(plan.home, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      unlinkat(plan.home, name.c_str(), 0);
    }
  }
}

// What a failed run depends on: the image's folder as it is now, the run's folder, and how much
// room the image's folder has for what waits.
std::string waitingstate(int run, const std::string& homepath) {
  struct stat home {};
  struct stat runinfo {};
  std::string state;
  if (stat(homepath.c_str(), &home) == 0) {
    state = std::to_string(home.st_dev) + " " + std::to_string(home.st_ino) + " " +
            std::to_string(home.st_mode) + " " + std::to_string(home.st_uid) + " " +
            std::to_string(home.st_mtim.tv_sec) + "." + std::to_string(home.st_mtim.tv_nsec);
  } else {
    state = "missing " + std::to_string(errno);
  }
  // A file system remounted for writing is a change too.
  struct statvfs system {};
  if (statvfs(homepath.c_str(), &system) == 0) {
    state += (system.f_flag & ST_RDONLY) != 0 ? " ro" : " rw";
  }
  if (fstat(run, &runinfo) == 0) {
    state += " " + std::to_string(runinfo.st_mtim.tv_sec) + "." +
             std::to_string(runinfo.st_mtim.tv_nsec) + " " + std::to_string(runinfo.st_nlink);
  }
  return state;
}

std::uint64_t freespace(const std::string& homepath) {
  struct statvfs info {};
  if (statvfs(homepath.c_str(), &info) != 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

struct waitingnote {
  std::string reason;
  std::string state;
  std::uint64_t bytes = 0;
  bool found = false;
};

waitingnote readwaiting(int runs, const std::string& runname) {
  waitingnote note;
  const wholefileread file = readwholefileat(runs, dosrunwaiting(runname), 1U << 16);
  if (!file.error.empty() || file.missing) {
    return note;
  }
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = file.bytes.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(file.bytes.substr(at, end - at));
  }
  if (lines.size() < 3) {
    return note;
  }
  note.reason = lines[0];
  note.state = lines[1];
  note.bytes = std::strtoull(lines[2].c_str(), nullptr, 10);
  note.found = true;
  return note;
}

void notekept(const dosrunhome& plan, const std::vector<std::string>& kept) {
  if (kept.empty()) {
    return;
  }
  const filedescriptor notes(
      openat(plan.runs, kDosKeptNotes,
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!notes.valid()) {
    return;
  }
  std::string lines;
  for (const std::string& path : kept) {
    if (path.find('\n') == std::string::npos) {
      lines += path + "\n";
    }
  }
  writeall(notes.get(), lines);
}

}  // namespace

std::string dosrunrecord(const std::string& runname) {
  return runname + ".image";
}

std::string dosrunlock(const std::string& runname) {
  return runname + ".lock";
}

std::string dosrunwaiting(const std::string& runname) {
  return runname + ".waiting";
}

std::string dosrunplacing(const std::string& runname) {
  return runname + ".placing";
}

std::string dosfolderidentity(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    return std::string();
  }
  return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino);
}

std::vector<std::string> dosfoldernames(int fd, std::size_t limit) {
  std::vector<std::string> names;
  listfolderat(fd, [&](std::string_view name) {
    names.emplace_back(name);
    return names.size() <= limit;
  });
  return names;
}

dosrunhomed bringdosrunhome(const dosrunhome& plan) {
  homing h{.plan = plan,
           .aliasbase = plan.alias.substr(0, plan.alias.find('.')),
           .savealias = dossavename(plan.alias),
           .savename = savename(plan.imagename),
           .imagebase = stemof(plan.imagename),
           .reason = {},
           .kept = {}};
  bool empty = false;
  if (plan.home < 0) {
    h.stays(plan.homeproblem);
  } else {
    removeunfinished(plan);
    empty = bringfolder(h, plan.run, plan.home, std::string(), 0);
    fsync(plan.home);
  }
  notekept(plan, h.kept);
  if (empty) {
    for (const std::string& link : dosfoldernames(plan.run)) {
      unlinkat(plan.run, link.c_str(), 0);
    }
    if (unlinkat(plan.runs, plan.runname.c_str(), AT_REMOVEDIR) == 0) {
      unlinkat(plan.runs, dosrunrecord(plan.runname).c_str(), 0);
      unlinkat(plan.runs, dosrunwaiting(plan.runname).c_str(), 0);
      unlinkat(plan.runs, dosrunlock(plan.runname).c_str(), 0);
      return {true, std::string()};
    }
    h.stays("cannot remove '" + joinpath(plan.runspath, plan.runname) + "': " + reasonof(errno));
  }
  if (h.reason.empty()) {
    h.stays("some of its files could not be read");
  }
  // Remembered with what it depended on, so that later cleanings try again only once something
  // changed. Written in place and not synced: a note cut short only makes a cleaning try again.
  const std::string note = h.reason + "\n" + waitingstate(plan.run, plan.homepath) + "\n" +
                           std::to_string(h.nospace ? h.waitingbytes : 0) + "\n";
  const filedescriptor file(
      openat(plan.runs, dosrunwaiting(plan.runname).c_str(),
             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (file.valid()) {
    writeall(file.get(), note);
  }
  return {false, h.reason};
}

bool dosrunstillwaiting(int runs, const std::string& runname, int run,
                        const std::string& homepath) {
  const waitingnote note = readwaiting(runs, runname);
  if (!note.found || note.state != waitingstate(run, homepath)) {
    return false;
  }
  // Room made on its disk is a change too.
  return note.bytes == 0 || freespace(homepath) < note.bytes;
}

std::string dosrunwaitingreason(int runs, const std::string& runname) {
  return readwaiting(runs, runname).reason;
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
