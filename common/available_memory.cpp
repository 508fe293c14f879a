/*
 * Asks the operating system how much memory is left and throws before an allocation that would
 * exceed it. A request flows from requireMatrixMemory, which works out the size and the name,
 * through requireWorkingMemory, which makes the query, to requireWithinAvailable, which compares
 * and throws. One version of queryAvailableMemory is compiled per platform, and where it returns
 * false the request goes through unchecked. Byte arithmetic saturates at the 64-bit maximum, so a
 * huge size never wraps round to a small one.
 */
#include "available_memory.h"

#include <cstdio>
#include <cstring>
#include <limits>

#if defined(__linux__)
// /proc/meminfo is read with the C library only.
#elif defined(__APPLE__)
#include <mach/mach.h>
#include <sys/sysctl.h>
#elif defined(_WIN32)
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    // The test comes before the addition because a + b itself would already have wrapped.
    return a > kMaxBytes - b ? kMaxBytes : a + b;
}

std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b)
{
    // b != 0 guards the division; a product with 0 is simply 0.
    return b != 0 && a > kMaxBytes / b ? kMaxBytes : a * b;
}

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
        // Keys are compared only at the start of a line, and the colon rules out a longer key that
        // begins with the same letters.
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            const char* cursor = line + keyLength + 1;
            while (isBlank(*cursor)) {
                ++cursor;
            }
            // An empty value or a minus sign ends the search with false; later lines are not
            // tried.
            if (*cursor < '0' || *cursor > '9') {
                return false;
            }
            std::uint64_t kilobytes = 0;
            for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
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
            // Nothing but blanks may follow the unit, so "12 kB" at the end of the text is
            // accepted, while "12 k" and "12 kBx" are not.
            if (*cursor != '\n' && *cursor != '\0') {
                return false;
            }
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

// Formats into fixed arrays, with no allocation, since it is built when memory is short. The text
// of `what` is copied, so the caller's buffer may go out of scope while the exception travels; a
// message longer than message_ is cut.
WorkingStorageShortage::WorkingStorageShortage(std::uint64_t bytes, std::uint64_t available,
                                               const char* what) noexcept
{
    char size[32];
    char spare[32];
    formatByteCount(static_cast<double>(bytes), size, sizeof size);
    formatByteCount(static_cast<double>(available), spare, sizeof spare);
    std::snprintf(message_, sizeof message_, "not enough memory for %s (%s; %s available)", what,
                  size, spare);
}

const char* WorkingStorageShortage::what() const noexcept
{
    return message_;
}

bool parseMemInfo(const char* text, std::uint64_t& bytes)
{
    std::uint64_t available = 0;
    std::uint64_t swapFree = 0;
    // Both values are needed: on failure `bytes` is left untouched rather than holding half of the
    // sum.
    if (!readKilobyteLine(text, "MemAvailable", available) ||
        !readKilobyteLine(text, "SwapFree", swapFree)) {
        return false;
    }
    bytes = saturatingAdd(available, swapFree);
    return true;
}

#if defined(__linux__)

bool queryAvailableMemory(std::uint64_t& bytes)
{
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) {
        return false;
    }
    // MemAvailable and SwapFree are among the first lines; the file is a few
    // kB long.
    char text[16384];
    // One byte is held back for the terminator that the parser relies on to stop.
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    return parseMemInfo(text, bytes);
}

#elif defined(__APPLE__)

bool queryAvailableMemory(std::uint64_t& bytes)
{
    const mach_port_t host = mach_host_self();
    vm_statistics64_data_t pages;
    // In and out: the call reads it as the room in `pages`, so it must be set beforehand.
    mach_msg_type_number_t count = HOST_VM_INFO64_COUNT;
    const kern_return_t statistics =
        host_statistics64(host, HOST_VM_INFO64, reinterpret_cast<host_info64_t>(&pages), &count);
    vm_size_t pageSize = 0;
    const kern_return_t size = host_page_size(host, &pageSize);
    // mach_host_self hands out a port right that has to be given back; doing it before the status
    // test covers the failure path too.
    mach_port_deallocate(mach_task_self(), host);
    if (statistics != KERN_SUCCESS || size != KERN_SUCCESS) {
        return false;
    }
    // The cast widens the first count, so the sum of the two page counts is formed in 64 bits.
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
    // The call fails unless the structure's size is filled in first.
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

bool queryAvailableMemory(std::uint64_t&)
{
    return false;
}

#endif

void formatByteCount(double bytes, char* text, std::size_t capacity)
{
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    std::size_t unit = 0;
    // Steps of 1000, not 1024: 3.2e9 is divided three times and prints as "3.2 GB". The bound on
    // `unit` stops at the last name, however large the number.
    while (bytes >= 1000 && unit + 1 < sizeof units / sizeof units[0]) {
        bytes /= 1000;
        ++unit;
    }
    std::snprintf(text, capacity, "%.3g %s", bytes, units[unit]);
}

void requireWithinAvailable(std::uint64_t bytes, std::uint64_t available, const char* what)
{
    // A request equal to what is available passes.
    if (bytes > available) {
        throw WorkingStorageShortage(bytes, available, what);
    }
}

void requireWorkingMemory(std::uint64_t bytes, const char* what)
{
    std::uint64_t available = 0;
    if (queryAvailableMemory(available)) {
        requireWithinAvailable(bytes, available, what);
    }
}

void requireMatrixMemory(std::uint64_t rows, std::uint64_t cols, const char* name)
{
    char what[128];
    std::snprintf(what, sizeof what, "the %llu-by-%llu %s", static_cast<unsigned long long>(rows),
                  static_cast<unsigned long long>(cols), name);
    // 20000 by 20000 doubles come to 3.2e9 bytes. `what` is a local buffer, which is enough
    // because the exception copies it.
    requireWorkingMemory(saturatingMultiply(saturatingMultiply(rows, cols), sizeof(double)), what);
}
