/*
 * Runs one folder exchange: the shared `pickdir` carries the box's folder into the modal picker
 * and its answer back to the caller's setters.
 */
#include "windows/folderexchange.h"

#include "common/sharedvars.h"
#include "launch/commandline.h"
#include "launch/emulator.h"
#include "windows/frmpick.h"
#include "windows/messagebox.h"

void exchangefolder(int index, const folderboxes& boxes, QWidget* parent) {
  if (index != 0 && index != 1) {
    return;
  }
  pickdir = index == 0 ? boxes.gamesloc : boxes.tovloc;
  {
    // Without a parent the picker keeps its own task bar entry.
    frmpick picker;
    // Blocks until the picker closes, so `pickdir` is final below.
    picker.exec();
  }
  if (index == 0) {
    boxes.setgamesfolder(pickdir);
    return;
  }
  boxes.setemufolder(pickdir);
  if (!emuexists(pickdir, emuprogramfor(0).exename)) {
    showmessage(parent, QStringLiteral("Waring: Tovix not found"));
  }
}
