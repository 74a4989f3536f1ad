#pragma once

#include <string>

// DOS 8.3 names: the ones DOSBox passes to a program as they are, and the alias for any other.

// True when `name` is a DOS 8.3 name that DOSBox's shell passes to a program unchanged: one to
// eight characters, optionally a dot and one to three more, each a letter (either case), a digit
// or one of ! # $ & ' ( ) - @ ^ _ ` { } ~, and not a DOS device name such as CON or LPT1 (which
// DOS opens as the device whatever the extension). "%" is left out: DOSBox expands it.
bool isdosname(const std::string& name);

// The 8.3 alias for any other name: the first eight valid characters of the part before the last
// dot, upper-cased, then a dot and the first three valid characters of the part after it (no dot
// when there are none): "Sonic Racer.bin" gives "SONICRAC.BIN", "Überfall.md" "BERFALL.MD".
// A name left without valid characters before the dot becomes "GAME"; a device name gets "_"
// appended ("CON_.BIN").
std::string dosalias(const std::string& name);

// The name an emulator gives the save file of the DOS image name `dosname`: its extension made
// "SAV" ("SONICRAC.BIN" gives "SONICRAC.SAV").
std::string dossavename(const std::string& dosname);
