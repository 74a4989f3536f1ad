#include "launch/emulator.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <system_error>

#include "common/filelookup.h"
#include "common/paths.h"
#include "common/text.h"
#include "launch/commandline.h"

namespace {

// The child changes to its working folder before it loads the program, so a program path
// relative to the launcher's own folder must be made absolute first.
std::string absolutepath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(tofspath(path), error);
  return error ? path : fromfspath(absolute);
}

// Qt's reason reads "<system call>: <reason>"; the user needs only the reason.
std::string startfailure(const QString& qtreason) {
  std::string reason = qtreason.toStdString();
  const std::size_t colon = reason.find(": ");
  if (colon == std::string::npos || colon == 0) {
    return reason;
  }
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = reason[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
      return reason;
    }
  }
  return reason.substr(colon + 2);
}

// Starts the emulator as a program with its own argument list, never through a shell, in the
// emulator folder, without waiting; the launcher's own current folder stays as it is.
launchresult startdetached(const emucommand& command, const std::string& emudir) {
  QStringList arguments;
  arguments.reserve(static_cast<qsizetype>(command.arguments.size()));
  for (const std::string& word : command.arguments) {
    arguments.push_back(QString::fromStdString(word));
  }
  QProcess process;
  process.setProgram(QString::fromStdString(absolutepath(command.program)));
  process.setArguments(arguments);
  process.setWorkingDirectory(QString::fromStdString(emudir));
  // Qt reports a program that the system refuses to run (no execute permission, not a program)
  // here, before returning.
  if (!process.startDetached()) {
    return {false, "Cannot start '" + command.program + "': " + startfailure(process.errorString()),
            ""};
  }
  return {true, "", ""};
}

}  // namespace

std::string findemu(const std::string& emudir, const std::string& exename) {
  const std::string found = filelookup(joinpath(emudir, exename));
  if (found.empty() || uppercased(found) != uppercased(exename)) {
    return std::string();
  }
  return joinpath(emudir, found);
}

bool emuexists(const std::string& emudir, const std::string& exename) {
  return !findemu(emudir, exename).empty();
}

launchresult startemu(int which, const launchsettings& options, const std::string& folder,
                      const std::string& filename) {
  if (filename.empty()) {
    return {false, "Please select a game", ""};
  }
  const emuprogram& row = emuprogramfor(which);
  const std::string program = findemu(options.emudir, row.exename);
  if (program.empty()) {
    return {false, row.missing, ""};
  }
  return startdetached(gamecommand(program, options, folder, filename), options.emudir);
}

launchresult calibrate(const std::string& emudir) {
  const emuprogram& tovix = emuprogramfor(0);
  const std::string program = findemu(emudir, tovix.exename);
  if (program.empty()) {
    return {false, tovix.missing, ""};
  }
  return startdetached({program, {kCalibSwitch}}, emudir);
}
