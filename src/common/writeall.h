#pragma once

#include <sys/types.h>

#include <string_view>

// Writes all of `bytes` to `fd`, again after an interruption or a short write: true when every
// byte went, else false with errno set (EIO when the system wrote nothing and said no reason).
bool writeall(int fd, std::string_view bytes);

// The same from position `offset` of `fd` on, its file position left as it was.
bool pwriteall(int fd, std::string_view bytes, off_t offset);
