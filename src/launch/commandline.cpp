/*
 * Turns the user's options into a request, and a request into the command for a native start,
 * without starting anything itself. gamerequest and calibrequest fill the same emurequest, which
 * nativecommand flattens into argument words. startreason comes in afterwards, to word the outcome
 * of a start that failed.
 */
#include "launch/commandline.h"

#include <cstring>

#include "common/flags.h"
#include "common/paths.h"
#include "common/systemreason.h"

namespace {

constexpr emuprogram kTovix{"tovix.exe", "Tovix not found"};
constexpr emuprogram kTovrax{"tovrax.exe", "Tovrax not found"};

constexpr int kEurope = 1;
constexpr int kJapan = 2;

}  // namespace

const emuprogram& emuprogramfor(int which) {
  return which != 0 ? kTovrax : kTovix;
}

std::vector<std::string> emuswitches(const launchsettings& options) {
  std::vector<std::string> switches;
  if (isset(options.z80)) {
    switches.emplace_back("-z80");
  }
  if (isset(options.fz80)) {
    switches.emplace_back("-fakedz80");
  }
  if (isset(options.nojoy)) {
    switches.emplace_back("-nojoy");
  }
  if (isset(options.modex)) {
    switches.emplace_back("-modex");
  }
  // Any region value other than 1 or 2 adds no switch, and the two switches never appear together.
  if (options.regiontype == kEurope) {
    switches.emplace_back("-europe");
  } else if (options.regiontype == kJapan) {
    switches.emplace_back("-japan");
  }
  if (isset(options.mute)) {
    switches.emplace_back("-nosound");
  }
  if (isset(options.efrate)) {
    // Pushed as two entries because nativecommand passes each entry on as one argument; joined,
    // they would reach the program as a single word.
    switches.emplace_back("-frame");
    switches.push_back(std::to_string(options.rate));
  }
  return switches;
}

emurequest gamerequest(const std::string& program, const launchsettings& options,
                       const std::string& folder, const std::string& filename) {
  return {program, options.emudir, joinpath(folder, filename), emuswitches(options)};
}

emurequest calibrequest(const std::string& program, const std::string& emudir) {
  return {program, emudir, std::string(), {kCalibSwitch}};
}

emucommand nativecommand(const emurequest& request) {
  emucommand command{request.program, {}, request.emudir, {}};
  // An empty entry would still count as an argument, so the calibration's empty image path is left
  // out altogether.
  if (!request.image.empty()) {
    command.arguments.push_back(request.image);
  }
  command.arguments.insert(command.arguments.end(), request.switches.begin(),
                           request.switches.end());
  return command;
}

std::string startreason(const startoutcome& outcome, const emucommand& command) {
  std::string reason = systemreason(outcome.error);
  if (outcome.failed == startstep::folder) {
    return "cannot change to the emulator folder '" + command.folder + "': " + reason;
  }
  return reason;
}
