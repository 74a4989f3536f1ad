#pragma once

#include <string>

// The name of the save file that the emulator keeps beside the image `filename`: the name without
// its last three characters (two when the extension text is ".MD", so the dot stays), then "sav",
// upper-cased. "Racer.bin" gives "RACER.SAV", "game.md" gives "GAME.SAV".
std::string savename(const std::string& filename);
