#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "launch/dosbox/dosboxhome.h"

// The runs of a runs folder (launch/dosbox/dosboxrun.h): their names, and the cleaning that brings
// ended ones home and removes them. Shared by the launcher, which does what is cheap, and the
// DOSBox run's helper program, which does the rest off the launcher's process.

inline constexpr std::string_view kDosRunPrefix = "dosbox-";
inline constexpr std::size_t kDosRunSuffixLength = 6;
inline constexpr std::string_view kDosRunAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// True for the names of runs' folders as startdosbox makes them, and nothing else.
bool isdosrunname(std::string_view name);

// How much one cleaning pass may do.
enum class cleaning {
  cheap,  // removes ended runs that hold only links, and what lies beside runs that have gone,
          // for a few runs at most; copies nothing
  whole,  // everything: brings ended runs home, however many, however big
};

// One pass over the runs folder `runs` (path `runspath`): removes ended runs (those whose lock is
// free at once) that hold nothing of the emulator's, brings home those that do and hold a record
// of their image (unless their waiting note says nothing changed since they last failed), and
// removes the records, notes and lock files of runs that have gone. True when work is left that
// a cheap pass did not do. Never waits, never follows a link, never leaves the runs folder or the
// images' folders.
bool cleandosrunsfolder(int runs, const std::string& runspath, cleaning how);

// Brings the ended run `name` of the runs folder home (the caller holds its lock): into `home`,
// the image's folder as the start opened it, or when -1 the folder its record names, if it is
// still the one the start recorded in the run's lock file `lock`.
dosrunhomed bringdosrunhomeat(int runs, const std::string& runspath, const std::string& name,
                              int run, int home, int lock);

// What waits in the runs folder `runs` (path `runspath`): files kept beside their images under
// other names (told once: those notes go) and runs whose files could not come home, with where
// they wait and why. Empty text when nothing.
std::string dosrunswaitingin(int runs, const std::string& runspath);
