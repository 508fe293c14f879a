// Reading the small text files of /proc and /sys (cgroup limits, quotas).
#pragma once

#include <cstddef>

// The first `capacity` - 1 bytes of a file, NUL-terminated; false when it
// cannot be read or is empty.
bool readSmallFile(const char* name, char* text, std::size_t capacity);
