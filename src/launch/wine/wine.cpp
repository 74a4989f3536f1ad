/*
 * Builds the command that runs an emulator program under Wine, rewriting only the image path to
 * its drive-letter form and passing switches unchanged.
 */
#include "launch/wine/wine.h"

emucommand winecommand(const emurequest& request, const std::string& wine,
                       const std::vector<winedrive>& drives) {
  emucommand command{wine, {request.program}, request.emudir};
  if (!request.image.empty()) {
    command.arguments.push_back(windowspath(request.image, drives));
  }
  command.arguments.insert(command.arguments.end(), request.switches.begin(),
                           request.switches.end());
  return command;
}
