#pragma once

#include <cstddef>
#include <string>

#include "launch/commandline.h"
#include "launch/dosbox/dosboxplace.h"
#include "launch/launchresult.h"

// DOSBox runs keep what they need in the runs folder (launch/dosbox/dosboxplace.h), a folder of
// this user's alone: our configuration file "tovix.conf", written anew by every start, and for a
// run whose image DOSBox cannot be trusted to find by its own name a folder of its own,
// "dosbox-XXXXXX", mounted as D:, holding the image's 8.3 alias and the alias's save name, both
// symbolic links into the image's folder. Its lock file beside it ("dosbox-XXXXXX.lock") is made
// and locked before the folder and removed after it. Such a run is started through the helper
// program (launch/dosbox/dosrunhelper.h), which starts DOSBox; both inherit that lock and hold it
// while either lives, so a run whose lock is free has ended. The helper brings the emulator's files
// home (launch/dosbox/dosboxhome.h) into the image's folder the start opened, removes the run when
// DOSBox has ended and ends as DOSBox did; the cleaning takes what a killed helper left. What the
// emulator wrote there is never deleted.

// Starts the DOS program of `request` in DOSBox (found on PATH), detached, after cleaning ended
// runs. The emulator folder is C:; a game's image is D:\NAME.EXT in its own folder when its name
// is a DOS name, that folder can be mounted, holds at most kDosFolderLimit entries (DOSBox reads
// all of a folder it mounts) and no other entry of that name when both are upper-cased; else the
// alias in the run's own folder. DOSBox reaches the runs folder (our configuration) and D: through
// descriptors it inherits (dosfdpath), so that no rename after the checks can give it other
// folders; C: is the emulator folder's path. Messages (nothing is started): "'<program>' is a DOS
// program, and DOSBox, which runs DOS programs, was not found. On Debian, install it with: sudo apt
// install dosbox" (when PATH holds no "dosbox"); "Cannot start '<program>': DOSBox cannot mount the
// folder '<folder>'. A folder that DOSBox mounts needs a path of at most 238 bytes, without double
// quotes or line breaks."; "Cannot start '<program>': DOSBox cannot mount the folder '<folder>':
// its path holds the control character 0x<hex>, which DOSBox leaves out, so that it would mount
// another folder."; "Cannot start '<program>': its folder also holds '<name>', which DOSBox cannot
// tell apart from
// '<program name>'. Rename or remove one of them.";
// "Cannot start '<program>': no folder for its DOSBox runs is safe to use: <reasons>" (the
// reasons of `opendosruns`);
// "Cannot start '<program>': DOSBox is handed its folders as '/proc/self/fd/<number>', which this
// system does not show: /proc is not mounted.";
// "Cannot start '<program>': cannot prepare its DOSBox folder in '<runs folder>': <reason>";
// "Cannot start '<program>' in DOSBox ('<dosbox>'): <reason>";
// "Cannot start '<program>' in DOSBox: the launcher's helper program '<path>' is missing.
// Reinstall the launcher." A start through the helper does not wait for DOSBox itself to start:
// should it fail to, the helper says why on its standard error and ends with status 127, and the
// next start tells it too. The notice of a start that went ahead says what dosrunswaiting says of
// its runs folder.
launchresult startdosbox(const emurequest& request);

// DOSBox mounts the image's own folder only up to this many entries. It reads all of a folder
// when it mounts it: on the machines measured 2,000 entries cost no time to tell, 5,000 a quarter
// of a second, 20,000 2.5 s and 100,000 over 30 s.
inline constexpr std::size_t kDosFolderLimit = 2000;
