// Two views of the memory a call takes: the bytes the program holds from the
// C++ heap (every std::vector of the core goes through operator new, which
// this program replaces with a counting one), and the resident set size that
// the kernel reports, which also sees the BLAS library's own buffers.
#pragma once

#include <cstddef>

// Bytes currently held through operator new, and the most held since the
// last resetHeapPeak().
std::size_t heapBytesInUse();
std::size_t heapPeakBytes();
void resetHeapPeak();

// From /proc/self/status: VmRSS and VmHWM in bytes (0 when unavailable).
std::size_t residentBytes();
std::size_t residentPeakBytes();

// Lowers VmHWM to the current VmRSS (writes "5" to /proc/self/clear_refs).
// Returns false where the kernel does not allow it.
bool resetResidentPeak();
