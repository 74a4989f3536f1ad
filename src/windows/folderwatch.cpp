#include "windows/folderwatch.h"

#include <QSocketNotifier>

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kQuietMs = 250;
constexpr int kDeadlineMs = 1000;
constexpr int kPollMs = 1000;
constexpr int kPathCheckMs = 500;
// Coarser than any file system's time stamps (FAT keeps modification times to two seconds).
constexpr std::int64_t kStampGrainNs = 3'000'000'000;

// The folder's entries coming and going, and the folder itself going. Attribute changes are left
// out: asking for them makes the kernel mark every cached entry of the folder, a quarter of the
// cost of setting the watch on a big folder, and no entry's attributes change the listing. The
// folder's own (its permissions, which decide whether it can be read) are seen by the path check.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Changes made on another machine to a folder of a network file system reach no inotify watch;
// user-space file systems (sshfs and the like) may show such changes too.
bool sharedelsewhere(const std::string& folder) {
  struct statfs status {};
  if (statfs(folder.c_str(), &status) != 0) {
    return false;
  }
  switch (static_cast<unsigned long>(status.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case FUSE_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Closing an inotify instance waits for the kernel's grace period, some 15 ms: an instance whose
// watch was removed is kept for the next folderwatch instead (the process's end closes it).
// Taken on the window's thread, given back by folder work; never destroyed, so that no
// destructor meets it gone.
struct spareinstances {
  std::mutex mutex;
  std::vector<int> fds;
};

spareinstances& spare() {
  static auto* instances = new spareinstances();
  return *instances;
}

int takeinstance() {
  spareinstances& instances = spare();
  {
    const std::lock_guard lock(instances.mutex);
    if (!instances.fds.empty()) {
      const int fd = instances.fds.back();
      instances.fds.pop_back();
      return fd;
    }
  }
  return inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

// The instance's events left unread belong to watches gone; a later owner ignores those it
// meets, by their watch numbers, which an instance never gives twice in a row.
void giveback(int fd) {
  std::array<char, 4096> buffer;
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  const std::lock_guard lock(spare().mutex);
  spare().fds.push_back(fd);
}

constexpr std::int64_t kSecondNs = 1'000'000'000;

// True when `a` and `b` lie less than kStampGrainNs apart. Seconds are compared first, without
// overflow: a folder may carry any time the file system holds (tmpfs takes 10^13 s).
bool withingrain(std::int64_t aseconds, std::int64_t ans, std::int64_t bseconds, std::int64_t bns) {
  std::int64_t seconds = 0;
  if (__builtin_sub_overflow(aseconds, bseconds, &seconds) ||
      seconds > kStampGrainNs / kSecondNs + 1 || seconds < -(kStampGrainNs / kSecondNs + 1)) {
    return false;
  }
  const std::int64_t apart = seconds * kSecondNs + (ans - bns);
  return apart < kStampGrainNs && apart > -kStampGrainNs;
}

}  // namespace

folderwatch::folderwatch(QObject* parent) : QObject(parent) {
  quiet.setSingleShot(true);
  quiet.setInterval(kQuietMs);
  deadline.setSingleShot(true);
  deadline.setInterval(kDeadlineMs);
  pollclock.setInterval(kPollMs);
  connect(&quiet, &QTimer::timeout, this, &folderwatch::tell);
  connect(&deadline, &QTimer::timeout, this, &folderwatch::tell);
  connect(&pollclock, &QTimer::timeout, this, &folderwatch::poll);
  pathclock.setInterval(kPathCheckMs);
  connect(&pathclock, &QTimer::timeout, this, &folderwatch::checkpath);
  // Without an instance (the per-user limit reached) every folder is polled.
  inotifyfd = takeinstance();
  if (inotifyfd >= 0) {
    notifier = std::make_unique<QSocketNotifier>(inotifyfd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &folderwatch::readevents);
  }
}

folderwatch::~folderwatch() {
  notifier.reset();
  if (inotifyfd >= 0) {
    // After any set-up still under way: its watch is removed before the instance goes back.
    jobs.run([fd = inotifyfd, slot = slot]() -> folderfinish {
      if (slot->watchid >= 0) {
        inotify_rm_watch(fd, slot->watchid);
        slot->watchid = -1;
      }
      giveback(fd);
      return nullptr;
    });
  }
}

void folderwatch::follow(const std::string& folder, std::chrono::milliseconds wait) {
  pollclock.stop();
  pathclock.stop();
  quiet.stop();
  deadline.stop();
  this->folder = folder;
  rewatch(false, wait);
  if (!folder.empty()) {
    pathclock.start();
  }
}

folderwatch::folderstatus folderwatch::readstatus(const std::string& folder) {
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) {
    return {};
  }
  return {.identity = {.present = true,
                       .device = static_cast<std::uint64_t>(status.st_dev),
                       .inode = static_cast<std::uint64_t>(status.st_ino),
                       .mode = static_cast<std::uint32_t>(status.st_mode),
                       .owner = static_cast<std::uint32_t>(status.st_uid),
                       .group = static_cast<std::uint32_t>(status.st_gid),
                       .readable = access(folder.c_str(), R_OK | X_OK) == 0},
          .modified = {status.st_mtim.tv_sec, status.st_mtim.tv_nsec},
          .changed = {status.st_ctim.tv_sec, status.st_ctim.tv_nsec}};
}

void folderwatch::rewatch(bool tellafter, std::chrono::milliseconds wait) {
  const std::uint64_t current = ++generation;
  watchid = -1;
  ++probes;
  jobs.run(
      [this, current, tellafter, folder = folder, fd = inotifyfd, slot = slot]() -> folderfinish {
        if (slot->watchid >= 0) {
          inotify_rm_watch(fd, slot->watchid);
          slot->watchid = -1;
        }
        watchprobe probe;
        if (!folder.empty()) {
          probe.followed = readstatus(folder).identity;
          if (fd >= 0) {
            slot->watchid = inotify_add_watch(fd, folder.c_str(), kWatchMask);
            probe.watchid = slot->watchid;
          }
          probe.polled = probe.watchid < 0 || sharedelsewhere(folder);
        }
        if (probe.polled) {
          probe.status = readstatus(folder);
          timespec now{};
          clock_gettime(CLOCK_REALTIME, &now);
          probe.unsettled = probe.status.identity.present &&
                            withingrain(now.tv_sec, now.tv_nsec, probe.status.modified.seconds,
                                        probe.status.modified.nanoseconds);
        }
        return [this, current, tellafter, probe] { takeprobe(current, probe, tellafter); };
      },
      wait);
}

void folderwatch::takeprobe(std::uint64_t current, const watchprobe& probe, bool tellafter) {
  --probes;
  if (current != generation) {
    return;  // a later set-up follows, which removes this one's watch
  }
  watchid = probe.watchid;
  followed = probe.followed;
  if (!probe.polled) {
    pollclock.stop();
  } else {
    lastseen = probe.status;
    unsettled = probe.unsettled;
    if (!pollclock.isActive()) {
      pollclock.start();
    }
  }
  if (tellafter) {
    tell();
  }
}

void folderwatch::readevents() {
  // Room for a few hundred events at a time; the loop reads until the queue is empty.
  alignas(inotify_event) std::array<char, 16384> buffer;
  bool change = false;
  bool lost = false;
  for (;;) {
    const ssize_t got = read(inotifyfd, buffer.data(), buffer.size());
    if (got <= 0) {
      break;
    }
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof event);
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & IN_Q_OVERFLOW) {
        change = true;
        continue;
      }
      if (watchid >= 0 && event.wd != watchid) {
        // From a folder followed before. While a set-up is under way every event counts: one
        // more listing costs less than a change missed.
        continue;
      }
      if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
        // The path no longer names the watched folder: from now on the path is polled.
        lost = true;
        change = true;
      } else {
        change = true;
      }
    }
  }
  if (lost) {
    rewatch(false);
  }
  if (change) {
    notechange();
  }
}

void folderwatch::poll() {
  if (probes > 0) {
    return;  // the last check has not answered yet
  }
  ++probes;
  jobs.run([this, current = generation, folder = folder]() -> folderfinish {
    const folderstatus status = readstatus(folder);
    return [this, current, status] {
      --probes;
      if (current != generation || (status == lastseen && !unsettled)) {
        return;
      }
      // Watching is tried again whenever the folder changed: it may have come back, or become
      // readable, or a watch may have been freed. The watch comes before the listing.
      rewatch(false);
      emit changed();
    };
  });
}

void folderwatch::checkpath() {
  if (probes > 0) {
    return;
  }
  ++probes;
  jobs.run([this, current = generation, folder = folder]() -> folderfinish {
    const folderidentity identity = readstatus(folder).identity;
    return [this, current, identity] {
      --probes;
      if (current != generation || identity == followed) {
        return;
      }
      rewatch(true);
    };
  });
}

void folderwatch::notechange() {
  quiet.start();
  if (!deadline.isActive()) {
    deadline.start();
  }
}

void folderwatch::tell() {
  quiet.stop();
  deadline.stop();
  emit changed();
}
