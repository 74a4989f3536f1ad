/*
 * Saves each variable's old value before changing it, and replays the saved list backwards on
 * destruction. With a name listed twice, its first entry, holding the original value, is thus
 * restored last.
 */
#include "support/environment.h"

#include <cstdlib>

namespace fixture {

scopedenvironment::scopedenvironment(
    std::initializer_list<std::pair<const char*, const char*>> values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name);
    // Copied into a string because setenv may invalidate what getenv returned.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
}

scopedenvironment::~scopedenvironment() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

}  // namespace fixture
