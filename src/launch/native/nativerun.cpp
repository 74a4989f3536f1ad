/*
 * Runs a request's program directly through `startdetached` and turns the outcome into a
 * `launchresult`, adding the system's reason when a step failed.
 */
#include "launch/native/nativerun.h"

#include "launch/process/detachedstart.h"

launchresult startnative(const emurequest& request) {
  const emucommand command = nativecommand(request);
  const startoutcome outcome = startdetached(command);
  if (outcome.failed != startstep::none) {
    return {false, "Cannot start '" + request.program + "': " + startreason(outcome, command)};
  }
  return {true, "", outcome.pid, "", outcome.child, request.program};
}
