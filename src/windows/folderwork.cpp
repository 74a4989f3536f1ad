#include "windows/folderwork.h"

#include <QCoreApplication>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

// The receiver's side: while `receiver` is set, its finishes run and requests reach it.
struct folderworkgate {
  std::mutex mutex;
  std::condition_variable changed;
  QObject* receiver = nullptr;
};

namespace {

// How long a shown window waits in place for its work (setfolderworkwait).
std::atomic<std::int64_t> shownwaitms{50};

std::chrono::milliseconds shownwait() {
  return std::chrono::milliseconds(shownwaitms.load());
}
// A window not shown yet waits this long at most for work queued behind other work: a job under
// way may be asking the window something, which a wait without end would never let it answer.
constexpr std::chrono::milliseconds kHiddenWait{1000};

struct folderticket {
  std::shared_ptr<folderworkgate> gate;
  folderjob job;
  folderfinish finish;
  // Set under the gate's lock: the job ended; the receiver's thread waits for it in place and
  // takes its requests (and the worker hands them to it rather than posting them).
  bool done = false;
  bool waited = false;
  std::function<void()> request;
  bool requestdone = false;
};

// Jobs queued or under way, and finishes not yet run.
std::atomic<int> outstanding{0};
// When the job under way began (steady clock, nanoseconds), 0 while none is.
std::atomic<std::int64_t> runningsince{0};

thread_local folderticket* current = nullptr;

std::int64_t nowns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct workqueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::shared_ptr<folderticket>> tickets;
  // Ended jobs whose finishes wait to be run, in the order the jobs were posted: run by the
  // window's thread alone, from the event loop or from a wait in place.
  std::deque<std::shared_ptr<folderticket>> finished;
  bool started = false;
  std::function<void()> hook;
};

// Never destroyed: the worker may still use it while the process ends.
workqueue& queue() {
  static auto* shared = new workqueue();
  return *shared;
}

// Runs the finishes of the jobs ended so far, in order; those of receivers gone are dropped.
void runfinished() {
  workqueue& shared = queue();
  for (;;) {
    std::shared_ptr<folderticket> ticket;
    {
      const std::lock_guard lock(shared.mutex);
      if (shared.finished.empty()) {
        return;
      }
      ticket = std::move(shared.finished.front());
      shared.finished.pop_front();
    }
    outstanding.fetch_sub(1);
    folderfinish finish;
    {
      const std::lock_guard lock(ticket->gate->mutex);
      if (ticket->gate->receiver != nullptr) {
        finish = std::move(ticket->finish);
      }
    }
    if (finish) {
      finish();
    }
  }
}

void deliver(const std::shared_ptr<folderticket>& ticket, folderfinish finish) {
  workqueue& shared = queue();
  folderworkgate& gate = *ticket->gate;
  const std::lock_guard lock(gate.mutex);
  ticket->finish = std::move(finish);
  ticket->done = true;
  if (gate.receiver == nullptr) {
    outstanding.fetch_sub(1);
    return;
  }
  {
    const std::lock_guard queued(shared.mutex);
    shared.finished.push_back(ticket);
  }
  gate.changed.notify_all();
  // The application outlives every receiver, so the call is never dropped with one.
  QObject* const target =
      QCoreApplication::instance() != nullptr ? QCoreApplication::instance() : gate.receiver;
  QMetaObject::invokeMethod(target, &runfinished, Qt::QueuedConnection);
}

void work() {
  workqueue& shared = queue();
  for (;;) {
    std::shared_ptr<folderticket> ticket;
    std::function<void()> hook;
    {
      std::unique_lock lock(shared.mutex);
      shared.ready.wait(lock, [&shared] { return !shared.tickets.empty(); });
      ticket = std::move(shared.tickets.front());
      shared.tickets.pop_front();
      hook = shared.hook;
    }
    runningsince.store(nowns());
    if (hook) {
      hook();
    }
    folderfinish finish;
    current = ticket.get();
    try {
      finish = ticket->job();
    } catch (...) {
      // A job that could not finish (out of memory) reports nothing; the next one still runs.
      finish = nullptr;
    }
    current = nullptr;
    ticket->job = nullptr;
    runningsince.store(0);
    deliver(ticket, std::move(finish));
  }
}

