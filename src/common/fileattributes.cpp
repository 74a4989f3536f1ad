#include "common/fileattributes.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/systemreason.h"

namespace {

constexpr std::string_view kAccessAcl = "system.posix_acl_access";
constexpr std::string_view kDefaultAcl = "system.posix_acl_default";  // folders only

struct aclfree {
  void operator()(acl_t acl) const { acl_free(acl); }
};
using aclhandle = std::unique_ptr<std::remove_pointer_t<acl_t>, aclfree>;

// The extended attributes' names of `fd`, none where the file system has none.
std::vector<std::string> attributenames(int fd) {
  std::vector<char> list;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size <= 0) {
      return {};
    }
    list.resize(static_cast<std::size_t>(size));
    const ssize_t got = flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) {
      return {};
    }
    list.clear();
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    const std::string name(list.data() + at);
    at += name.size() + 1;
    if (!name.empty()) {
      names.push_back(name);
    }
  }
  return names;
}

// Copies one extended attribute; 0, or the errno of the failure.
int copyattribute(int source, int target, const std::string& name) {
  std::vector<char> value;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = fgetxattr(source, name.c_str(), nullptr, 0);
    if (size < 0) {
      return errno;
    }
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(source, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return fsetxattr(target, name.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
    }
    if (errno != ERANGE) {
      return errno;
    }
  }
  return ERANGE;
}

// Gives `target` the permission bits `mode`. Where the file system keeps no modes of its own (FAT
// through FUSE), the one it gives stands, unless it lets in more than `mode` does.
std::optional<std::string> setmode(int target, mode_t mode) {
  if (fchmod(target, mode) == 0) {
    return std::nullopt;
  }
  const int error = errno;
  struct stat given {};
  const bool nomodes = error == ENOSYS || error == EOPNOTSUPP;  // ENOTSUP is EOPNOTSUPP here
  if (nomodes && fstat(target, &given) == 0 && (given.st_mode & 0777 & ~mode) == 0) {
    return std::nullopt;
  }
  return systemreason(error);
}

}  // namespace

std::optional<std::string> keepfileattributes(int source, int target, const struct stat& old) {
  if (old.st_uid != geteuid() || old.st_gid != getegid()) {
    int error = 0;
    if (fchown(target, old.st_uid, old.st_gid) != 0) {
      error = errno;
      [[maybe_unused]] const int grouponly = fchown(target, static_cast<uid_t>(-1), old.st_gid);
    }
    // A file system without owners of its own (FAT) gives the new file the old one's anyway.
    struct stat given {};
    if (fstat(target, &given) != 0) {
      return "its owner and group (" + systemreason(errno) + ")";
    }
    if (given.st_uid != old.st_uid || given.st_gid != old.st_gid) {
      return "its owner and group (" + systemreason(error != 0 ? error : EPERM) + ")";
    }
  }

  for (const std::string& name : attributenames(source)) {
    if (name == kAccessAcl || name == kDefaultAcl) {
      continue;
    }
    const int error = copyattribute(source, target, name);
    // Outside user.*, what the process may not set is the system's to give (a security label).
    const bool mayset = name.starts_with("user.") || (error != EPERM && error != EACCES);
    if (error != 0 && error != ENODATA && mayset) {
      return "its extended attribute '" + name + "' (" + systemreason(error) + ")";
    }
  }

  // The mode first: setting the ACL then gives the permission bits, the mode keeps the others
  // (set-group-ID and the like).
  if (std::optional<std::string> error = setmode(target, old.st_mode & 07777)) {
    return "its mode (" + *error + ")";
  }
  const aclhandle acl(acl_get_fd(source));
  if (!acl) {
    return std::nullopt;  // without an ACL where the file system has none, the mode is all there is
  }
  // Set even when it is the mode alone: it takes away what the folder's default ACL gave.
  if (acl_set_fd(target, acl.get()) == 0) {
    return std::nullopt;
  }
  const int error = errno;
  mode_t equivalent = 0;
  if (acl_equiv_mode(acl.get(), &equivalent) == 0) {
    return std::nullopt;  // nothing beyond the mode, which the file has
  }
  return "its access control list (" + systemreason(error) + ")";
}
