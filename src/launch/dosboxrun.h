#pragma once

#include <string>

#include "launch/commandline.h"
#include "launch/emulator.h"

// DOSBox runs keep what they need in `dosrunsfolder()`: our configuration file "tovix.conf",
// shared by every run, and for a run whose image name is not a DOS name a folder of its own,
// "dosbox-XXXXXX", mounted as D:, holding the image's 8.3 alias and the alias's save name, both
// symbolic links into the image's folder. DOSBox inherits a lock on that folder at its start and
// holds it until it ends, so a run's folder whose lock is free belongs to a run that has ended.
// A watcher removes the run's folder once its DOSBox has ended; the cleaning takes what it left
// (files the emulator wrote beside the links, or a watcher that was killed).

// Where the runs' folders live: "$XDG_RUNTIME_DIR/tovix-loader" when that variable names an
// existing absolute folder, else "$XDG_CACHE_HOME/tovix-loader" (likewise), else
// "$HOME/.cache/tovix-loader".
std::string dosrunsfolder();

// Removes the folders of runs whose DOSBox has ended (or never started), never following their
// links. Runs at the launcher's start and before each DOSBox start.
void cleandosruns();

// Starts the DOS program of `request` in DOSBox (found on PATH), detached, after cleaning ended
// runs. The emulator folder is C:; a game's image is D:\NAME.EXT in its own folder when its name
// is a DOS name and that folder can be mounted, else the alias in the run's own folder. Messages
// (nothing is started): "'<program>' is a DOS program, and DOSBox, which runs DOS programs, was not
// found. On Debian, install it with: sudo apt install dosbox" (when PATH holds no "dosbox");
// "Cannot start '<program>': DOSBox cannot mount the folder '<folder>'. A folder that DOSBox
// mounts needs a path of at most 238 bytes, without double quotes or line breaks.";
// "Cannot start '<program>': cannot prepare its DOSBox folder in '<runs folder>': <reason>";
// "Cannot start '<program>' in DOSBox ('<dosbox>'): <reason>".
launchresult startdosbox(const emurequest& request);
