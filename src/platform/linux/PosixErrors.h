#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// What the POSIX backends share.

// A failed call's text: what was tried and the system's own words for the error.
inline std::string os_error(const std::string& what, int error_number)
{
    return what + ": " + std::strerror(error_number);
}

inline int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }
