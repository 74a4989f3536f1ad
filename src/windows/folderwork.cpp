#include "windows/folderwork.h"

#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

// The receiver's side: while `receiver` is set, finishes and requests may be posted to it.
struct folderworkgate {
  std::mutex mutex;
  std::condition_variable changed;
  QObject* receiver = nullptr;
};

namespace {

constexpr std::chrono::milliseconds kShownWait{50};

struct folderticket {
  std::shared_ptr<folderworkgate> gate;
  folderjob job;
  // Set by the worker under the gate's lock once the job ended.
  folderfinish finish;
  bool done = false;
  // The receiver's thread waits for the job in place: the worker hands it the finish and any
  // request instead of posting them.
  bool waited = false;
  std::function<void()> request;
  bool requestdone = false;
};

// Jobs queued or under way, and finishes not yet run: while any is, a new job's finish cannot
// be run in place without overtaking one posted before it.
std::atomic<int> outstanding{0};

// Counts one outstanding job down when it goes, whether its finish ran or was dropped with a
// receiver that went.
struct countdown {
  countdown() = default;
  countdown(const countdown&) = delete;
  countdown& operator=(const countdown&) = delete;
  ~countdown() { outstanding.fetch_sub(1); }
};

thread_local folderticket* current = nullptr;

struct workqueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::shared_ptr<folderticket>> tickets;
  bool started = false;
  std::function<void()> hook;
};

// Never destroyed: the worker may still use it while the process ends.
workqueue& queue() {
  static auto* shared = new workqueue();
  return *shared;
}

void deliver(const std::shared_ptr<folderticket>& ticket, folderfinish finish) {
  folderworkgate& gate = *ticket->gate;
  const std::lock_guard lock(gate.mutex);
  ticket->finish = std::move(finish);
  ticket->done = true;
  if (ticket->waited) {
    gate.changed.notify_all();
    return;
  }
  auto count = std::make_shared<countdown>();
  if (gate.receiver == nullptr || !ticket->finish) {
    return;
  }
  QMetaObject::invokeMethod(
      gate.receiver,
      [ticket, count]() mutable {
        count.reset();
        const folderfinish finish = std::move(ticket->finish);
        finish();
      },
      Qt::QueuedConnection);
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
  auto ticket = std::make_shared<folderticket>();
  ticket->gate = gate;
  ticket->job = std::move(job);
  const bool inplace = wait > std::chrono::milliseconds::zero() && outstanding.load() == 0;
  ticket->waited = inplace;
  outstanding.fetch_add(1);
  enqueue(ticket);
  if (!inplace) {
    return false;
  }
  using clock = std::chrono::steady_clock;
  const auto limit = [wait] {
    return wait == kForever ? clock::time_point::max() : clock::now() + wait;
  };
  clock::time_point deadline = limit();
  std::unique_lock lock(gate->mutex);
  for (;;) {
    const auto answered = [&ticket] { return ticket->done || ticket->request; };
    if (deadline == clock::time_point::max()) {
      gate->changed.wait(lock, answered);
    } else if (!gate->changed.wait_until(lock, deadline, answered)) {
      // Too slow: the worker posts the finish once the job ends.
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
    const folderfinish finish = std::move(ticket->finish);
    lock.unlock();
    outstanding.fetch_sub(1);
    if (finish) {
      finish();
    }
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

std::chrono::milliseconds folderwait(const QWidget* control) {
  return control != nullptr && control->window()->isVisible() ? kShownWait : folderwork::kForever;
}

void setfolderworkhook(std::function<void()> hook) {
  workqueue& shared = queue();
  const std::lock_guard lock(shared.mutex);
  shared.hook = std::move(hook);
}
