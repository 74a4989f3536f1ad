/*
 * Runs a Windows program through Wine after a chain of checks, each of which ends the start with
 * its own message. The order matters: the Wine program and the prefix are settled first, then the
 * names, then the drives read from that prefix. Only when all of them pass is the user told of a
 * new prefix and the process started.
 */
#include "launch/wine/winerun.h"

#include "common/paths.h"
#include "launch/process/detachedstart.h"
#include "launch/wine/wine.h"
#include "launch/wine/winefind.h"
#include "launch/wine/winenames.h"
#include "launch/wine/wineprefix.h"

namespace {

// The first of the request's paths that no drive holds, as Wine would look it up (real folders),
// or empty text.
std::string offdrive(const emurequest& request, const std::vector<winedrive>& drives) {
  // A folder that cannot be resolved is tested under the name it was given, so that the message
  // can still show it.
  const std::string folder = realpathof(request.emudir);
  for (const std::string& path :
       {folder.empty() ? request.emudir : folder, realfolderpath(request.program), request.image}) {
    // An empty path, as when no image was chosen, needs no drive.
    if (!path.empty() && !ondrive(path, drives)) {
      return path;
    }
  }
  return std::string();
}

}  // namespace

launchresult startwine(emurequest request, std::uint16_t machine, const launchnotice& notice) {
  const winefound wine = findwine(request.program);
  if (!wine.message.empty()) {
    return {false, wine.message};
  }
  if (std::string message = wine32message(wine.program, machine, request.program);
      !message.empty()) {
    return {false, message};
  }
  const std::string prefix = wineprefix();
  if (std::string message = wineprefixmessage(prefix); !message.empty()) {
    return {false, message};
  }
  if (std::string message = wineprefixarchmessage(prefix, machine, request.program);
      !message.empty()) {
    return {false, message};
  }
  if (std::string message = winefoldermessage(request.emudir, request.program); !message.empty()) {
    return {false, message};
  }
  if (!request.image.empty()) {
    // Stored back into the request, so that the name check, the drive check and the command all
    // use the same path.
    request.image = realfolderpath(request.image);
    if (std::string message = winenamemessage(request.image, request.program); !message.empty()) {
      return {false, message};
    }
  }
  const std::vector<winedrive> drives = readwinedrives(prefix);
  // Has to come before the command is built, since windowspath returns a path that no drive holds
  // unchanged, still in its Unix form.
  if (const std::string path = offdrive(request, drives); !path.empty()) {
    return {false, winedrivemessage(prefix, path)};
  }
  if (wineprefixmissing(prefix) && notice) {
    notice(wineprefixnotice(prefix));
  }

  const emucommand command = winecommand(request, wine.program, drives);
  const startoutcome outcome = startdetached(command);
  if (outcome.failed != startstep::none) {
    return {false, "Cannot start '" + request.program + "' with Wine ('" + wine.program +
                       "'): " + startreason(outcome, command)};
  }
  return {true, "", outcome.pid, "", outcome.child, request.program};
}
