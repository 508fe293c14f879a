/*
 * Works out how many more bytes the process can obtain and throws WorkingStorageShortage when a
 * request exceeds that. The platform queries read the system's counters, on Linux by handing small
 * text files to parsers that only see null-terminated text. queryMemoryHeadroom turns the figures
 * into one number with a label naming the limit behind it, and the require functions compare a
 * request with it. Byte arithmetic saturates, so an oversized request stays oversized instead of
 * wrapping to a small one. Where no figure can be had, the request passes.
 */
#include "available_memory.h"

#include <cstdio>
#include <cstring>
#include <limits>

#if defined(__linux__)
// /proc/meminfo is read with the C library only.
#include <sys/resource.h>
#elif defined(__APPLE__)
#include <mach/mach.h>
#include <sys/sysctl.h>
#elif defined(_WIN32)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "small_file.h"

namespace {

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    // The test subtracts because kMaxBytes - b cannot wrap, while a + b can: kMaxBytes + 1 would
    // come out as 0.
    return a > kMaxBytes - b ? kMaxBytes : a + b;
}

std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b)
{
    // b != 0 guards the division. The quotient rounds down, so a exceeds it exactly when a * b
    // would exceed kMaxBytes.
    return b != 0 && a > kMaxBytes / b ? kMaxBytes : a * b;
}

// Line ends are left out on purpose: skipping blanks must not carry a cursor into the next line.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The value of the line "<key>: <number> kB" in bytes (saturated). The unit
// is required, so that a line cut short (a truncated read) is not taken for a
// smaller number.
bool readKilobyteLine(const char* text, const char* key, std::uint64_t& bytes)
{
    const std::size_t keyLength = std::strlen(key);
    const char* line = text;
    while (line != nullptr && *line != '\0') {
        // Keys are compared at line starts only, and the colon must follow at once, so a longer
        // name beginning with the key does not match. The first matching line decides: if it is
        // malformed the read fails and later lines are not tried.
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            const char* cursor = line + keyLength + 1;
            while (isBlank(*cursor)) {
                ++cursor;
            }
            if (*cursor < '0' || *cursor > '9') {
                return false;
            }
            std::uint64_t kilobytes = 0;
            for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
                // Once the value reaches kMaxBytes it stays there, however many digits follow.
                kilobytes = saturatingAdd(saturatingMultiply(kilobytes, 10),
                                          static_cast<std::uint64_t>(*cursor - '0'));
            }
            while (isBlank(*cursor)) {
                ++cursor;
            }
            if (std::strncmp(cursor, "kB", 2) != 0) {
                return false;
            }
            cursor += 2;
            while (isBlank(*cursor) || *cursor == '\r') {
                ++cursor;
            }
            if (*cursor != '\n' && *cursor != '\0') {
                return false;
            }
            // The kernel's kB is 1024 bytes, so "2 kB" gives 2048. bytes is written only here, so
            // a failed read leaves the caller's value alone.
            bytes = saturatingMultiply(kilobytes, 1024);
            return true;
        }
        line = std::strchr(line, '\n');
        if (line != nullptr) {
            ++line;
        }
    }
    return false;
}

}  // namespace

// The message is formatted into a buffer inside the exception, cut to fit if what is long. A null
// limit reads as "available", for example "not enough memory for the 100000-by-100000 matrix (80
// GB; 16 GB available)".
WorkingStorageShortage::WorkingStorageShortage(std::uint64_t bytes, std::uint64_t available,
                                               const char* what, const char* limit) noexcept
{
    char size[32];
    char spare[32];
    formatByteCount(static_cast<double>(bytes), size, sizeof size);
    formatByteCount(static_cast<double>(available), spare, sizeof spare);
    std::snprintf(message_, sizeof message_, "not enough memory for %s (%s; %s %s)", what, size,
                  spare, limit != nullptr ? limit : "available");
}

const char* WorkingStorageShortage::what() const noexcept
{
    return message_;
}

