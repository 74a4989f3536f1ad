#pragma once

#include <climits>
#include <string>
#include <vector>

// What the emulator writes in a run's own folder comes home, beside the image: the alias's save
// name as the image's save name ("SONICRAC.SAV" as "SONIC RACER.SAV"), another file under the
// alias's base name ("SONICRAC.ST0") as the image's base name with the extension as written
// ("Sonic Racer.ST0"), any other file under its own name. A file of that name beside the image
// is replaced only by a newer one of the image's family (a save the emulator wrote anew in its
// link's place), never the image itself; otherwise what came is kept beside it under a name
// that does not collide ("SCREEN (2).PCX"), and the runs folder's notes say where. Nothing the
// emulator wrote is deleted: what cannot be brought home stays in the run's folder.

// Everything bringing one run home needs, as plain bytes, made before the watcher forks: the
// watcher may make only async-signal-safe calls.
struct dosrunhome {
  int run = -1;                       // the run's folder, open
  char runpath[PATH_MAX] = {};        // its path, removed once empty
  char record[PATH_MAX] = {};         // the run's record in the runs folder, removed with it
  char lock[PATH_MAX] = {};           // the run's lock file, removed last
  char homefolder[PATH_MAX] = {};     // the image's folder
  char imagename[NAME_MAX + 1] = {};  // the image's name there, never replaced
  char imagebase[NAME_MAX + 1] = {};  // that name without its extension
  char aliasbase[NAME_MAX + 1] = {};  // the alias's name without its extension ("SONICRAC")
  char savealias[NAME_MAX + 1] = {};  // the alias's save name ("SONICRAC.SAV")
  char savename[NAME_MAX + 1] = {};   // the image's save name ("SONIC RACER.SAV")
  char notes[PATH_MAX] = {};          // where a file kept under another name is noted
};

// The name of the file beside a run's folder that records its image: "<run name>.image", a
// symbolic link to the image.
std::string dosrunrecord(const std::string& runname);

// The name of the run's lock file beside its folder: "<run name>.lock". Made before the folder
// and removed after it and its record, it is held (open for writing, so that NFS grants the lock)
// by the launcher while it prepares the run and then by DOSBox and the run's watcher.
std::string dosrunlock(const std::string& runname);

// The notes of files kept under other names, in the runs folder: one path a line.
inline constexpr const char* kDosKeptNotes = "kept";

// Fills `home` for the run named `runname` in the runs folder `runspath`, whose open folder is
// `run`, for `image` (absolute) under the alias `alias`; false when a text does not fit.
bool makedosrunhome(int run, const std::string& runspath, const std::string& runname,
                    const std::string& image, const std::string& alias, dosrunhome& home);

// Brings the run's files home as described above, then removes the run's links, its folder once
// empty, then its record and its lock file (the caller holds the lock). Only async-signal-safe
// calls.
void bringdosrunhome(const dosrunhome& home);

// The same, for the watcher: `context` is a dosrunhome.
void bringdosrunhomeafterend(const void* context);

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
