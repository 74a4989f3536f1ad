#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <string>
#include <vector>

// The real launcher run as a process where no display is to be had: DISPLAY is `display`, or
// unset for nullptr, and nothing names another window system; with `addressspace` bytes at most
// of address space (ulimit -v) when that is not 0.
struct launcherrun {
  bool finished = false;  // false: still running after 20 s, and killed
  int status = -1;        // its exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

inline launcherrun runlauncher(const std::vector<const char*>& arguments, const char* display,
                               rlim_t addressspace = 0) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
    environment.remove(QString::fromLatin1(name));
  }
  if (display != nullptr) {
    environment.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(display));
  }
  QStringList words;
  for (const char* argument : arguments) {
    words << QString::fromUtf8(argument);
  }
  QProcess launcher;
  launcher.setProcessEnvironment(environment);
  if (addressspace != 0) {
    // setrlimit alone, between fork and exec: it is async-signal-safe.
    launcher.setChildProcessModifier([addressspace] {
      const rlimit limit{addressspace, addressspace};
      setrlimit(RLIMIT_AS, &limit);
    });
  }
  launcher.start(QStringLiteral(LAUNCHER_PATH), words);
  launcherrun run;
  run.finished = launcher.waitForFinished(20000);
  if (run.finished && launcher.exitStatus() == QProcess::NormalExit) {
    run.status = launcher.exitCode();
  }
  run.out = launcher.readAllStandardOutput().toStdString();
  run.err = launcher.readAllStandardError().toStdString();
  return run;
}
