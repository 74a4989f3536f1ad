#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/filedescriptor.h"

// Reading header bytes from cartridge images in their three layouts: plain (".bin"), half-split
// (".md", ".mgd": odd cartridge bytes in the first half of the file, even bytes in the second)
// and block-interleaved (".smd": a 512-byte file header, then 16 KiB blocks split the same way;
// only the first block is ever read). Every reader returns a byte run in cartridge order: one
// character per byte read, whatever the layout.

// An image file opened read-only; its descriptor is closed by the destructor. Reads are served
// from a few cached windows of 512 bytes, each read from the first byte asked for that no window
// holds: the header fields lie in one or two small stretches of the file (one per half of a split
// layout), so asking for them field by field costs one read per stretch. The file is assumed not
// to change while it is open.
class imagefile {
 public:
  imagefile() = default;
  // Takes over the descriptor `fd` (-1 for none) of a file `length` bytes long.
  imagefile(int fd, std::int64_t length) : fd_(fd), length_(length) {}
  ~imagefile() = default;
  imagefile(imagefile&& other) noexcept = default;
  imagefile& operator=(imagefile&& other) noexcept = default;
  imagefile(const imagefile&) = delete;
  imagefile& operator=(const imagefile&) = delete;

  // The file's length in bytes at opening (lofile).
  std::int64_t length() const { return length_; }
  // errno of the first read that failed; 0 while every read succeeded.
  int readerror() const { return readerror_; }

  // `count` bytes from file position `position` on, in a run that starts as blanks: what lies
  // outside the file, or cannot be read, stays blank.
  std::string read(std::int64_t position, std::int64_t count);

 private:
  struct window {
    std::int64_t start = 0;  // file position of the window's first byte
    std::string bytes;       // what the file holds there: fewer bytes than a window at its end
  };

  // The cached window that holds file position `at`, read from `at` on when none does; null when
  // the read failed.
  const window* fetchwindow(std::int64_t at);

  filedescriptor fd_;
  std::int64_t length_ = 0;
  int readerror_ = 0;
  std::vector<window> windows_;  // the most recently read windows, oldest first
};

// What opening an image gives: the open image or, when `error` is not empty, why the file cannot
// be read: "cannot open '<path>': <reason>", the reason being the system's text for the failure or
// "not an ordinary file" for a folder, FIFO, device or socket.
struct openresult {
  imagefile image;
  std::string error;
};

// Opens the image at `path`. Only ordinary files are opened, and opening never waits.
openresult openimagefile(const std::string& path);

// The extension text that picks the layout: the last three characters of the file name,
// upper-cased ("BIN", ".MD", "MGD", "SMD"); the whole name when it is shorter.
std::string extensiontext(const std::string& filename);

// `value` / 2 rounded to the nearest integer, exact halves going to the even neighbour.
constexpr std::int64_t halfround(std::int64_t value) {
  if (value % 2 == 0) {
    return value / 2;
  }
  const std::int64_t below = value > 0 ? value / 2 : value / 2 - 1;
  return below % 2 == 0 ? below : below + 1;
}

// `length` bytes from cartridge address `offset` on, read by the layout that `ext` names; empty
// text, without reading, for an extension text outside the four. `lofile` is the image length.
std::string getrom(imagefile& image, int offset, int length, std::int64_t lofile,
                   const std::string& ext);

// Plain layout: `length` bytes at file position `offset`.
std::string getbin(imagefile& image, int offset, int length);

// Half-split layout. Reads length/2 (rounded) bytes from each half, so an odd `length` gives one
// character more than asked for. The even half's position is taken as the 1-based byte number
// offset/2 + lofile/2 + 1, rounded, which moves it for odd image lengths.
std::string getmd(imagefile& image, int offset, int length, std::int64_t lofile);

// Block-interleaved layout: the first block's odd bytes from file position 512, its even bytes
// from 8704. An odd `length` gives one character more than asked for, as in getmd.
std::string getsmd(imagefile& image, int offset, int length);

// Interleaves a run of odd-addressed bytes `astring` with a run of even-addressed bytes `bstring`
// into cartridge order: for i from 1 to length/2 (rounded), the i-th character of `bstring`,
// then the i-th of `astring`; a run too short to hold the i-th character adds nothing.
std::string joinrom(const std::string& astring, const std::string& bstring, int length);
