// Hostile images: whatever the user clicks in the game list, the launcher neither crashes nor
// hangs, names the file and the reason when it cannot read it, and changes no image.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/filelookup.h"
#include "common/paths.h"
#include "hostile.h"
#include "images/headersummary.h"
#include "support/cartridge.h"
#include "support/files.h"
#include "support/smallfilesystem.h"
#include "support/testname.h"
#include "support/unprivileged.h"

namespace {

// GoogleTest's printer finds it by the rows' namespace, which clang-tidy cannot see.
using fixture::PrintTo;  // NOLINT(misc-unused-using-decls)

namespace fs = std::filesystem;

// What a row expects: one of these, or an error text in which $PATH stands for the image's path.
constexpr const char* kSample = "the sample summary";
constexpr const char* kBlank = "a blank summary";
constexpr const char* kSomeSummary = "some summary";

// Why a sparse image cannot be made: the one reason a case is skipped rather than failed.
constexpr std::string_view kNoRoom = "no room";

struct imagecase {
  const char* description;
  const char* name;  // the entry clicked
  // Makes the entry in the folder; returns why it could not, or empty text.
  std::function<std::string(const std::string& folder)> make;
  const char* expected;
  const char* subfolder = "";  // the list's folder, inside the test's folder
  // Takes a permission away after the images are fingerprinted, and gives it back.
  std::function<void(const std::string& folder)> lock = [](const std::string&) {};
  std::function<void(const std::string& folder)> restore = [](const std::string&) {};
  // Made on a tmpfs of its own, the one kind of file system that holds a sparse file of the
  // largest length a file may have.
  bool ontmpfs = false;
};

std::string plain(std::size_t size) {
  return fixture::buildplain(fixture::cartridgeheader(), size);
}

std::function<std::string(const std::string&)> writes(const char* name, std::string bytes) {
  return [name, bytes = std::move(bytes)](const std::string& folder) {
    return fixture::writefile(joinpath(folder, name), bytes) ? "" : "cannot write the image";
  };
}

// A sparse image of `length` bytes holding `pieces` (position, bytes) and zeros elsewhere.
std::function<std::string(const std::string&)> sparse(
    const char* name, std::int64_t length,
    std::vector<std::pair<std::int64_t, std::string>> pieces) {
  return [name, length, pieces = std::move(pieces)](const std::string& folder) -> std::string {
    const std::string path = joinpath(folder, name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0 && ftruncate(fd, length) == 0;
    for (const auto& [at, bytes] : pieces) {
      written = written &&
                pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
    }
    if (fd >= 0) {
      close(fd);
    }
    return written ? ""
                   : std::string(kNoRoom) + " for a sparse file of " + std::to_string(length) +
                         " bytes";
  };
}

// The half-split layout of the sample header in an image of `length` bytes: odd cartridge bytes
// from file byte 0, even ones from length / 2.
std::function<std::string(const std::string&)> sparsehalfsplit(const char* name,
                                                               std::int64_t length) {
  const std::string header = plain(0x200);
  std::string odd;
  std::string even;
  for (std::size_t i = 0; i < header.size(); ++i) {
    (i % 2 != 0 ? odd : even) += header[i];
  }
  return sparse(name, length, {{0, odd}, {length / 2, even}});
}

std::function<std::string(const std::string&)> does(std::function<bool(const std::string&)> step) {
  return [step = std::move(step)](const std::string& folder) {
    return step(folder) ? "" : "cannot make the entry";
  };
}

bool makesocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return false;
  }
  path.copy(address.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound =
      fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) {
    close(fd);
  }
  return bound;
}

constexpr std::int64_t kGiB = std::int64_t{1} << 30;
constexpr std::int64_t kLargestFile = std::numeric_limits<std::int64_t>::max();

