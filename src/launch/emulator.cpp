/*
 * Turns a chosen emulator and game, or a calibration, into a started program. Both ways in make
 * the emulator folder absolute, find the program there through findemu, build a request and hand
 * it to startrequest, which picks Wine, DOSBox or a native start by the program's kind. Failures
 * come back as a launchresult holding false and a message.
 */
#include "launch/emulator.h"

#include "common/filelookup.h"
#include "common/paths.h"
#include "common/text.h"
#include "launch/dosbox/dosboxrun.h"
#include "launch/native/nativerun.h"
#include "launch/programkind.h"
#include "launch/wine/winerun.h"

namespace {

// Runs the request the way its program needs.
launchresult startrequest(const emurequest& request, const launchnotice& notice) {
  const programtype type = classifyprogram(request.program);
  switch (type.kind) {
    case programkind::windows:
      return startwine(request, type.machine, notice);
    case programkind::dos:
      return startdosbox(request);
    case programkind::unrunnable:
      return {false, "'" + request.program + "' is not a program that DOS or Windows can run"};
    // Any kind not named above starts natively; only the Wine start receives the notice.
    default:
      return startnative(request);
  }
}

}  // namespace

std::string findemu(const std::string& emudir, const std::string& exename) {
  const std::string found = filelookup(joinpath(emudir, exename));
  // Letter case alone may differ: "Tovix.exe" found for "TOVIX.EXE" passes, and the returned path
  // keeps the found spelling.
  if (found.empty() || uppercased(found) != uppercased(exename)) {
    return std::string();
  }
  return joinpath(emudir, found);
}

bool emuexists(const std::string& emudir, const std::string& exename) {
  return !findemu(emudir, exename).empty();
}

launchresult startemu(int which, const launchsettings& options, const std::string& folder,
                      const std::string& filename, const launchnotice& notice) {
  if (filename.empty()) {
    return {false, "Please select a game"};
  }
  const emuprogram& row = emuprogramfor(which);
  launchsettings absolute = options;
  // Made absolute before the lookup, so the program's path and the request's settings name the
  // same folder.
  absolute.emudir = absolutepath(options.emudir);
  const std::string program = findemu(absolute.emudir, row.exename);
  if (program.empty()) {
    return {false, row.missing};
  }
  return startrequest(gamerequest(program, absolute, absolutepath(folder), filename), notice);
}

launchresult calibrate(const std::string& emudir, const launchnotice& notice) {
  const emuprogram& tovix = emuprogramfor(0);
  const std::string absolute = absolutepath(emudir);
  const std::string program = findemu(absolute, tovix.exename);
  if (program.empty()) {
    return {false, tovix.missing};
  }
  return startrequest(calibrequest(program, absolute), notice);
}
