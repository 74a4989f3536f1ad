/*
 * Resolves a path by hand, component by component, so that ownership and mode are checked on the
 * very descriptor the next lookup starts from. A queue holds the components still to walk,
 * `current` the folder reached and `walked` its name, used only to tell where a fault lies. Plain
 * folders and ".." pass through stepinto, which replaces `current` only after its checks; a link
 * instead puts its target's components at the queue's front. The walk ends when the queue is empty
 * or at the first fault.
 */
#include "common/trustedfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>

#include "common/systemreason.h"

namespace {

// As the kernel's own resolution allows.
constexpr int kLinkLimit = 40;

bool ownerisours(uid_t owner) {
  return owner == 0 || owner == geteuid();
}

// The components of `path` in order, without empty ones and ".".
void pushcomponents(const std::string& path, std::deque<std::string>& pending) {
  std::deque<std::string> components;
  std::size_t at = 0;
  // With "a/", the last round starts at the path's size and finds an empty part, which is dropped.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) {
      end = path.size();
    }
    if (std::string part = path.substr(at, end - at); !part.empty() && part != ".") {
      components.push_back(std::move(part));
    }
    at = end + 1;
  }
  // They go in front, in order: a link to "a/b" met with "c" still pending leaves a, b, c.
  pending.insert(pending.begin(), components.begin(), components.end());
}

std::string below(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (path.back() != '/') {
    path += '/';
  }
  path += name;
  return path;
}

std::string above(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  // "/a/b" gives "/a"; "/a" and "/" both give "/", as ".." does at the root.
  return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

std::string failedstep(const char* what, int error) {
  std::string reason = what;
  reason += ": ";
  reason += systemreason(error);
  return reason;
}

trustedfolderopen fault(std::string where, std::string reason) {
  return {filedescriptor(), std::move(where), std::move(reason)};
}

// Takes `next`, reached as `walked`, as the folder the walk stands in when it is trusted.
bool stepinto(filedescriptor next, const std::string& walked, filedescriptor& current,
              trustedfolderopen& failure) {
  struct stat info {};
  if (!next.valid() || fstat(next.get(), &info) != 0) {
    failure = fault(walked, failedstep("impossible to open", errno));
    return false;
  }
  if (!ownerisours(info.st_uid)) {
    failure = fault(walked, "owned by another user");
    return false;
  }
  // The owner has passed by now, so only the mode can fail here and the reason below fits.
  if (!trustedfolderstatus(info)) {
    failure = fault(walked, "writable by others and not sticky");
    return false;
  }
  current = std::move(next);
  return true;
}

}  // namespace

bool trustedfolderstatus(const struct stat& info) {
  // With a fitting owner, modes 0755 and 1777 pass, while 0775 does not.
  return ownerisours(info.st_uid) &&
         ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0);
}

trustedfolderopen opentrustedfolder(const std::string& path, bool makemissing) {
  // O_NOFOLLOW with O_DIRECTORY makes the open fail on a link, even one put in place after the
  // entry's status was read.
  constexpr int kStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  filedescriptor current;
  trustedfolderopen failure;
  std::string walked = "/";
  if (!stepinto(filedescriptor(open("/", kStep)), walked, current, failure)) {
    return failure;
  }
  std::deque<std::string> pending;
  pushcomponents(path, pending);
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      // Cutting the text is right because `walked` never contains a link's name, only the folders
      // links led to.
      walked = above(walked);
      if (!stepinto(filedescriptor(openat(current.get(), "..", kStep)), walked, current, failure)) {
        return failure;
      }
      continue;
    }
    const std::string next = below(walked, name);
    struct stat info {};
    if (fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !makemissing) {
        return fault(next, failedstep("impossible to open", errno));
      }
      // EEXIST means another process made the entry first; its status is read again below, and it
      // is checked like one found there.
      if (mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return fault(next, failedstep("impossible to make", errno));
      }
      if (fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return fault(next, failedstep("impossible to open", errno));
      }
    }
    if (S_ISLNK(info.st_mode)) {
      // A link is as trustworthy as its owner: in a sticky folder anyone may have planted it.
      if (!ownerisours(info.st_uid)) {
        return fault(next, "a symbolic link owned by another user");
      }
      // The count spans the whole walk, links inside targets included, so a loop of links ends at
      // the 41st.
      if (++links > kLinkLimit) {
        return fault(next, "too many symbolic links");
      }
      std::string target(PATH_MAX, '\0');
      const ssize_t length = readlinkat(current.get(), name.c_str(), target.data(), target.size());
      // A full buffer may hold a target cut short, so it is refused rather than followed.
      if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return fault(next, failedstep("impossible to open", length < 0 ? errno : ENAMETOOLONG));
      }
      target.resize(static_cast<std::size_t>(length));
      // A relative target goes on from `current`, the folder that holds the link; an absolute one
      // starts again at "/".
      if (target.front() == '/') {
        walked.assign(1, '/');
        if (!stepinto(filedescriptor(open("/", kStep)), walked, current, failure)) {
          return failure;
        }
      }
      pushcomponents(target, pending);
      continue;
    }
    if (!S_ISDIR(info.st_mode)) {
      return fault(next, "not a folder");
    }
    if (!stepinto(filedescriptor(openat(current.get(), name.c_str(), kStep)), next, current,
                  failure)) {
      return failure;
    }
    walked = next;
  }
  // No step failed, so both texts in `failure` are still empty.
  failure.folder = std::move(current);
  return failure;
}