const imagecase kImages[] = {
    {"empty plain", "x.bin", writes("x.bin", ""), kBlank},
    {"empty half-split", "x.md", writes("x.md", ""), kBlank},
    {"empty block-interleaved", "x.smd", writes("x.smd", ""), kBlank},
    {"one byte plain", "x.bin", writes("x.bin", "A"), kBlank},
    {"one byte half-split", "x.mgd", writes("x.mgd", "A"), kBlank},
    {"one byte block-interleaved", "x.smd", writes("x.smd", "A"), kBlank},
    {"511 bytes plain", "x.bin", writes("x.bin", plain(511)), kSample},
    {"0x1FF bytes of a plain image named md", "x.md", writes("x.md", plain(0x1FF)), kSample},
    {"0x1FF bytes of a plain image named smd", "x.smd", writes("x.smd", plain(0x1FF)), kSample},
    {"511 bytes half-split", "x.md",
     writes("x.md", fixture::tohalfsplit(plain(0x400)).substr(0, 511)), kSomeSummary},
    {"odd length plain", "x.bin", writes("x.bin", plain(1025)), kSample},
    {"odd length half-split", "x.md", writes("x.md", fixture::tohalfsplit(plain(1025))),
     kSomeSummary},
    {"block-interleaved cut inside its first block", "x.smd",
     writes("x.smd", fixture::toblockinterleaved(plain(0x400)).substr(0, 9000)), kSomeSummary},
    {"over 4 GiB plain", "x.bin", sparse("x.bin", 4 * kGiB + 513, {{0, plain(0x200)}}), kSample},
    {"over 4 GiB half-split, even half past 4 GiB", "x.md", sparsehalfsplit("x.md", 9 * kGiB + 2),
     kSample},
    {"over 4 GiB block-interleaved", "x.smd",
     sparse("x.smd", 4 * kGiB + 1,
            {{0, fixture::toblockinterleaved(plain(0x400)).substr(0, 16384 + 512)}}),
     kSample},
    {.description = "largest possible plain",
     .name = "x.bin",
     .make = sparse("x.bin", kLargestFile, {{0, plain(0x200)}}),
     .expected = kSample,
     .ontmpfs = true},
    {.description = "largest possible half-split, even half past 2^62",
     .name = "x.md",
     .make = sparsehalfsplit("x.md", kLargestFile),
     .expected = kSample,
     .ontmpfs = true},
    {.description = "largest possible block-interleaved",
     .name = "x.smd",
     .make = sparse("x.smd", kLargestFile,
                    {{0, fixture::toblockinterleaved(plain(0x400)).substr(0, 16384 + 512)}}),
     .expected = kSample,
     .ontmpfs = true},
    {"folder", "x.bin",
     does([](const std::string& f) { return fs::create_directory(joinpath(f, "x.bin")); }),
     "cannot open '$PATH': not an ordinary file"},
    {"FIFO", "x.md",
     does([](const std::string& f) { return mkfifo(joinpath(f, "x.md").c_str(), 0644) == 0; }),
     "cannot open '$PATH': not an ordinary file"},
    {"socket", "x.bin", does([](const std::string& f) { return makesocket(joinpath(f, "x.bin")); }),
     "cannot open '$PATH': No such device or address"},
    {"symbolic link loop", "x.smd",
     does([](const std::string& f) { return symlink("x.smd", joinpath(f, "x.smd").c_str()) == 0; }),
     "cannot open '$PATH': Too many levels of symbolic links"},
    {"link to a character device", "x.bin", does([](const std::string& f) {
       return symlink("/dev/zero", joinpath(f, "x.bin").c_str()) == 0;
     }),
     "cannot open '$PATH': not an ordinary file"},
    {"link to the null device", "x.md", does([](const std::string& f) {
       return symlink("/dev/null", joinpath(f, "x.md").c_str()) == 0;
     }),
     "cannot open '$PATH': not an ordinary file"},
    {"link to an image", "x.bin", does([](const std::string& f) {
       return symlink("game.bin", joinpath(f, "x.bin").c_str()) == 0;
     }),
     kSample},
    {"link to a removed image", "x.bin", does([](const std::string& f) {
       return symlink("gone.bin", joinpath(f, "x.bin").c_str()) == 0;
     }),
     "cannot open '$PATH': No such file or directory"},
    {"removed between list and click", "x.bin", does([](const std::string& f) {
       const std::string path = joinpath(f, "x.bin");
       return fixture::writefile(path, plain(0x200)) && filelookup(path) == "x.bin" &&
              fs::remove(path);
     }),
     "cannot open '$PATH': No such file or directory"},
    {"no read permission", "x.bin", writes("x.bin", plain(0x200)),
     "cannot open '$PATH': Permission denied", "",
     [](const std::string& f) { chmod(joinpath(f, "x.bin").c_str(), 0); },
     [](const std::string& f) { chmod(joinpath(f, "x.bin").c_str(), 0644); }},
    {"folder without search permission", "x.bin", does([](const std::string& f) {
       const std::string locked = joinpath(f, "locked");
       return fs::create_directory(locked) &&
              fixture::writefile(joinpath(locked, "x.bin"), plain(0x200));
     }),
     "cannot open '$PATH': Permission denied", "locked",
     [](const std::string& f) { chmod(joinpath(f, "locked").c_str(), 0644); },
     [](const std::string& f) { chmod(joinpath(f, "locked").c_str(), 0755); }},
};

