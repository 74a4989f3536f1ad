#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the emulator writes in a run's own folder comes home, beside the image: the alias's save
// name as the image's save name ("SONICRAC.SAV" as "SONIC RACER.SAV"), another file under the
// alias's base name ("SONICRAC.ST0") as the image's base name with the extension as written
// ("Sonic Racer.ST0"), any other file or folder under its own name, a folder's files and folders
// under theirs. A name that matches an entry already there without regard to ASCII case (as
// DOSBox and Windows match names) takes that entry's spelling, so that one file has one name.
// A file of that name is replaced only by a newer one of the image's family (a save or state the
// emulator wrote anew), never the image itself; otherwise what came is kept beside it under a
// name that does not collide ("SCREEN (2).PCX"), and the runs folder's notes say where. Nothing
// the emulator wrote is deleted: what cannot come home stays in the run's folder, and a note
// beside it says why.

// The name of the file beside a run's folder that records its image: "<run name>.image", a
// symbolic link to the image.
std::string dosrunrecord(const std::string& runname);

// The name of the run's lock file beside its folder: "<run name>.lock". Made before the folder
// and removed after it and its record, it is held (open for writing, so that NFS grants the lock)
// by the launcher while it prepares the run and then by DOSBox and the run's helper. It holds the
// identity of the image's folder as the start opened it (dosfolderidentity).
std::string dosrunlock(const std::string& runname);

// The note beside a run's folder saying why its files could not come home:
// "<run name>.waiting", the reason on its first line, what it depended on after.
std::string dosrunwaiting(const std::string& runname);

// The note of a file being copied into a folder where names cannot be moved into place without
// overwriting (FAT): "<run name>.placing". A copy cut short is known by it and removed.
std::string dosrunplacing(const std::string& runname);

// The notes of files kept under other names, in the runs folder: one path a line.
inline constexpr const char* kDosKeptNotes = "kept";

// Temporaries of a run in the image's folder are named this, then the run's name, a dash and a
// number: no name a user or the emulator gives a file.
inline constexpr std::string_view kDosHomeTemporary = ".tovix-home-";

// What is brought home at most: folders this deep below the run's, entries in all.
inline constexpr int kDosHomeDepth = 8;
inline constexpr std::size_t kDosHomeEntries = 10000;

// "<device> <inode>" of the open folder `fd`, or empty text.
std::string dosfolderidentity(int fd);

// One run to bring home.
struct dosrunhome {
  int runs = -1;            // the runs folder, open
  std::string runspath;     // its path
  std::string runname;      // the run's folder's name there
  int run = -1;             // the run's folder, open
  int home = -1;            // the image's folder, open; -1 when it could not be
  std::string homepath;     // its path as the start had it
  std::string homeproblem;  // why `home` is -1
  std::string imagename;    // the image's name there, never replaced
  std::string alias;        // the image's alias in the run's folder ("SONICRAC.BIN")
};

// How bringing a run home went.
struct dosrunhomed {
  bool complete = false;  // everything came home and the run is gone
  std::string reason;     // else why not (also in the run's waiting note)
};

// Brings the run's files home as described above (the caller holds the run's lock), then removes
// the run's links, its folder once empty, its record, its notes and its lock file. What stays is
// named in the run's waiting note, with what it depended on.
dosrunhomed bringdosrunhome(const dosrunhome& home);

// True when the run `runname`'s waiting note says it failed for a reason that still holds: the
// image's folder `homepath`, the run's folder and the free space are as they were.
bool dosrunstillwaiting(int runs, const std::string& runname, int run, const std::string& homepath);

// The reason in the run's waiting note, or empty text.
std::string dosrunwaitingreason(int runs, const std::string& runname);

// The entries of `names` (one folder's) that belong to the image `imagename`'s family: the
// same base name without regard to case, any extension, the image itself left out; each with the
// name it gets beside the alias ("Sonic Racer.st0" gives "SONICRAC.ST0"), those whose extension
// keeps no DOS character left out.
struct dosfamilymember {
  std::string name;   // beside the image
  std::string alias;  // in the run's folder
};
std::vector<dosfamilymember> dosfamily(const std::vector<std::string>& names,
                                       const std::string& imagename, const std::string& alias);

// The names in the open folder `fd` (read through a descriptor of its own), without "." and
// "..": all of them, or the first `limit` + 1 when there are more.
std::vector<std::string> dosfoldernames(int fd, std::size_t limit = SIZE_MAX);
