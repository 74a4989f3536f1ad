#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/files.h"

namespace fixture {

// A locale for the life of the object: LC_ALL becomes `name` (such as "de_DE.UTF-8"), as the
// application's own setlocale(LC_ALL, "") makes it under LANG=<name>. Where the system has no
// such locale it is built with localedef (package locales) from the source `input` and the
// character map `charmap` into a temporary folder named by LOCPATH. whynot() is empty when the
// locale is set, else the reason it is not.
class builtlocale {
 public:
  builtlocale(std::string name, const std::string& input, const std::string& charmap);
  ~builtlocale();
  builtlocale(const builtlocale&) = delete;
  builtlocale& operator=(const builtlocale&) = delete;

  const std::string& whynot() const { return whynot_; }

 private:
  std::string name_;
  std::string whynot_;
  std::string saved_;  // the locale before, to put back
  std::optional<std::string> savedlocpath_;
  std::unique_ptr<tempfolder> folder_;
};

}  // namespace fixture
