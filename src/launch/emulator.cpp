#include "launch/emulator.h"

#include "common/filelookup.h"
#include "common/paths.h"
#include "common/text.h"
#include "launch/commandline.h"
#include "launch/detachedstart.h"

namespace {

// Runs the request the way its program needs; every way ends in one detached start.
launchresult startrequest(const emurequest& request) {
  const emucommand command = nativecommand(request);
  const std::string failure = startdetached(command);
  if (!failure.empty()) {
    return {false, "Cannot start '" + request.program + "': " + failure};
  }
  return {true, ""};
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
    return {false, "Please select a game"};
  }
  const emuprogram& row = emuprogramfor(which);
  const std::string program = findemu(options.emudir, row.exename);
  if (program.empty()) {
    return {false, row.missing};
  }
  return startrequest(gamerequest(program, options, folder, filename));
}

launchresult calibrate(const std::string& emudir) {
  const emuprogram& tovix = emuprogramfor(0);
  const std::string program = findemu(emudir, tovix.exename);
  if (program.empty()) {
    return {false, tovix.missing};
  }
  return startrequest(calibrequest(program, emudir));
}
