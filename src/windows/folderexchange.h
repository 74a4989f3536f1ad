#pragma once

#include <functional>
#include <string>

class QWidget;

// The main window's side of a folder exchange: what its two folder boxes hold, and how it takes
// a folder back.
struct folderboxes {
  std::string gamesloc;  // txtgamesloc's text
  std::string tovloc;    // txttovloc's text
  // Index 0: txtgamesloc's text and the game list's folder become the folder.
  std::function<void(const std::string& folder)> setgamesfolder;
  // Index 1: emudir and txttovloc's text become the folder.
  std::function<void(const std::string& folder)> setemufolder;
};

// The reaction to cmdloc(index): index 0 exchanges the games folder, 1 the emulator folder.
// `pickdir` starts as that box's text, the folder picker is shown modally, and whatever it left
// in `pickdir` (the old text after "Cancel") is handed back. A new emulator folder without
// "tovix.exe" is kept and reported with a message box over `parent`. Other indexes do nothing.
void exchangefolder(int index, const folderboxes& boxes, QWidget* parent);
