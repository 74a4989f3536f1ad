#pragma once

#include <string>

// Locks that tell whether a file's holder still lives: taken at once or not at all, never
// waited for. Take them on a descriptor opened for writing: NFS clients emulate flock with a
// byte-range lock, which they grant exclusively only on such a descriptor.

// Takes an exclusive lock on the open `fd` at once; false when another holds it (or the file
// system refuses it).
bool lockatonce(int fd);

// True when the entry `name` of the open folder `folder` is still the file open as `fd`, not
// following a symbolic link: a lock taken after the entry went (or was replaced) locks nothing
// that anyone else will look at.
bool stillnamed(int folder, const std::string& name, int fd);
