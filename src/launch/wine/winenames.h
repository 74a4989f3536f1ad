#pragma once

#include <functional>
#include <string>

// Which names a Windows program run through Wine receives whole. Wine converts its arguments with
// the locale's character set and opens them by Windows rules: a name that either changes is
// refused before the start, since the program would open another file or none.

// The character set a Wine started now converts its arguments with: the locale's, as the
// environment names it (LC_ALL, LC_CTYPE, LANG), or plain ASCII ("ANSI_X3.4-1968") when that
// locale is not installed, which is where a program falls back to.
std::string winecharset();

// The text of the message box when `image` cannot reach a Windows program whole: a name that is
// not valid UTF-8 in a UTF-8 locale, letters that the locale's character set cannot carry, or a
// name that Windows names cannot hold (control characters, \ * ? " < > |, a name ending in a dot,
// a file name ending in a blank, a device name such as CON or NUL.txt), which Wine would open as
// another file or not at all. Empty when the image can be handed over. `charset` gives the
// character set; it is asked only for names beyond ASCII, which every character set carries.
std::string winenamemessage(const std::string& image, const std::string& emulator,
                            const std::function<std::string()>& charset = winecharset);

// The text of the message box when the emulator folder `emudir` has a name that Windows names
// cannot hold (as for `winenamemessage`, its own name ending in a blank too), so that Wine cannot
// start the program there or starts it in another folder. Empty when it can run there. The
// folder's real path is what is checked.
std::string winefoldermessage(const std::string& emudir, const std::string& emulator);
