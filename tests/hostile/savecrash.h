#pragma once

#include "settings/launchsettings.h"

// The two records that the settings writer of the crash test saves by turns.
namespace savecrash {

inline launchsettings firstrecord() {
  return {.emudir = "/opt/emulators/tovix",
          .warnmissing = kTrue,
          .gamesdir = "/srv/games/mega drive",
          .efrate = 1,
          .rate = 25,
          .mute = 0,
          .regiontype = 2,
          .z80 = 1};
}

inline launchsettings secondrecord() {
  return {.emudir = "/home/player/emulator folder with a longer name",
          .warnmissing = kFalse,
          .gamesdir = "/g",
          .efrate = 0,
          .rate = 50,
          .mute = 1,
          .regiontype = 0,
          .nojoy = 2};
}

}  // namespace savecrash
