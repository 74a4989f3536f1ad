#include "common/systemreason.h"

#include <locale.h>
#include <string.h>

namespace {

// Made once and never freed: every thread reads it, none changes it.
locale_t clocale() {
  static const locale_t made = newlocale(LC_ALL_MASK, "C", locale_t{});
  return made;
}

}  // namespace

std::string systemreason(int error) {
  if (const locale_t c = clocale(); c != locale_t{}) {
    // strerror_l's text for an unknown number sits in a buffer of the calling thread: it is
    // copied before this thread can ask again.
    return strerror_l(error, c);
  }
  return "error " + std::to_string(error);  // no memory even for the C locale's handle
}
