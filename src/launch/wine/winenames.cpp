/*
 * Judges whether an image name or emulator folder can reach a Windows program unchanged, and words
 * the message when it cannot. An image passes two stages: its bytes must be readable in the
 * locale's character set, then each part of its path must follow the Windows naming rules. A
 * folder is tested by the naming rules alone, on its real path. Empty text means that no objection
 * was found.
 */
#include "launch/wine/winenames.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/paths.h"
#include "common/text.h"

namespace {

constexpr const char* kAsciiCharset = "ANSI_X3.4-1968";

bool isutf8charset(const std::string& charset) {
  std::string folded;
  for (const char c : charset) {
    if (c != '-' && c != '_') {
      folded += asciiupper(c);
    }
  }
  return folded == "UTF8";
}

// True when every byte of `text` converts to a character in `charset`.
bool convertsfrom(const std::string& text, const std::string& charset) {
  const iconv_t converter = iconv_open("WCHAR_T", charset.c_str());
  // iconv_open's failure value is (iconv_t)-1 by its definition.
  if (converter == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    return false;
  }
  // iconv wants a pointer it can move through writable text, so it works on a copy.
  std::string input = text;
  char* in = input.data();
  std::size_t inleft = input.size();
  bool whole = true;
  while (inleft > 0 && whole) {
    std::array<wchar_t, 256> buffer{};
    char* out = reinterpret_cast<char*>(buffer.data());
    std::size_t outleft = sizeof buffer;
    // E2BIG only says that the 256-character buffer is full, and the loop goes on from where `in`
    // now stands. A byte sequence that is invalid or cut short fails the whole name.
    if (iconv(converter, &in, &inleft, &out, &outleft) == static_cast<std::size_t>(-1) &&
        errno != E2BIG) {
      whole = false;
    }
  }
  iconv_close(converter);
  return whole;
}

// Device names that Windows reserves in every folder, with or without an extension.
bool isdevicename(std::string_view name) {
  const std::string_view base = name.substr(0, name.find('.'));
  std::string upper = asciiuppercased(base);
  while (!upper.empty() && upper.back() == ' ') {
    upper.pop_back();
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
    return true;
  }
  // The size test comes first and keeps upper[3] in range. COM1 to COM9 match, while "COM10" and
  // "COM0" pass as ordinary names.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// True when every part of `path` can be a Windows name as Wine opens it.
bool windowsnames(const std::string& path) {
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string_view part(path.data() + start, end - start);
    // The last part is the file or folder itself; the parts before it are held to fewer rules
    // below.
    const bool last = end == path.size();
    if (!part.empty() && part != "." && part != "..") {
      for (const char c : part) {
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\*?\"<>|", c) != nullptr) {
          return false;
        }
      }
      // "/roms/aux/a.md" passes, as "aux" is not the last part, but "/roms/aux.md" is refused.
      if (part.back() == '.' || (last && (part.back() == ' ' || isdevicename(part)))) {
        return false;
      }
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string winecharset() {
  const locale_t locale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
  // newlocale fails when the locale named by the environment is not installed.
  if (locale == static_cast<locale_t>(nullptr)) {
    return kAsciiCharset;
  }
  std::string charset = nl_langinfo_l(CODESET, locale);
  freelocale(locale);
  return charset;
}

std::string winenamemessage(const std::string& image, const std::string& emulator,
                            const std::function<std::string()>& charsetof) {
  const std::string start = "Cannot start '" + emulator + "' on '" + image + "': ";
  // ASCII names skip this stage, and `charsetof` is then not called at all.
  if (!isasciionly(image)) {
    const std::string charset = charsetof();
    if (isutf8charset(charset)) {
      if (!isutf8(image)) {
        return start +
               "the name is not valid UTF-8 text, so the Windows program would be handed "
               "another name. Rename the file or its folder.";
      }
    } else if (!convertsfrom(image, charset)) {
      return start + "the name has letters that this system's character set (" + charset +
             ") cannot hand to a Windows program. Start the launcher in a UTF-8 locale (for "
             "example with LANG=C.UTF-8).";
    }
  }
  // Comes after the character set stage, so a name that fails both is reported for its letters
  // first.
  if (!windowsnames(image)) {
    return start +
           "Windows programs cannot open a file by this name. Windows names cannot hold "
           "control characters or any of \\ * ? \" < > |, cannot end in a dot, and a file name "
           "cannot end in a blank or be a device name such as CON or NUL. Rename the file or "
           "its folder.";
  }
  return std::string();
}

std::string winefoldermessage(const std::string& emudir, const std::string& emulator) {
  // The real path is tested because a link with a plain name may lead to a folder whose own name
  // breaks the rules.
  const std::string real = realpathof(emudir);
  if (real.empty() || windowsnames(real)) {
    return std::string();
  }
  return "Cannot start '" + emulator +
         "' through Wine: Windows programs cannot run in a folder by the name of '" + real +
         "'. Windows names cannot hold control characters or any of \\ * ? \" < > |, and the "
         "folder's own name cannot end in a dot or a blank. Rename the emulator's folder.";
}
