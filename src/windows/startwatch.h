#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

#include "launch/launchresult.h"

// Follows a program just started until it has shown a window or ended, `limit` at most. The
// started process leads a session of its own: on X11 a shown top-level window whose _NET_WM_PID
// is a process of that session counts (the started process, its children, and the programs Wine
// starts, which init adopts but which stay in the session); elsewhere, where windows cannot be
// told apart, `fallback` after the start. It has ended once every process of the session has.
// It only polls, a few times a second, so the window it serves keeps answering meanwhile.
class startwatch : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kLimit{60000};
  static constexpr std::chrono::milliseconds kFallback{3000};

  explicit startwatch(QObject* parent = nullptr, std::chrono::milliseconds limit = kLimit,
                      std::chrono::milliseconds fallback = kFallback);

  // Follows the start `result` (one that went ahead), in place of any former one.
  void follow(const launchresult& result);
  // Follows the process `pid`, which another reaps: its end is seen, not how it ended.
  void follow(int pid);
  // True while a start is followed.
  bool underway() const { return pid != 0; }

 signals:
  // The followed start has shown a window, ended or run out of time.
  void settled();
  // The followed start ended with a failure before it showed a window: the message's text
  // (endedmessage), sent straight after settled.
  void failed(const QString& text);

 private:
  void poll();
  void settle(const std::string& failure = std::string());

  QTimer timer;
  QElapsedTimer since;
  std::chrono::milliseconds limit;
  std::chrono::milliseconds fallback;
  int pid = 0;
  std::shared_ptr<const childrecord> child;
  std::string program;
};
