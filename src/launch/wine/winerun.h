#pragma once

#include <cstdint>
#include <string>

#include "launch/commandline.h"
#include "launch/launchresult.h"

// Starts the Windows program of `request`, built for `machine` (the PE header's field), through
// Wine, detached, once everything it is handed is checked: the Wine to run it (winefind.h), a
// 32-bit side when it needs one, a prefix Wine can use and that can run a program of its kind,
// folder and image names that reach it whole (winenames.h), and a drive of the prefix for the
// emulator folder, the program and the image (wineprefix.h), whose Windows path it then
// receives. A prefix that Wine still has to make is told through `notice` (wineprefixnotice)
// before the start. Messages: the texts of `findwine`, `wine32message`, `wineprefixmessage`,
// `wineprefixarchmessage`, `winefoldermessage`, `winenamemessage` and `winedrivemessage`,
// "Cannot start '<program>' with Wine ('<wine>'): <reason>" and "Cannot start '<program>' with
// Wine ('<wine>'): cannot change to the emulator folder '<folder>': <reason>".
launchresult startwine(emurequest request, std::uint16_t machine, const launchnotice& notice);