// Both lines must be present, though either may say 0. With 8000 kB available and 2000 kB of free
// swap the result is 10000 * 1024 = 10240000 bytes.
bool parseMemInfo(const char* text, std::uint64_t& bytes)
{
    std::uint64_t available = 0;
    std::uint64_t swapFree = 0;
    if (!readKilobyteLine(text, "MemAvailable", available) ||
        !readKilobyteLine(text, "SwapFree", swapFree)) {
        return false;
    }
    bytes = saturatingAdd(available, swapFree);
    return true;
}

bool parseVmSize(const char* text, std::uint64_t& bytes)
{
    return readKilobyteLine(text, "VmSize", bytes);
}

// Copies the path of the v2 entry (unified) or of the v1 entry that carries the memory controller.
// The path keeps its leading slash, so callers append it directly to the mount point.
bool parseCgroupPath(const char* text, bool unified, char* path, std::size_t capacity)
{
    // Lines are "<id>:<controllers>:<path>"; v2 has id 0 and no controllers.
    const char* line = text;
    while (line != nullptr && *line != '\0') {
        const char* end = std::strchr(line, '\n');
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - line)
                                                  : std::strlen(line);
        const char* first = static_cast<const char*>(std::memchr(line, ':', length));
        // Only the first two colons split the line; further ones belong to the path. In "0::/a"
        // (length 5) the first is at index 1, and the search covers the 3 characters from index 2.
        const char* second =
            first != nullptr
                ? static_cast<const char*>(std::memchr(first + 1, ':', length - (first + 1 - line)))
                : nullptr;
        if (second != nullptr) {
            bool match = false;
            if (unified) {
                match = first == line + 1 && line[0] == '0' && second == first + 1;
            } else {
                // A comma-separated list of controllers, "memory" among them.
                const char* word = first + 1;
                // Whole words are compared: in "cpuset,memory" the first also has six letters but
                // differs, and the second matches. After the last word, word moves past second and
                // ends the loop.
                while (word < second && !match) {
                    const char* comma = static_cast<const char*>(
                        std::memchr(word, ',', static_cast<std::size_t>(second - word)));
                    const char* wordEnd = comma != nullptr ? comma : second;
                    match = wordEnd - word == 6 && std::strncmp(word, "memory", 6) == 0;
                    word = wordEnd + 1;
                }
            }
            const std::size_t pathLength = length - static_cast<std::size_t>(second + 1 - line);
            if (match) {
                // A path that does not fit with its terminator is refused rather than cut, since a
                // shortened path could name another group.
                if (pathLength + 1 > capacity || pathLength == 0) {
                    return false;
                }
                std::memcpy(path, second + 1, pathLength);
                path[pathLength] = '\0';
                return true;
            }
        }
        line = end != nullptr ? end + 1 : nullptr;
    }
    return false;
}

// Expects a file holding a single number, with at most trailing spaces and line ends. "max"
// returns false, which callers take as no limit.
bool parseCgroupBytes(const char* text, std::uint64_t& bytes)
{
    const char* cursor = text;
    if (*cursor < '0' || *cursor > '9') {
        return false;  // "max", or nothing
    }
    std::uint64_t value = 0;
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
        value = saturatingAdd(saturatingMultiply(value, 10),
                              static_cast<std::uint64_t>(*cursor - '0'));
    }
    while (*cursor == ' ' || *cursor == '\n' || *cursor == '\r') {
        ++cursor;
    }
    if (*cursor != '\0') {
        return false;
    }
    bytes = value;
    return true;
}

#if defined(__linux__)

