#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/files.h"

namespace fixture {

// A Latin-1 locale for the life of the object: LC_ALL becomes "fr_FR.ISO-8859-1", as the
// application's own setlocale(LC_ALL, "") makes it under LANG=fr_FR.ISO-8859-1, and <cctype>
// then counts bytes such as 0xE9 as letters. Where the system has no such locale it is built with
// localedef (package locales) into a temporary folder named by LOCPATH. whynot() is empty when
// the locale is set, else the reason it is not.
class latin1locale {
 public:
  latin1locale();
  ~latin1locale();
  latin1locale(const latin1locale&) = delete;
  latin1locale& operator=(const latin1locale&) = delete;

  const std::string& whynot() const { return whynot_; }

 private:
  std::string whynot_;
  std::string saved_;  // the locale before, to put back
  std::optional<std::string> savedlocpath_;
  std::unique_ptr<tempfolder> folder_;
};

}  // namespace fixture
