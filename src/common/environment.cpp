/*
 * Copies environment variables into strings, so that callers never meet the null pointer getenv
 * gives for an unset name.
 */
#include "common/environment.h"

#include <cstdlib>

std::string environmentvalue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string environmentpath(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}
