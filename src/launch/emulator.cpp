#include "launch/emulator.h"

#include "common/filelookup.h"
#include "common/paths.h"
#include "common/text.h"
#include "launch/commandline.h"
#include "launch/detachedstart.h"
#include "launch/dosboxrun.h"
#include "launch/programkind.h"
#include "launch/wine.h"

namespace {

launchresult startcommand(const emucommand& command, const std::string& emulator) {
  const std::string failure = startdetached(command);
  if (!failure.empty()) {
    if (command.program != emulator) {
      return {false,
              "Cannot start '" + emulator + "' with Wine ('" + command.program + "'): " + failure};
    }
    return {false, "Cannot start '" + emulator + "': " + failure};
  }
  return {true, ""};
}

// A Windows program: the Wine to run it, a 32-bit side when it needs one, and folder and image
// names that reach it whole, else the reason as a message; then Wine runs it on the image's
// Windows path.
launchresult startthroughwine(emurequest request, const programtype& type) {
  const winefound wine = findwine(request.program);
  if (!wine.message.empty()) {
    return {false, wine.message};
  }
  if (std::string message = wine32message(wine.program, type.machine, request.program);
      !message.empty()) {
    return {false, message};
  }
  if (std::string message = winefoldermessage(request.emudir, request.program); !message.empty()) {
    return {false, message};
  }
  if (!request.image.empty()) {
    request.image = realfolderpath(request.image);
    if (std::string message = winenamemessage(request.image, request.program); !message.empty()) {
      return {false, message};
    }
  }
  return startcommand(winecommand(request, wine.program, readwinedrives(wineprefix())),
                      request.program);
}

// Runs the request the way its program needs; every way ends in one detached start.
launchresult startrequest(const emurequest& request) {
  const programtype type = classifyprogram(request.program);
  switch (type.kind) {
    case programkind::windows:
      return startthroughwine(request, type);
    case programkind::dos:
      return startdosbox(request);
    default:
      return startcommand(nativecommand(request), request.program);
  }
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