void enqueue(std::shared_ptr<folderticket> ticket) {
  workqueue& shared = queue();
  {
    const std::lock_guard lock(shared.mutex);
    shared.tickets.push_back(std::move(ticket));
    if (!shared.started) {
      shared.started = true;
      std::thread(work).detach();
    }
  }
  shared.ready.notify_one();
}

// A job has been under way for longer than a wait in place would last: the disk does not
// answer, and no one waits for it.
bool stalled() {
  const std::int64_t since = runningsince.load();
  return since != 0 &&
         nowns() - since >
             std::chrono::duration_cast<std::chrono::nanoseconds>(shownwait()).count();
}

}  // namespace

folderwork::folderwork(QObject* receiver) : gate(std::make_shared<folderworkgate>()) {
  gate->receiver = receiver;
}

folderwork::~folderwork() {
  const std::lock_guard lock(gate->mutex);
  gate->receiver = nullptr;
  gate->changed.notify_all();
}

bool folderwork::run(folderjob job, std::chrono::milliseconds wait) {
  if (wait == kNotShown && outstanding.load() == 0) {
    // Nothing to answer and nothing before it: the job runs here, as the worker would run it.
    folderfinish finish;
    try {
      finish = job();
    } catch (...) {
      finish = nullptr;
    }
    if (finish) {
      finish();
    }
    return true;
  }
  auto ticket = std::make_shared<folderticket>();
  ticket->gate = gate;
  ticket->job = std::move(job);
  const bool inplace = wait > std::chrono::milliseconds::zero() && !stalled();
  ticket->waited = inplace;
  outstanding.fetch_add(1);
  enqueue(ticket);
  if (!inplace) {
    return false;
  }
  using clock = std::chrono::steady_clock;
  const auto limit = [wait] { return clock::now() + (wait == kNotShown ? kHiddenWait : wait); };
  clock::time_point deadline = limit();
  std::unique_lock lock(gate->mutex);
  for (;;) {
    const auto answered = [&ticket] { return ticket->done || ticket->request; };
    if (!gate->changed.wait_until(lock, deadline, answered)) {
      // Too slow: the finish runs from the event loop once the job ends.
      ticket->waited = false;
      return false;
    }
    if (ticket->request) {
      const std::function<void()> request = std::move(ticket->request);
      ticket->request = nullptr;
      lock.unlock();
      request();
      lock.lock();
      ticket->requestdone = true;
      gate->changed.notify_all();
      // The user's time in a message box is not the disk's.
      deadline = limit();
      continue;
    }
    ticket->waited = false;
    lock.unlock();
    // This job's finish, after those of the jobs posted before it.
    runfinished();
    return true;
  }
}

bool folderwork::onwindow(const std::function<void()>& request) {
  folderticket* const ticket = current;
  if (ticket == nullptr) {
    request();
    return true;
  }
  folderworkgate& gate = *ticket->gate;
  std::unique_lock lock(gate.mutex);
  ticket->requestdone = false;
  if (ticket->waited) {
    ticket->request = request;
    gate.changed.notify_all();
  } else {
    if (gate.receiver == nullptr) {
      return false;
    }
    std::shared_ptr<folderworkgate> held = ticket->gate;
    QMetaObject::invokeMethod(
        gate.receiver,
        [held, ticket, request] {
          request();
          const std::lock_guard done(held->mutex);
          ticket->requestdone = true;
          held->changed.notify_all();
        },
        Qt::QueuedConnection);
  }
  gate.changed.wait(lock, [&] { return ticket->requestdone || gate.receiver == nullptr; });
  return ticket->requestdone;
}

bool folderwork::busy() {
  return outstanding.load() != 0;
}

void setfolderworkhook(std::function<void()> hook) {
  workqueue& shared = queue();
  const std::lock_guard lock(shared.mutex);
  shared.hook = std::move(hook);
}

std::chrono::milliseconds folderwait(const QWidget* control) {
  return control != nullptr && control->window()->isVisible() ? shownwait() : folderwork::kNotShown;
}

void setfolderworkwait(std::chrono::milliseconds wait) {
  shownwaitms.store(wait.count());
}
