/*
 * Derives a save file's name from an image's file name by text alone, opening nothing.
 */
#include "images/savename.h"

#include <cstddef>

#include "common/text.h"
#include "images/imageaccess.h"

std::string savename(const std::string& filename) {
  const std::size_t cut = extensiontext(filename) == ".MD" ? 2 : 3;
  return uppercased(filename.substr(0, lastcharsstart(filename, cut)) + "sav");
}
