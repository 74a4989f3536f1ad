#pragma once

#include <string>

#include "settings/launchsettings.h"
#include "settings/settingsfile.h"

// The record the launcher reads from `file`, whether or not the file could be read.
inline launchsettings readsettings(const std::string& file, const std::string& programdir) {
  return readsettingsfile(file, programdir).record;
}
