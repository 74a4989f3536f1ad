#pragma once

// Owns an open descriptor and closes it when it goes (letting go of any lock taken on it).
class filedescriptor {
 public:
  filedescriptor() = default;
  explicit filedescriptor(int fd) noexcept : fd_(fd) {}
  ~filedescriptor() { reset(); }
  filedescriptor(filedescriptor&& other) noexcept : fd_(other.release()) {}
  filedescriptor& operator=(filedescriptor&& other) noexcept;
  filedescriptor(const filedescriptor&) = delete;
  filedescriptor& operator=(const filedescriptor&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() noexcept;
  // Closes the descriptor held, if any, and holds `fd`.
  void reset(int fd = -1) noexcept;
  // Closes the descriptor now: 0, or -1 with errno set (for a writer, the last word on whether
  // the data reached the file). The object holds none after, whatever the result.
  int close() noexcept;

 private:
  int fd_ = -1;
};
