#include "launch/dosbox/dosboxclean.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/boundedread.h"
#include "common/filelock.h"
#include "common/paths.h"
#include "common/systemreason.h"
#include "launch/dosbox/dosnames.h"
#include "launch/dosbox/dosrunhelper.h"

namespace {

// A cheap pass looks at this many runs' folders at most: each costs a lock and a listing.
constexpr std::size_t kCheapRuns = 32;
// and reads this many entries of the runs folder at most.
constexpr std::size_t kCheapEntries = 256;

// Without a whole pass's note, what waits is looked for among this many entries at most.
constexpr std::size_t kWaitingEntries = 2048;

// Runs whose files wait are named one by one up to this many; the rest are counted.
constexpr std::size_t kNamedWaiting = 8;

// The image a run's record names, or empty text.
std::string recordedimage(int runs, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = readlinkat(runs, dosrunrecord(name).c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size() || target[0] != '/') {
    return std::string();
  }
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// The lock of the run `name`, taken at once: its lock file, one of ours that is still its name.
// Not valid when another holds it or it is not such a file.
filedescriptor lockrun(int runs, const std::string& name) {
  const std::string lockname = dosrunlock(name);
  filedescriptor lock(
      openat(runs, lockname.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!lock.valid() || fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != geteuid() || !lockatonce(lock.get()) ||
      !stillnamed(runs, lockname, lock.get())) {
    return filedescriptor();
  }
  return lock;
}

bool missingentry(int folder, const std::string& name) {
  struct stat info {};
  return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// What became of one run in a pass.
enum class runstate {
  done,  // removed, left alone for good reason, or waiting as before
  left,  // a cheap pass left it for a whole one
  live,  // its lock is held: its DOSBox or helper lives, or it is being made
};

// Brings one ended run home and removes it, when it is one: see cleandosrunsfolder.
runstate cleanrun(int runs, const std::string& runspath, const std::string& name, cleaning how) {
  // A run's lock file comes before its folder and goes after it: a folder without one was made
  // by a launcher that locked the folder itself, which is where such a run's DOSBox holds it.
  const bool ownlock = !missingentry(runs, dosrunlock(name));
  const filedescriptor lock = ownlock ? lockrun(runs, name) : filedescriptor();
  const filedescriptor run(
      openat(runs, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (run.get() < 0 || fstat(run.get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != geteuid()) {
    return runstate::done;
  }
  if ((ownlock && !lock.valid()) || (!ownlock && !lockatonce(run.get()))) {
    return runstate::live;
  }
  std::vector<std::string> links;
  bool written = false;  // something of the emulator's is there
  for (const std::string& entry : dosfoldernames(run.get())) {
    struct stat kind {};
    if (fstatat(run.get(), entry.c_str(), &kind, AT_SYMLINK_NOFOLLOW) != 0) {
      return runstate::done;
    }
    if (S_ISLNK(kind.st_mode)) {
      links.push_back(entry);
    } else {
      written = true;
    }
  }
  if (written) {
    // Without a record, nothing tells where the emulator's files belong: they stay.
    const std::string image = recordedimage(runs, name);
    // A run whose helper was killed, or whose files could not come home before: tried (again)
    // unless nothing it depended on changed.
    if (image.empty() || dosrunstillwaiting(runs, name, run.get(), folderpart(image))) {
      return runstate::done;
    }
    if (how == cleaning::cheap) {
      return runstate::left;
    }
    bringdosrunhomeat(runs, runspath, name, run.get(), -1, lock.get());
    return runstate::done;
  }
  for (const std::string& link : links) {
    unlinkat(run.get(), link.c_str(), 0);
  }
  if (unlinkat(runs, name.c_str(), AT_REMOVEDIR) == 0) {
    unlinkat(runs, dosrunrecord(name).c_str(), 0);
    unlinkat(runs, dosrunwaiting(name).c_str(), 0);
    unlinkat(runs, dosrunlock(name).c_str(), 0);
  }
  return runstate::done;
}

// The run a record, note or lock file beside a run's folder is of, or empty text.
std::string runofbeside(const std::string& name) {
  for (const std::string& beside :
       {dosrunrecord(""), dosrunlock(""), dosrunwaiting(""), dosrunplacing("")}) {
    if (name.size() > beside.size() && name.ends_with(beside)) {
      std::string run = name.substr(0, name.size() - beside.size());
      return isdosrunname(run) ? run : std::string();
    }
  }
  return std::string();
}

// The note of the last whole pass that found no run alive: the runs folder's modification time
// when it began, then what waits (waitingtext). While the folder is unchanged since, nothing in
// it needs a pass: a run comes alive only by being made, and what waits, waits for a change. A
// whole pass holds the note's lock, so that a cheap pass meanwhile leaves the work to it.
constexpr const char* kCleanedNote = "cleaned";

std::string modified(const struct stat& info) {
  return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "\n";
}

// The note's text after its first line when it holds for the runs folder as it is `now`.
std::optional<std::string> cleanedsince(int runs, const struct stat& now) {
  const wholefileread note = readwholefileat(runs, kCleanedNote, 1U << 16);
  const std::string first = modified(now);
  if (!note.error.empty() || note.missing || !note.bytes.starts_with(first)) {
    return std::nullopt;
  }
  return note.bytes.substr(first.size());
}

// True when a whole pass is under way: the note's lock is held.
bool cleaningunderway(int runs) {
  const filedescriptor note(
      openat(runs, kCleanedNote, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  return note.valid() && !lockatonce(note.get()) && errno == EWOULDBLOCK;
}

// The note, open and locked for a whole pass; not valid when another pass holds it.
filedescriptor lockcleaned(int runs) {
  filedescriptor note(
      openat(runs, kCleanedNote, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat info {};
  if (!note.valid() || fstat(note.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      !lockatonce(note.get())) {
    return filedescriptor();
  }
  return note;
}

// Written in place, so that the note itself leaves the folder's time as it is once there.
void notecleaned(int note, const struct stat& before, const std::string& waiting) {
  const std::string text = modified(before) + waiting;
  if (ftruncate(note, 0) == 0) {
    [[maybe_unused]] const ssize_t wrote = pwrite(note, text.data(), text.size(), 0);
  }
}

// What the waiting notes of the runs among `names` (the runs folder's) say.
std::string waitingtext(int runs, const std::string& runspath,
                        const std::vector<std::string>& names) {
  const std::unordered_set<std::string_view> present(names.begin(), names.end());
  std::string text;
  std::size_t waiting = 0;
  for (const std::string& name : names) {
    const std::string run = runofbeside(name);
    if (run.empty() || name != dosrunwaiting(run) || !present.contains(run)) {
      continue;
    }
    if (++waiting > kNamedWaiting) {
      continue;
    }
    const std::string reason = dosrunwaitingreason(runs, run);
    text += std::string(text.empty() ? "" : "\n") +
            "Files the emulator wrote in DOSBox could not be brought home beside their image; "
            "they wait in '" +
            joinpath(runspath, run) + "'" + (reason.empty() ? "" : ": " + reason) + ".";
  }
  if (waiting > kNamedWaiting) {
    text += "\nThe files of " + std::to_string(waiting - kNamedWaiting) + " more runs wait in '" +
            runspath + "'.";
  }
  return text;
}

// What the notes of files kept under other names say, once: those notes go.
std::string keptmessage(int runs) {
  const wholefileread notes = readwholefileat(runs, kDosKeptNotes, 1U << 16);
  if (notes.missing || !notes.error.empty()) {
    return std::string();
  }
  unlinkat(runs, kDosKeptNotes, 0);
  std::string paths;
  std::size_t at = 0;
  for (std::size_t end; (end = notes.bytes.find('\n', at)) != std::string::npos; at = end + 1) {
    paths += (paths.empty() ? "'" : ", '") + notes.bytes.substr(at, end - at) + "'";
  }
  if (paths.empty()) {
    return std::string();
  }
  return "The emulator wrote files in DOSBox whose names were already taken beside their "
         "images; they are kept beside them as " +
         paths + ".";
}

}  // namespace

bool isdosrunname(std::string_view name) {
  if (name.size() != kDosRunPrefix.size() + kDosRunSuffixLength ||
      name.substr(0, kDosRunPrefix.size()) != kDosRunPrefix) {
    return false;
  }
  for (const char c : name.substr(kDosRunPrefix.size())) {
    if (kDosRunAlphabet.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool cleandosrunsfolder(int runs, const std::string& runspath, cleaning how) {
  struct stat before {};
  if (fstat(runs, &before) != 0 ||
      (how == cleaning::cheap && (cleanedsince(runs, before) || cleaningunderway(runs)))) {
    return false;
  }
  filedescriptor note;
  if (how == cleaning::whole) {
    note = lockcleaned(runs);
    if (!note.valid()) {
      return false;  // another pass is under way, or the note cannot be made
    }
    fstat(runs, &before);
  }
  // A cheap pass reads only the start of a big runs folder, and leaves it to a whole pass.
  const std::vector<std::string> names =
      dosfoldernames(runs, how == cleaning::cheap ? kCheapEntries : SIZE_MAX);
  bool left = names.size() > kCheapEntries && how == cleaning::cheap;
  const std::unordered_set<std::string_view> present(names.begin(), names.end());
  bool live = false;
  std::size_t looked = 0;
  for (const std::string& name : names) {
    if (!isdosrunname(name)) {
      continue;
    }
    if (how == cleaning::cheap && ++looked > kCheapRuns) {
      left = true;
      break;
    }
    const runstate state = cleanrun(runs, runspath, name, how);
    left = left || state == runstate::left;
    live = live || state == runstate::live;
  }
  // What is left beside a run that has gone (its helper ended between the two, or was killed
  // in between) goes too: its record and notes, and its lock file once free, which a run's making
  // holds from before its folder is there.
  for (const std::string& name : names) {
    const std::string run = runofbeside(name);
    if (run.empty() || present.contains(run) || !missingentry(runs, run)) {
      continue;
    }
    if (how == cleaning::cheap && ++looked > kCheapRuns) {
      left = true;
      break;
    }
    struct stat info {};
    if (name == dosrunlock(run)) {
      if (const filedescriptor lock = lockrun(runs, run); lock.valid() && missingentry(runs, run)) {
        unlinkat(runs, name.c_str(), 0);
      }
    } else if (fstatat(runs, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               (name == dosrunrecord(run) ? S_ISLNK(info.st_mode) : S_ISREG(info.st_mode))) {
      unlinkat(runs, name.c_str(), 0);
    }
  }
  if (how == cleaning::whole && !live) {
    notecleaned(note.get(), before, waitingtext(runs, runspath, dosfoldernames(runs)));
  }
  return left;
}

dosrunhomed bringdosrunhomeat(int runs, const std::string& runspath, const std::string& name,
                              int run, int home, int lock) {
  const std::string image = recordedimage(runs, name);
  dosrunhome plan{.runs = runs,
                  .runspath = runspath,
                  .runname = name,
                  .run = run,
                  .home = home,
                  .homepath = folderpart(image),
                  .homeproblem = {},
                  .imagename = filenamepart(image),
                  .alias = dosalias(filenamepart(image))};
  filedescriptor opened;
  if (image.empty()) {
    plan.homeproblem = "its record '" + joinpath(runspath, dosrunrecord(name)) + "' is missing";
  } else if (home < 0) {
    opened.reset(open(plan.homepath.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    // The identity the start recorded: a folder put in the path's place since is not the image's.
    char recorded[64] = {};
    const std::size_t got = lock >= 0 ? readat(lock, recorded, sizeof recorded - 1, 0) : 0;
    std::string identity(recorded, got);
    if (!identity.empty() && identity.back() == '\n') {
      identity.pop_back();
    }
    if (!opened.valid()) {
      plan.homeproblem = "cannot open '" + plan.homepath + "': " + systemreason(errno);
    } else if (!identity.empty() && dosfolderidentity(opened.get()) != identity) {
      plan.homeproblem =
          "'" + plan.homepath + "' is no longer the folder the game was started from";
      opened.reset();
    }
    plan.home = opened.get();
  }
  return bringdosrunhome(plan);
}

std::string dosrunswaitingin(int runs, const std::string& runspath) {
  std::string text = keptmessage(runs);
  const wholefileread notstarted = readwholefileat(runs, kDosNotStartedNotes, 1U << 16);
  if (!notstarted.missing && notstarted.error.empty()) {
    unlinkat(runs, kDosNotStartedNotes, 0);
    std::string lines = notstarted.bytes;
    while (!lines.empty() && lines.back() == '\n') {
      lines.pop_back();
    }
    if (!lines.empty()) {
      text += (text.empty() ? "" : "\n") + lines;
    }
  }
  struct stat now {};
  std::optional<std::string> waiting;
  if (fstat(runs, &now) == 0) {
    waiting = cleanedsince(runs, now);
  }
  if (!waiting) {
    // Without a whole pass's note, from the start of a big runs folder only: the pass the
    // cleaning starts notes all of it for the starts after.
    waiting = waitingtext(runs, runspath, dosfoldernames(runs, kWaitingEntries));
  }
  if (!waiting->empty()) {
    text += (text.empty() ? "" : "\n") + *waiting;
  }
  return text;
}
