#include "launch/commandline.h"

#include "common/flags.h"
#include "common/paths.h"

namespace {

constexpr emuprogram kTovix{"tovix.exe", "tovix", "Tovix not found"};
constexpr emuprogram kTovrax{"tovrax.exe", "tovrax", "Tovrax not found"};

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
  if (options.regiontype == kEurope) {
    switches.emplace_back("-europe");
  } else if (options.regiontype == kJapan) {
    switches.emplace_back("-japan");
  }
  if (isset(options.mute)) {
    switches.emplace_back("-nosound");
  }
  if (isset(options.efrate)) {
    switches.emplace_back("-frame");
    switches.push_back(std::to_string(options.rate));
  }
  return switches;
}

emucommand gamecommand(const std::string& program, const launchsettings& options,
                       const std::string& folder, const std::string& filename) {
  emucommand command{program, {joinpath(folder, filename)}};
  for (std::string& word : emuswitches(options)) {
    command.arguments.push_back(std::move(word));
  }
  return command;
}

std::string gamecommandline(int which, const launchsettings& options, const std::string& folder,
                            const std::string& filename) {
  std::string line = joinpath(options.emudir, emuprogramfor(which).prefix);
  line += ' ';
  line += joinpath(folder, filename);
  for (const std::string& word : emuswitches(options)) {
    line += ' ';
    line += word;
  }
  return line;
}

std::string calibcommandline(const std::string& emudir) {
  return joinpath(emudir, emuprogramfor(0).prefix) + ' ' + kCalibSwitch;
}
