#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

// Follows a program just started until it has shown a window or ended, `limit` at most: on X11 a
// shown top-level window whose _NET_WM_PID is the started process or one of its descendants
// counts; elsewhere, where windows cannot be told apart, `fallback` after the start. It only
// polls, a few times a second, so the window it serves keeps answering meanwhile.
class startwatch : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kLimit{60000};
  static constexpr std::chrono::milliseconds kFallback{3000};

  explicit startwatch(QObject* parent = nullptr, std::chrono::milliseconds limit = kLimit,
                      std::chrono::milliseconds fallback = kFallback);

  // Follows the started process `pid`, in place of any former one.
  void follow(int pid);
  // True while a start is followed.
  bool underway() const { return pid != 0; }

 signals:
  // The followed start has shown a window, ended or run out of time.
  void settled();

 private:
  void poll();
  void settle();

  QTimer timer;
  QElapsedTimer since;
  std::chrono::milliseconds limit;
  std::chrono::milliseconds fallback;
  int pid = 0;
};
