/*
 * Takes exclusive flock locks without waiting, retrying only when a signal interrupts, and
 * compares device and inode numbers to tell whether a name still leads to a descriptor's file.
 */
#include "common/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

bool lockatonce(int fd) {
  int result = 0;
  while ((result = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return result == 0;
}

bool stillnamed(int folder, const std::string& name, int fd) {
  struct stat named {};
  struct stat opened {};
  return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}