namespace {

bool readCgroupFile(const char* folder, const char* name, std::uint64_t& bytes)
{
    char file[4400];
    char text[64];
    std::snprintf(file, sizeof file, "%s/%s", folder, name);
    return readSmallFile(file, text, sizeof text) && parseCgroupBytes(text, bytes);
}

// Limit minus usage in the folder of a control group, when it has a limit.
// v1 reports "no limit" as a huge number (a page-rounded 2^63 - 1).
bool cgroupRoomIn(const char* folder, bool unified, std::uint64_t& bytes)
{
    std::uint64_t limit = 0;
    std::uint64_t usage = 0;
    const char* limitFile = unified ? "memory.max" : "memory.limit_in_bytes";
    const char* usageFile = unified ? "memory.current" : "memory.usage_in_bytes";
    // 2^62 lies below the v1 "no limit" number whatever the page size it was rounded to, and a
    // saturated parse also lands above it.
    if (!readCgroupFile(folder, limitFile, limit) || limit >= (std::uint64_t{1} << 62) ||
        !readCgroupFile(folder, usageFile, usage)) {
        return false;
    }
    // Usage can stand above the limit, for instance after the limit was lowered; the unsigned
    // difference would then wrap to a huge room.
    bytes = limit > usage ? limit - usage : 0;
    return true;
}

// The room under the memory limit of this process's control group: its own
// folder, and the mount's root where the group's path is not visible there
// (inside a container, whose root is its own group).
bool queryCgroupRoom(std::uint64_t& bytes, const char*& limit)
{
    char text[4096];
    if (!readSmallFile("/proc/self/cgroup", text, sizeof text)) {
        return false;
    }
    char path[2048];
    char folder[4200];
    // v2 is tried first. On a host with both hierarchies the v2 entry can exist while the memory
    // controller is still under v1; the v2 files are then absent and control falls through to the
    // v1 entry.
    if (parseCgroupPath(text, true, path, sizeof path)) {
        std::snprintf(folder, sizeof folder, "/sys/fs/cgroup%s", path);
        if (cgroupRoomIn(folder, true, bytes) || cgroupRoomIn("/sys/fs/cgroup", true, bytes)) {
            limit = "left under the cgroup memory limit, memory.max";
            return true;
        }
    }
    if (parseCgroupPath(text, false, path, sizeof path)) {
        std::snprintf(folder, sizeof folder, "/sys/fs/cgroup/memory%s", path);
        if (cgroupRoomIn(folder, false, bytes) ||
            cgroupRoomIn("/sys/fs/cgroup/memory", false, bytes)) {
            limit = "left under the cgroup memory limit, memory.limit_in_bytes";
            return true;
        }
    }
    return false;
}

}  // namespace

bool queryAvailableMemory(std::uint64_t& bytes)
{
    // MemAvailable and SwapFree are among the first lines; the file is a few
    // kB long.
    char text[16384];
    return readSmallFile("/proc/meminfo", text, sizeof text) && parseMemInfo(text, bytes);
}

// Room under the soft address-space limit: a cap of 4 GiB with VmSize at 1 GiB leaves 3 GiB. False
// covers both no limit and an unreadable size.
bool queryAddressSpaceHeadroom(std::uint64_t& bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return false;
    }
    char text[8192];
    std::uint64_t size = 0;
    if (!readSmallFile("/proc/self/status", text, sizeof text) || !parseVmSize(text, size)) {
        return false;
    }
    const std::uint64_t cap = static_cast<std::uint64_t>(limit.rlim_cur);
    bytes = cap > size ? cap - size : 0;
    return true;
}

// Keeps the smallest of the figures that could be read, with its label: 8 GB available, 6 GB of
// address space and 2 GB in the control group give 2 GB. On a tie the earlier label stays.
bool queryMemoryHeadroom(MemoryHeadroom& headroom)
{
    bool known = false;
    std::uint64_t bytes = 0;
    if (queryAvailableMemory(bytes)) {
        headroom.bytes = bytes;
        headroom.limit = "available";
        known = true;
    }
    // !known comes first so that headroom.bytes is not read before a figure has been stored in it.
    if (queryAddressSpaceHeadroom(bytes) && (!known || bytes < headroom.bytes)) {
        headroom.bytes = bytes;
        headroom.limit = "left under the address-space limit, RLIMIT_AS";
        known = true;
    }
    const char* limit = nullptr;
    if (queryCgroupRoom(bytes, limit) && (!known || bytes < headroom.bytes)) {
        headroom.bytes = bytes;
        headroom.limit = limit;
        known = true;
    }
    return known;
}

#elif defined(__APPLE__)

