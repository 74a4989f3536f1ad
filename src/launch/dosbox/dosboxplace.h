#pragma once

#include <string>
#include <vector>

#include "common/filedescriptor.h"

// Where DOSBox runs keep their folders: a folder of this user's alone, opened once and then used
// through its descriptor, so that no other user can swap, plant or read what a run relies on.

// The places tried for the runs folder, in order: "$XDG_RUNTIME_DIR/tovix-loader",
// "$XDG_CACHE_HOME/tovix-loader", "<home>/.cache/tovix-loader", where home is $HOME, or the
// password database's home folder when HOME is unset or not absolute. A variable that is unset,
// empty or relative gives no place; the runtime folder must exist. Never a folder that all users
// share, such as /tmp.
std::vector<std::string> dosrunsplaces();

// The runs folder, open, or why none could be used.
struct dosrunsopen {
  filedescriptor folder;  // O_DIRECTORY, opened without following a link
  std::string path;       // the folder's path, for messages and the cleaning
  std::string reason;     // when no place qualifies: each place and what is wrong with it
};

// Opens the first place of `dosrunsplaces` that is ours alone: made with mode 0700 when missing
// (its missing cache folders likewise), then used only when every folder above it is one no
// other user can swap (common/trustedfolder.h: owned by root or this user, writable by no one
// else unless sticky) and it is a real folder (not a symbolic link), owned by this user, without
// group or other write permission. DOSBox is handed it by descriptor, so the length and bytes of
// its path do not matter. The reason when none is, for each place in turn: "'<place>' is owned
// by another user; '<place>' is a symbolic link", with "writable by others", "not a folder",
// "impossible to make: <system's reason>", "impossible to open: <system's reason>" or "under
// '<folder>', which is <the walk's reason>" ("under '/srv/shared', which is writable by others
// and not sticky"); "there is neither a runtime folder nor a home folder" when there is no place
// at all.
dosrunsopen opendosruns();

// Every place of `dosrunsplaces` that exists and is ours alone, open, for the cleaning: runs of
// an earlier time may have gone to a later place. Nothing is made.
std::vector<dosrunsopen> existingdosruns();
