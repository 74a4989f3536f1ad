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
constexpr mode_t kGroupBits = S_IRWXG;

std::string reason(int error) {
  return systemreason(error);
}

void adddropped(std::string& dropped, const std::string& what) {
  if (!dropped.empty()) {
    dropped += "; ";
  }
  dropped += what;
}

struct aclfree {
  void operator()(acl_t acl) const { acl_free(acl); }
};
using aclhandle = std::unique_ptr<std::remove_pointer_t<acl_t>, aclfree>;

// The rights (S_IRWXO's bits) an entry's permission set gives.
mode_t rights(acl_entry_t entry) {
  acl_permset_t permset = nullptr;
  if (acl_get_permset(entry, &permset) != 0) {
    return 0;
  }
  return (acl_get_perm(permset, ACL_READ) == 1 ? S_IROTH : 0) |
         (acl_get_perm(permset, ACL_WRITE) == 1 ? S_IWOTH : 0) |
         (acl_get_perm(permset, ACL_EXECUTE) == 1 ? S_IXOTH : 0);
}

// What the mode alone would grant without the ACL, set against what the ACL grants: `group` is
// the owning group's own right under the mask (the mode's group bits to use instead of the
// mask); `widens` is true when some named user or group would then get a right that the ACL
// denies them (through the group or other class, which they fall back to).
struct withoutacl {
  mode_t group = 0;
  bool widens = false;
};

withoutacl dropping(acl_t acl) {
  mode_t groupobj = 0;
  mode_t other = 0;
  mode_t mask = S_IRWXO;
  std::vector<mode_t> named;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1;
       which = ACL_NEXT_ENTRY) {
    acl_tag_t tag = ACL_UNDEFINED_TAG;
    acl_get_tag_type(entry, &tag);
    const mode_t granted = rights(entry);
    if (tag == ACL_GROUP_OBJ) {
      groupobj = granted;
    } else if (tag == ACL_OTHER) {
      other = granted;
    } else if (tag == ACL_MASK) {
      mask = granted;
    } else if (tag == ACL_USER || tag == ACL_GROUP) {
      named.push_back(granted);
    }
  }
  withoutacl result{.group = groupobj & mask};
  for (const mode_t granted : named) {
    if (((other | result.group) & ~(granted & mask)) != 0) {
      result.widens = true;
    }
  }
  result.group <<= 3;  // from the other class's bits to the group class's
  return result;
}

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
  return reason(error);
}

}  // namespace

attributeskept keepfileattributes(int source, int target, const struct stat& old) {
  attributeskept kept;
  if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
      fchown(target, old.st_uid, old.st_gid) != 0) {
    [[maybe_unused]] const int grouponly = fchown(target, static_cast<uid_t>(-1), old.st_gid);
  }

  for (const std::string& name : attributenames(source)) {
    if (name == kAccessAcl || name == kDefaultAcl) {
      continue;
    }
    const int error = copyattribute(source, target, name);
    // Outside user.*, what the process may not set is the system's to give (a security label).
    const bool mayset = name.starts_with("user.") || (error != EPERM && error != EACCES);
    if (error != 0 && error != ENODATA && mayset) {
      adddropped(kept.dropped, "its extended attribute '" + name + "' (" + reason(error) + ")");
    }
  }

  // The mode first: setting the ACL then gives the permission bits, the mode keeps the others
  // (set-group-ID and the like).
  mode_t mode = old.st_mode & 07777;
  const aclhandle acl(acl_get_fd(source));
  kept.refusal = setmode(target, mode);
  if (!acl || kept.refusal) {
    return kept;  // without an ACL where the file system has none, the mode is all there is
  }
  // Set even when it is the mode alone: it takes away what the folder's default ACL gave.
  if (acl_set_fd(target, acl.get()) == 0) {
    return kept;
  }
  const int error = errno;
  mode_t equivalent = 0;
  if (acl_equiv_mode(acl.get(), &equivalent) == 0) {
    return kept;  // nothing beyond the mode, which the file has
  }
  const withoutacl without = dropping(acl.get());
  if (without.widens) {
    kept.refusal = "its access control list cannot be kept (" + reason(error) +
                   "), and without it users that the list keeps out would get in";
    return kept;
  }
  // The mode's group bits show the mask while there is an ACL: without it they are the owning
  // group's, which must not gain what the mask allowed only named users.
  mode = (mode & ~kGroupBits) | without.group;
  kept.refusal = setmode(target, mode);
  if (kept.refusal) {
    return kept;
  }
  adddropped(kept.dropped, "its access control list (" + reason(error) + ")");
  return kept;
}
