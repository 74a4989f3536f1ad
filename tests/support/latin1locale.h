#pragma once

#include "support/builtlocale.h"

namespace fixture {

// A Latin-1 locale for the life of the object: LC_ALL becomes "fr_FR.ISO-8859-1", and <cctype>
// then counts bytes such as 0xE9 as letters.
class latin1locale : public builtlocale {
 public:
  latin1locale() : builtlocale("fr_FR.ISO-8859-1", "fr_FR", "ISO-8859-1") {}
};

}  // namespace fixture