bool queryAvailableMemory(std::uint64_t& bytes)
{
    const mach_port_t host = mach_host_self();
    vm_statistics64_data_t pages;
    // On entry count tells the call how much room pages has; the call overwrites it with the
    // amount filled in.
    mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
    const kern_return_t statistics =
        host_statistics64(host, HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&pages), &count);
    vm_size_t pageSize = 0;
    const kern_return_t size = host_page_size(host, &pageSize);
    // mach_host_self hands out a port right that must be given back. Releasing it before the
    // results are checked covers the failure exit too.
    mach_port_deallocate(mach_task_self(), host);
    if (statistics != KERN_SUCCESS || size != KERN_SUCCESS) {
        return false;
    }
    // Inactive pages count as obtainable because the system can reclaim them. The cast comes
    // before the addition, as the page counters are 32-bit and their sum could wrap.
    const std::uint64_t physical = saturatingMultiply(
        static_cast<std::uint64_t>(pages.free_count) + pages.inactive_count, pageSize);

    xsw_usage swap{};
    std::size_t swapSize = sizeof swap;
    if (sysctlbyname("vm.swapusage", &swap, &swapSize, nullptr, 0) != 0) {
        return false;
    }
    bytes = saturatingAdd(physical, swap.xsu_avail);
    return true;
}

#elif defined(_WIN32)

bool queryAvailableMemory(std::uint64_t& bytes)
{
    MEMORYSTATUSEX status;
    // The call fails unless the structure's size is set beforehand.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) {
        return false;
    }
    // Windows does not overcommit: an allocation needs commit charge, and
    // ullAvailPageFile is what this process can still commit, backed by
    // physical memory and the page file together (adding ullAvailPhys to it
    // would count physical memory twice).
    bytes = status.ullAvailPageFile;
    return true;
}

#else

// With no known source on this platform, false makes requireWorkingMemory let requests through.
bool queryAvailableMemory(std::uint64_t&)
{
    return false;
}

#endif

#if !defined(__linux__)

bool queryAddressSpaceHeadroom(std::uint64_t&)
{
    return false;
}

// There is a single figure here, so no minimum is taken and the label is fixed.
bool queryMemoryHeadroom(MemoryHeadroom& headroom)
{
    if (!queryAvailableMemory(headroom.bytes)) {
        return false;
    }
    headroom.limit = "available";
    return true;
}

#endif

// Units are decimal and three significant digits are kept: 1536000 becomes "1.54 MB". Values
// beyond the last unit stay in YB.
void formatByteCount(double bytes, char* text, std::size_t capacity)
{
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    std::size_t unit = 0;
    while (bytes >= 1000 && unit + 1 < sizeof units / sizeof units[0]) {
        bytes /= 1000;
        ++unit;
    }
    std::snprintf(text, capacity, "%.3g %s", bytes, units[unit]);
}

void requireWithinAvailable(std::uint64_t bytes, std::uint64_t available, const char* what,
                            const char* limit)
{
    // A request equal to the available amount passes.
    if (bytes > available) {
        throw WorkingStorageShortage(bytes, available, what, limit);
    }
}

// The headroom is a snapshot and nothing is reserved, so a later allocation can still fail. When
// no headroom is known the check does nothing.
void requireWorkingMemory(std::uint64_t bytes, const char* what)
{
    MemoryHeadroom headroom;
    if (queryMemoryHeadroom(headroom)) {
        requireWithinAvailable(bytes, headroom.bytes, what, headroom.limit);
    }
}

void requireMatrixMemory(std::uint64_t rows, std::uint64_t cols, const char* name)
{
    char what[128];
    std::snprintf(what, sizeof what, "the %llu-by-%llu %s", static_cast<unsigned long long>(rows),
                  static_cast<unsigned long long>(cols), name);
    // Sized for doubles: 100000 by 20000 asks for 16 GB. Unsaturated, 2^32 by 2^32 would wrap to 0
    // bytes and pass; here it becomes kMaxBytes.
    requireWorkingMemory(saturatingMultiply(saturatingMultiply(rows, cols), sizeof(double)), what);
}
