#pragma once

#include <string>

// POSIX access control lists of files, for tests of what a save keeps, through libacl.
namespace fixture {

// Sets the access ACL of `path` from its text form ("u::rw-,u:65534:rw-,g::r--,m::rw-,o::---"),
// or the default ACL of the folder `path`, which new files in it take; empty text, or the reason
// it cannot be set (the file system has no ACLs, say).
std::string setacl(const std::string& path, const std::string& text);
std::string setdefaultacl(const std::string& folder, const std::string& text);

// The access ACL of `path` in its short text form, one entry a line, as it would be set;
// empty text when it cannot be read.
std::string acltext(const std::string& path);

}  // namespace fixture
