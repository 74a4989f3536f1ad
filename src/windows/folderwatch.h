#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "windows/folderwork.h"

class QSocketNotifier;

// Tells when the entries of a followed folder may have changed. The kernel's inotify reports
// changes as they happen; a burst of them is told once, after a quarter second without changes
// and at the latest a second after the first. Where inotify cannot watch the folder (the watch
// or instance limit is reached, the folder is missing or unreadable, or it was moved or removed
// while watched) the folder is polled once a second instead, by its status alone, until a watch
// can be set again. A folder on a network file system is polled as well as watched, since
// changes made there by other machines reach no watch. A watch follows a folder, not its path:
// twice a second the path is checked to still name the folder followed, and when it names another
// (a link re-pointed, a parent renamed, a file system mounted over it or unmounted) that one is
// followed from then on and the change told at once. The same check sees the folder's own
// permissions change (whether it can be listed), within the same half second. Every call that
// reaches the folder (its status, setting the watch) runs as folder work (windows/folderwork.h):
// while one has not answered, the checks that would follow it are left out, so a folder that
// stops answering costs one waiting call and nothing piles up.
class folderwatch : public QObject {
  Q_OBJECT

 public:
  explicit folderwatch(QObject* parent = nullptr);
  ~folderwatch() override;

  // Follows `folder` from now on, forgetting the one followed before; empty text follows none.
  // The watch is set before any folder work posted after this call runs, so a listing posted
  // after it misses no change. `wait` as for folderwork::run.
  void follow(const std::string& folder,
              std::chrono::milliseconds wait = std::chrono::milliseconds::zero());

  // True while the folder is polled.
  bool polling() const { return pollclock.isActive(); }

 signals:
  void changed();

 private:
  // Which folder the path names (none, or a device and inode) and whether this user may list it:
  // its permissions, owner and group, and the answer of access(), which ACLs change too.
  struct folderidentity {
    bool present = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    bool readable = false;
    bool operator==(const folderidentity&) const = default;
  };
  // A time stamp as the system gives it: any time it holds compares, none is scaled.
  struct stamp {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const stamp&) const = default;
  };
  // What a poll compares: a change of the folder's entries, its permissions or its very
  // presence changes one of these.
  struct folderstatus {
    folderidentity identity;
    stamp modified;
    stamp changed;
    bool operator==(const folderstatus&) const = default;
  };

  // What a set-up of the watch found, on the worker.
  struct watchprobe {
    folderidentity followed;
    int watchid = -1;
    bool polled = false;
    folderstatus status;
    bool unsettled = false;
  };
  // The watch the inotify instance holds for this folderwatch: set and removed by folder work
  // alone, which runs in order, so it is always the instance's own.
  struct watchslot {
    int watchid = -1;
  };

  static folderstatus readstatus(const std::string& folder);
  // Tells a change when the path no longer names the folder followed, or its permissions changed.
  void checkpath();
  // Sets the watch again (or starts polling when inotify cannot watch the folder); `tellafter`
  // tells a change once it is set.
  void rewatch(bool tellafter, std::chrono::milliseconds wait = std::chrono::milliseconds::zero());
  void takeprobe(std::uint64_t generation, const watchprobe& probe, bool tellafter);
  void readevents();
  void poll();
  void notechange();
  void tell();

  std::string folder;
  int inotifyfd = -1;
  // The watch last set, as far as the window knows; -1 also while a set-up is under way.
  int watchid = -1;
  std::shared_ptr<watchslot> slot = std::make_shared<watchslot>();
  std::unique_ptr<QSocketNotifier> notifier;
  QTimer quiet;
  QTimer deadline;
  QTimer pollclock;
  QTimer pathclock;
  folderstatus lastseen;
  // What the path named when the watch was last set, read before setting it: a folder put in its
  // place after the read is seen by the next check.
  folderidentity followed;
  // The folder changed so lately that a later change could carry the same time stamp: the next
  // poll reports a change whatever the status says.
  bool unsettled = false;
  // Counts the set-ups of the watch: an answer to a check posted before the latest is dropped.
  std::uint64_t generation = 0;
  // Checks and set-ups posted and not answered yet.
  int probes = 0;
  folderwork jobs{this};
};