std::string replacepath(std::string text, const std::string& path) {
  if (const std::size_t at = text.find("$PATH"); at != std::string::npos) {
    text.replace(at, 5, path);
  }
  return text;
}

// The header summary as the window would get it, with the field lengths checked.
std::string click(const std::string& folder, const std::string& name) {
  const summaryresult result = getsummary(folder, name);
  std::string seen = hostile::describe(result);
  if (result.summary &&
      (result.summary->copyright.size() != 32 || result.summary->japname.size() != 48 ||
       result.summary->engname.size() != 48)) {
    return "wrong field lengths in " + seen;
  }
  return seen;
}

class HostileImage : public testing::TestWithParam<imagecase> {};

// Every case runs as an unprivileged user, as the launcher does, so that file modes count.
TEST_P(HostileImage, NoCrashNoHangClearMessageNothingChanged) {
  const imagecase& row = GetParam();
  const fixture::tempfolder ondisk;
  std::unique_ptr<fixture::smallfilesystem> tmpfs;
  if (row.ontmpfs) {
    tmpfs = std::make_unique<fixture::smallfilesystem>("size=1m,mode=0755");
    if (!tmpfs->mounted()) {
      GTEST_SKIP() << "needs a tmpfs of its own: " << tmpfs->whynot();
    }
  }
  const std::string& folder = tmpfs ? tmpfs->path() : ondisk.path();
  hostile::writeneighbours(folder);
  if (const std::string why = row.make(folder); why.starts_with(kNoRoom)) {
    GTEST_SKIP() << why;
  } else if (!why.empty()) {
    FAIL() << why;
  }
  const std::string listfolder = *row.subfolder ? joinpath(folder, row.subfolder) : folder;
  const auto before = hostile::fingerprints(folder);

  row.lock(folder);
  const std::optional<std::string> seen =
      asunprivileged([&] { return click(listfolder, row.name); });
  row.restore(folder);

  ASSERT_TRUE(seen) << "cannot run as an unprivileged user";
  if (row.expected == std::string(kSomeSummary)) {
    EXPECT_TRUE(seen->starts_with("summary [") || *seen == kSample || *seen == kBlank) << *seen;
  } else {
    EXPECT_EQ(*seen, replacepath(row.expected, joinpath(listfolder, row.name)));
  }
  EXPECT_EQ(hostile::fingerprints(folder), before);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileImage, testing::ValuesIn(kImages), fixture::rownames{});

}  // namespace
