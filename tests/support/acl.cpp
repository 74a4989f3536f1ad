/*
 * Converts between ACL text and libacl objects for one path at a time. Both setters share a helper
 * and differ in the ACL type they pass; the reader takes the opposite way, from file to text. The
 * objects libacl allocates are released here before returning.
 */
#include "support/acl.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <cerrno>
#include <cstring>

namespace fixture {

namespace {

std::string setfromtext(const std::string& path, const std::string& text, acl_type_t type) {
  acl_t acl = acl_from_text(text.c_str());
  if (acl == nullptr) {
    return "not an ACL: " + text;
  }
  const int result = acl_set_file(path.c_str(), type, acl);
  // Saved before acl_free, which may change errno and so the reason reported.
  const int error = errno;
  acl_free(acl);
  return result == 0 ? std::string() : std::strerror(error);
}

}  // namespace

std::string setacl(const std::string& path, const std::string& text) {
  return setfromtext(path, text, ACL_TYPE_ACCESS);
}

std::string setdefaultacl(const std::string& folder, const std::string& text) {
  return setfromtext(folder, text, ACL_TYPE_DEFAULT);
}

std::string acltext(const std::string& path) {
  acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) {
    return std::string();
  }
  // Numeric ids keep the text independent of the user names known to the machine.
  char* text = acl_to_any_text(acl, nullptr, '\n', TEXT_NUMERIC_IDS);
  std::string result = text != nullptr ? text : "";
  acl_free(text);
  acl_free(acl);
  return result;
}

}  // namespace fixture
