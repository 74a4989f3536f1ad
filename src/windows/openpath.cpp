/*
 * Sorts a path through early returns: a folder sets only `folder`, a refusal only `error`, and a
 * listed ordinary file both `folder` and `image`.
 */
#include "windows/openpath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/filelookup.h"
#include "common/paths.h"
#include "common/systemreason.h"
#include "windows/gamenames.h"

openplan planopen(const std::string& path, std::string_view pattern) {
  openplan plan;
  const auto refuse = [&plan, &path](const std::string& reason) {
    plan.error = "cannot open '" + path + "': " + reason;
    return plan;
  };
  struct stat status {};
  if (path.empty() || stat(path.c_str(), &status) != 0) {
    // errno is read only when stat ran and failed; for an empty path it would be left over from an
    // earlier call.
    return refuse(path.empty() ? systemreason(ENOENT) : systemreason(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    plan.folder = absolutepath(path);
    return plan;
  }
  const std::string name = filenamepart(path);
  if (name.front() == '.') {
    return refuse("the launcher does not list hidden files");
  }
  if (!listedname(pattern, name)) {
    return refuse("the launcher lists \".bin\", \".md\", \".mgd\" and \".smd\" images");
  }
  // stat followed links, so a link to an ordinary file passes, but a pipe named like an image
  // stops here.
  if (!S_ISREG(status.st_mode)) {
    return refuse("not an ordinary file");
  }
  plan.folder = folderpart(absolutepath(path));
  // On a file system that ignores case the list shows the stored spelling, not the typed one.
  const std::string stored = filelookup(joinpath(plan.folder, name));
  plan.image = stored.empty() ? name : stored;
  return plan;
}
