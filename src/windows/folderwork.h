#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

// Work that may wait on a disk (a listing, a status, a header read) runs on one worker thread
// shared by the whole program, one job at a time in the order posted, so that a disk or server
// that stops answering stalls that thread and never the window's. The worker is never joined: a
// job stuck in the kernel holds no one back, and the end of the process ends it.

// What a job hands back: run on the thread of the job's receiver, with what the job found.
using folderfinish = std::function<void()>;
// A job: runs on the worker, returns its finish (empty for none).
using folderjob = std::function<folderfinish()>;

struct folderworkgate;
class QWidget;

// The jobs of one receiver, a QObject of the window's thread. A finish runs only while its
// receiver lives, in the order the jobs were posted; when the receiver goes, the finishes not yet
// run are dropped (the jobs under way still run to their end).
class folderwork {
 public:
  explicit folderwork(QObject* receiver);
  ~folderwork();
  folderwork(const folderwork&) = delete;
  folderwork& operator=(const folderwork&) = delete;

  // Posts `job`. When `wait` is above zero and no job has been stuck on the worker for longer
  // than a wait lasts, this waits up to `wait` for the job and, when it ended in time, runs the
  // finishes due up to its own before returning true: a disk that answers gives its answer
  // within the event that asked, as if read in place. Otherwise the finish comes later, from the
  // event loop, and this returns false (at once, or after `wait`).
  bool run(folderjob job, std::chrono::milliseconds wait = std::chrono::milliseconds::zero());

  // For a window not shown yet, which has nothing to answer meanwhile: with the worker idle the
  // job runs on the calling thread, else it is waited for up to a second.
  static constexpr std::chrono::milliseconds kNotShown = std::chrono::milliseconds::max();

  // From inside a job: runs `request` on the receiver's thread and returns once it ran (a
  // message box that asks or tells the user); false, without running it, when the receiver went.
  static bool onwindow(const std::function<void()>& request);

  // True while any job is queued or under way, or a finish waits to be run.
  static bool busy();

 private:
  std::shared_ptr<folderworkgate> gate;
};

// For tests: runs on the worker before each job, to hold it there as a disk that does not answer
// would. Empty for none.
void setfolderworkhook(std::function<void()> hook);

// For tests of what the window shows when the disk answers: how long a shown window waits in
// place for its work (and after how long a job counts as stuck), a twentieth of a second unless
// set. A long wait makes the answer come within the event that asked however loaded the machine.
void setfolderworkwait(std::chrono::milliseconds wait);

// How long work asked for by `control` may hold the window: kNotShown while the control's window
// is not shown, a twentieth of a second once it is (the user sees no pause, and a disk that
// answers later is answered from the event loop).
std::chrono::milliseconds folderwait(const QWidget* control);
