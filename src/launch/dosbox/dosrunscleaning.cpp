/*
 * Splits the cleaning in two: each runs folder gets the cheap pass in this process, and those for
 * which it returns true go together to one detached helper.
 */
#include "launch/dosbox/dosrunscleaning.h"

#include <string>
#include <vector>

#include "launch/commandline.h"
#include "launch/dosbox/dosboxclean.h"
#include "launch/dosbox/dosboxplace.h"
#include "launch/dosbox/dosrunhelper.h"
#include "launch/process/detachedstart.h"

void startdosrunscleaning(const std::vector<const dosrunsopen*>& left) {
  const std::string helper = finddosrunhelper();
  if (helper.empty()) {
    return;  // the runs wait, and the next DOS start says that the helper is missing
  }
  // The helper gets a descriptor number and a path for each folder; the number is of use there
  // only because the same descriptor is also inherited.
  emucommand command{.program = helper, .arguments = {"clean"}, .folder = "/"};
  for (const dosrunsopen* runs : left) {
    command.arguments.push_back(std::to_string(runs->folder.get()));
    command.arguments.push_back(runs->path);
    command.inherited.push_back(runs->folder.get());
  }
  startdetached(command);
}

void cleandosruns() {
  // Holds the elements `left` points to, so it must not grow or go away before the helper is
  // started.
  std::vector<dosrunsopen> places = existingdosruns();
  std::vector<const dosrunsopen*> left;
  for (const dosrunsopen& runs : places) {
    if (cleandosrunsfolder(runs.folder.get(), runs.path, cleaning::cheap)) {
      left.push_back(&runs);
    }
  }
  if (!left.empty()) {
    startdosrunscleaning(left);
  }
}

std::string dosrunswaiting() {
  std::string text;
  for (const dosrunsopen& runs : existingdosruns()) {
    const std::string waiting = dosrunswaitingin(runs.folder.get(), runs.path);
    if (!waiting.empty()) {
      text += (text.empty() ? "" : "\n") + waiting;
    }
  }
  return text;
}
