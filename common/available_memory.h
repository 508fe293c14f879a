// The memory the system can still give this process, and the check made
// before a working array so large that, under the kernel's overcommit, the
// zero-fill could get the whole host process killed instead of failing the
// allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// A working array larger than the memory available. Derives from
// std::bad_alloc, so every handler of a failed allocation handles it too;
// what() names the array, its size and the size available, e.g.
// "not enough memory for the 20000-by-20000 system matrix (3.2 GB; 1.1 GB available)".
class WorkingStorageShortage : public std::bad_alloc {
public:
    WorkingStorageShortage(std::uint64_t bytes, std::uint64_t available, const char* what) noexcept;
    const char* what() const noexcept override;

private:
    char message_[256];
};

// The memory available now, in bytes: what can be had without swapping out
// other processes, plus free swap. Linux: MemAvailable + SwapFree from
// /proc/meminfo; macOS: free and inactive pages plus the swap not in use;
// Windows: the memory this process can still commit (physical memory and the
// page file). False when the system does not say.
bool queryAvailableMemory(std::uint64_t& bytes);

// MemAvailable + SwapFree, in bytes, from the text of /proc/meminfo (the
// values there are in kB). False when either line is missing or unreadable.
bool parseMemInfo(const char* text, std::uint64_t& bytes);

// A byte count as a reader takes it in: "3.2 GB", "200 TB", "800 bytes".
void formatByteCount(double bytes, char* text, std::size_t capacity);

// Throws WorkingStorageShortage when `bytes` exceed `available`.
void requireWithinAvailable(std::uint64_t bytes, std::uint64_t available, const char* what);

// Throws WorkingStorageShortage when `bytes` exceed the memory available now
// (queryAvailableMemory); does nothing when that is unknown. `what` names the
// array for the message ("the 20000-by-20000 system matrix").
void requireWorkingMemory(std::uint64_t bytes, const char* what);

// requireWorkingMemory for a rows-by-cols array of doubles, named
// "the <rows>-by-<cols> <name>".
void requireMatrixMemory(std::uint64_t rows, std::uint64_t cols, const char* name);
