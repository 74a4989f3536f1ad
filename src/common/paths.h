#pragma once

#include <filesystem>
#include <string>

// Paths are the bytes the file system gives and takes, UTF-8 or not (names are bytes: see
// common/text.h). A folder has no trailing separator, except a root, which keeps its own.

// folder + the native separator + name. A root folder's separator is doubled ("/" + "/" + name),
// which the file system accepts; every path the launcher builds goes through here.
std::string joinpath(const std::string& folder, const std::string& name);

// The last component of a path (the text after its last separator).
std::string filenamepart(const std::string& path);

// The folder part of a path (the text before its last separator, or "/" for a root entry).
std::string folderpart(const std::string& path);

// `path` made absolute against the process's current folder, without "." components, repeated
// separators or a trailing separator (a root keeps its own). ".." components stay: behind a
// symbolic link they lead elsewhere than the text before them suggests. Empty text stays empty;
// a relative path stays as it is when the current folder cannot be told.
std::string absolutepath(const std::string& path);

// True when the path names an existing folder (following symbolic links).
bool isfolder(const std::string& path);

// The file system's path for a path's bytes, and back; the bytes pass unchanged.
std::filesystem::path tofspath(const std::string& path);
std::string fromfspath(const std::filesystem::path& path);

// The running program's own folder as the file system names it, bytes included that are not
// UTF-8; empty when the system cannot tell.
std::string findprogramdir();

// The home folder the password database gives this user, when it names an absolute path; empty
// text otherwise. For where HOME is unset, as a bare environment leaves it.
std::string passwordhome();

// This user's home folder: HOME when it holds an absolute path, else passwordhome (empty text
// when neither names one).
std::string homefolder();

// `path` with its folder part made real (links resolved), its own name kept: the emulator builds
// its save file's name from the name the game list shows, and Wine maps a program's folder, not
// the program's own link. Unchanged when the folder cannot be resolved.
std::string realfolderpath(const std::string& path);

// The real path of `path` (links resolved), or empty text when it cannot be resolved.
std::string realpathof(const std::string& path);
