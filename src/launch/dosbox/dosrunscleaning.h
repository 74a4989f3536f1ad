#pragma once

#include <string>
#include <vector>

#include "launch/dosbox/dosboxplace.h"

// The launcher's side of the cleaning of DOSBox runs (launch/dosbox/dosboxrun.h), over every runs
// folder that is ours.

// Cleans ended runs in every runs folder that is ours (launch/dosbox/dosboxclean.h): what is cheap
// here and now, the rest (bringing files home) by the helper, started detached and not waited for.
// Runs at the launcher's start and before each DOSBox start.
void cleandosruns();

// What the runs folders hold for the user to know, for the window to show once at its start:
// files kept beside their images under other names (told once) and files that could not come
// home, with the folder where they wait and why ("Files the emulator wrote in DOSBox could not be
// brought home beside their image; they wait in '<run folder>': <reason>."), and DOSBox starts
// that failed in the helper ("DOSBox ('<dosbox>') could not be started: <reason>.", told once).
// Empty text when nothing. Plain work on the disk: any thread.
std::string dosrunswaiting();

// Starts the helper on the runs folders `left`, to do what a cheap cleaning left, detached and
// not waited for: it copies what may take long.
void startdosrunscleaning(const std::vector<const dosrunsopen*>& left);
