#pragma once

#include <memory>
#include <string>

namespace fixture {

class tempfolder;

// Points the descriptor `fd` (the standard output or error) at a file of its own from now until
// `finish`, or the destructor, points it back.
class outputcapture {
 public:
  explicit outputcapture(int fd);
  ~outputcapture();
  outputcapture(const outputcapture&) = delete;
  outputcapture& operator=(const outputcapture&) = delete;

  // Empty while the descriptor goes to the file, else why it could not be pointed there.
  const std::string& whynot() const { return whynot_; }

  // Points the descriptor back and gives all that was written to it meanwhile.
  std::string finish();

 private:
  int fd_;
  int saved_ = -1;
  std::unique_ptr<tempfolder> folder_;
  std::string whynot_;
};

}  // namespace fixture
