#pragma once

#include <map>
#include <string>

#include "images/headersummary.h"

namespace hostile {

// The content of every ordinary file under `root`, by path: its length and a hash of its bytes.
// Only a sparse file's data is read, so an image of gigabytes costs what it holds. Files that
// cannot be read are listed as such.
std::map<std::string, std::string> fingerprints(const std::string& root);

// Three ordinary images (game.bin, game.md, game.smd) of the sample header, the neighbours whose
// content every case checks.
void writeneighbours(const std::string& folder);

// The summary of the sample header (fixture::cartridgeheader's defaults), with `backupram`.
headersummary samplesummary(const std::string& backupram = "No");

// What a header of blanks gives: blank texts, no countries, the size of "    ".
headersummary blanksummary();

// A summary or an error as one line of text, for comparing what a child process found.
std::string describe(const summaryresult& result);

}  // namespace hostile
