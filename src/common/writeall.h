#pragma once

#include <string_view>

// Writes all of `bytes` to `fd`, again after an interruption or a short write: true when every
// byte went, else false with errno set (EIO when the system wrote nothing and said no reason).
bool writeall(int fd, std::string_view bytes);
