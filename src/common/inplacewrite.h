#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

// A file written into itself, for a save that a new file would make narrower (another owner or
// group, a lost ACL or attribute): the file keeps its inode and with it all that it had. A journal
// beside it (savenames.h) holds the old text from before the first byte changes until the last is
// synced; a failure part way puts the old text back from it, and a saver killed part way leaves
// it, locked no more, for the next read or save to put back (recoverjournal).

// Writes `bytes` into the entry `name` of the open folder `folder`: the file open for reading as
// `source`, whose status is `old`. Its old text goes into a journal first (synced, as is its
// name); then the new text is written over the old, cut to its length and synced; then the
// journal goes. Every step is checked. On failure the reason comes back and the file holds its
// old text, or, where even putting that back failed, the reason says which journal holds it.
std::optional<std::string> writeinplace(int folder, const std::string& name, int source,
                                        const struct stat& old, std::string_view bytes);

// Finishes for a saver that died what it left in the journal `journal` (a save file of that kind
// for `name` in `folder`, this user's own, its lock free): a whole journal of the file as it still
// is goes back into the file; then the journal goes. One that is not whole (its saver died before
// the file changed) or of a file since replaced just goes. One that cannot be put back stays.
void recoverjournal(int folder, const std::string& name, const std::string& journal);
