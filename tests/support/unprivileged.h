#pragma once

#include <functional>
#include <optional>
#include <string>

// Runs `check` in a child process as the unprivileged user "nobody" when this process runs as
// root (whom file modes do not stop), or as the current user otherwise, and returns the text the
// check gave. A child that ends abnormally gives a text that says how; nothing comes back only
// when the child cannot become the unprivileged user.
std::optional<std::string> asunprivileged(const std::function<std::string()>& check);

// Makes this whole process the unprivileged user "nobody" when it runs as root; true when it
// now runs as a user other than root, whom file modes stop. Call it before any thread starts.
bool becomeunprivileged();
