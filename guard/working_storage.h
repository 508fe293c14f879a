// Sizes of working arrays, checked before anything is allocated.
#pragma once

#include <cstdint>
#include <limits>
#include <new>

// rows * cols as an element count, or std::bad_alloc when the product does not
// fit in memory's address range (so a huge p fails cleanly instead of wrapping
// round to a small allocation).
inline std::size_t matrixElementCount(std::uint64_t rows, std::uint64_t cols)
{
    const std::uint64_t limit = std::numeric_limits<std::size_t>::max() / sizeof(double);
    if (cols != 0 && rows > limit / cols) {
        throw std::bad_alloc();
    }
    return static_cast<std::size_t>(rows * cols);
}
