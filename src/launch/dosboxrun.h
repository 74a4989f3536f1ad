#pragma once

#include <string>

#include "launch/commandline.h"
#include "launch/emulator.h"

// Each DOSBox run gets a private folder of its own, "dosbox-XXXXXX" in `dosrunsfolder()`: our
// configuration file and, when the image's name is not a DOS name, the folder mounted as D:
// holding the image's 8.3 alias and its save name, both symbolic links into the image's folder.
// The run's folder carries a lock file whose lock DOSBox inherits at its start and holds until it
// ends (with its descriptor), so a folder whose lock is free belongs to a run that has ended.

// Where the runs' folders live: "$XDG_RUNTIME_DIR/tovix-loader" when that variable names an
// absolute folder, else "$XDG_CACHE_HOME/tovix-loader", else "$HOME/.cache/tovix-loader".
std::string dosrunsfolder();

// Removes the folders of runs whose DOSBox has ended, and of runs whose start never completed,
// never following their links. Runs at the launcher's start and before each DOSBox start.
void cleandosruns();

// Starts the DOS program of `request` in DOSBox (found on PATH), detached, after cleaning ended
// runs. The emulator folder is C:; a game's image is D:\NAME.EXT in its own folder when its name
// is a DOS name and that folder can be mounted, else the alias in the run's folder. Messages
// (nothing is started): "Cannot start '<program>': it is a DOS program, and DOSBox, which runs DOS
// programs, was not found on PATH. On Debian, install it with \"sudo apt install dosbox\".";
// "Cannot start '<program>': DOSBox cannot mount the folder '<folder>'. A folder that DOSBox
// mounts needs a path of at most 238 bytes, without double quotes or line breaks.";
// "Cannot start '<program>': cannot prepare its DOSBox folder in '<runs folder>': <reason>";
// "Cannot start '<program>' in DOSBox ('<dosbox>'): <reason>".
launchresult startdosbox(const emurequest& request);
