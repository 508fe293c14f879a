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
// what() names the array, its size, the size available and, when given, the
// limit that set it, e.g. "not enough memory for the 20000-by-20000 system
// matrix (3.2 GB; 1.1 GB left under the address-space limit, RLIMIT_AS)".
class WorkingStorageShortage : public std::bad_alloc {
public:
    WorkingStorageShortage(std::uint64_t bytes, std::uint64_t available, const char* what,
                           const char* limit = nullptr) noexcept;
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

// What this process can still have: the smallest of the memory the system
// has available (queryAvailableMemory), the room left under the process's
// address-space limit (RLIMIT_AS, `ulimit -v`: the limit minus VmSize) and
// the room left under its control group's memory limit (cgroup v2
// memory.max - memory.current, or v1 memory.limit_in_bytes -
// memory.usage_in_bytes), with the words that name the one it came from in
// a message ("available", "left under the address-space limit, RLIMIT_AS",
// ...). False when none of them is known.
struct MemoryHeadroom {
    std::uint64_t bytes = 0;
    const char* limit = nullptr;
};
bool queryMemoryHeadroom(MemoryHeadroom& headroom);

// The room left under the address-space limit alone; false when there is no
// such limit (or it is unknown).
bool queryAddressSpaceHeadroom(std::uint64_t& bytes);

// VmSize of /proc/self/status, in bytes.
bool parseVmSize(const char* text, std::uint64_t& bytes);

// The control group of the memory controller in the text of /proc/self/cgroup:
// the "0::<path>" line (v2) when `unified`, else the line whose controllers
// include "memory" (v1). False when there is none or it does not fit.
bool parseCgroupPath(const char* text, bool unified, char* path, std::size_t capacity);

// A byte count as a cgroup file holds it; false for "max" (no limit) and for
// anything that is not a number.
bool parseCgroupBytes(const char* text, std::uint64_t& bytes);

// A byte count as a reader takes it in: "3.2 GB", "200 TB", "800 bytes".
void formatByteCount(double bytes, char* text, std::size_t capacity);

// Throws WorkingStorageShortage when `bytes` exceed `available`; `limit`
// names where `available` came from (null: the system's available memory).
void requireWithinAvailable(std::uint64_t bytes, std::uint64_t available, const char* what,
                            const char* limit = nullptr);

// Throws WorkingStorageShortage when `bytes` exceed the memory this process
// can still have (queryMemoryHeadroom); does nothing when that is unknown.
// `what` names the array for the message ("the 20000-by-20000 system matrix").
void requireWorkingMemory(std::uint64_t bytes, const char* what);

// requireWorkingMemory for a rows-by-cols array of doubles, named
// "the <rows>-by-<cols> <name>".
void requireMatrixMemory(std::uint64_t rows, std::uint64_t cols, const char* name);
