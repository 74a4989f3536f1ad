#pragma once

#include <cstdint>
#include <string>

#include "common/flags.h"

// The settings record: the two folders and the emulator options, as the settings file holds
// them and as the emulator launch reads them. Check states are 0 clear, 1 ticked, 2 grey.
struct launchsettings {
  std::string emudir;           // "tovixdir": folder of the emulator programs
  flag warnmissing = kFalse;    // "warntovix": warn at start when the emulator is missing
  std::string gamesdir;         // "tovgames": folder shown in the game list
  std::int16_t efrate = 0;      // "efrate": "Enable Frame Rate"
  std::int16_t rate = 0;        // "rate": frame rate, 0 to 50
  std::int16_t mute = 0;        // "mute": "Mute"
  std::int16_t regiontype = 0;  // "type": 0 USA, 1 Europe, 2 Japan
  std::int16_t z80 = 0;         // "z80": "Z80"
  std::int16_t fz80 = 0;        // "fz80": "Faked Z80"
  std::int16_t modex = 0;       // "modex": "ModeX"
  std::int16_t nojoy = 0;       // "nojoy": "No Joy"

  bool operator==(const launchsettings&) const = default;
};
