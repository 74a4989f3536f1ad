#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fixture {

// Sets environment variables for the life of the object and puts back what was there before
// (unset when it was unset). A null value unsets the variable.
class scopedenvironment {
 public:
  scopedenvironment(std::initializer_list<std::pair<const char*, const char*>> values);
  ~scopedenvironment();
  scopedenvironment(const scopedenvironment&) = delete;
  scopedenvironment& operator=(const scopedenvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace fixture
