#pragma once

#include <functional>
#include <string>
#include <string_view>

// Hands `visit` the name of each entry of a folder, "." and ".." left out, in the order the
// system lists them, until `visit` returns false. False when the folder cannot be opened.
using entryvisitor = std::function<bool(std::string_view name)>;

// The folder at `path`.
bool listfolder(const std::string& path, const entryvisitor& visit);

// The folder open as `folder` (an O_PATH descriptor too), read from its start through a
// descriptor of its own; `folder` is left as it was.
bool listfolderat(int folder, const entryvisitor& visit);
