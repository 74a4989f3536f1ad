#pragma once

#include <cstddef>
#include <string>

#include "launch/commandline.h"
#include "launch/process/detachedstart.h"

// A DOS emulator program runs in DOSBox: the emulator folder mounted as C:, the image's folder (or
// a private folder holding an alias of it) as D:, the program run by its DOS name and DOSBox
// closed when it ends. These functions only compute; dosboxrun.h prepares the folders and starts,
// dosnames.h gives the image its DOS name.

// DOSBox 0.74 aborts when it mounts a folder whose path is longer than this, in bytes.
inline constexpr std::size_t kDosMountLimit = 238;

// True when DOSBox can mount `folder` given in quotes: no double quote, no line break, at most
// kDosMountLimit bytes. Blanks, non-ASCII letters and "%" are fine ("%" is doubled when mounted).
bool dosmountable(const std::string& folder);

// The first C0 control character or DEL in `folder`, else '\0'. DOSBox drops these from a path
// it mounts, so it would mount another folder ("/x/a\x01b" becomes "/x/ab").
char doscontrolchar(const std::string& folder);

// The path by which DOSBox reaches the folder open as `fd` (or `name` in it) when it inherits
// that descriptor: "/proc/self/fd/<fd>" (then "/<name>"). DOSBox resolves it in its own process,
// where an inherited descriptor keeps its number, and no rename of the folder's path can send it
// elsewhere. Its -conf and mount take such paths as any other.
std::string dosfdpath(int fd, const std::string& name = std::string());

// The configuration that every run adds after the user's own DOSBox configuration: the CPU as fast
// as the machine allows, which an emulator needs, and nothing else.
const char* dosboxconfig();

// What the preparation of a run made: the folders DOSBox mounts and the file it reads.
struct dosdrives {
  std::string conffile = {};   // our configuration (dosboxconfig), read after the user's
  std::string cfolder = {};    // mounted as C:, the emulator folder, absolute
  std::string dfolder = {};    // mounted as D:, the image's folder or the alias folder (each by
                               // dosfdpath), or none
  std::string imagename = {};  // the image's DOS name in `dfolder` ("RACER.BIN", "SONICRAC.BIN")
};

// DOSBox `dosbox` running `request`: "-userconf -conf <conffile>" (the user's configuration first,
// then ours), then one "-c" command each: unmount C: and D: quietly (the user's own [autoexec]
// runs first and may have mounted them), mount them (quoted), switch to C:, run the program
// by its upper-cased name with "D:\<imagename>" (for a game) and the switches, and "exit". The
// working folder is the emulator folder.
emucommand doscommand(const emurequest& request, const std::string& dosbox,
                      const dosdrives& drives);
