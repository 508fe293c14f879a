/*
 * Counts the bytes held through operator new by replacing the global new and delete, and asks the
 * kernel for the resident size. The replaced forms of new end in countedAllocate, which stores the
 * requested size just before the memory it hands out; the matching deletes end in countedRelease,
 * which reads that size back to lower the count. The two counters are atomics shared by all
 * threads. The resident figures come from separate reads of /proc and do not touch the counters.
 */
#include "bench_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<std::size_t> bytesInUse{0};
std::atomic<std::size_t> peakBytes{0};

// Each block carries its size in a 16-byte header, which keeps the 16-byte
// alignment that operator new promises.
constexpr std::size_t kHeader = 16;

void* countedAllocate(std::size_t size) noexcept
{
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) {
        return nullptr;
    }
    // Only the caller's size is stored and counted: a request for 100 bytes takes 116 from malloc
    // but adds 100.
    std::memcpy(block, &size, sizeof size);
    const std::size_t now = bytesInUse.fetch_add(size) + size;
    std::size_t peak = peakBytes.load();
    // A failed exchange reloads peak, so the loop ends when another thread has stored a peak at
    // least as high or when this one succeeds.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void countedRelease(void* pointer) noexcept
{
    if (pointer == nullptr) {
        return;
    }
    // Valid only for pointers from countedAllocate, since the header is found by stepping back.
    void* block = static_cast<char*>(pointer) - kHeader;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    bytesInUse.fetch_sub(size);
    std::free(block);
}

void* allocateOrThrow(std::size_t size)
{
    void* pointer = countedAllocate(size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

// A "VmXXX:   1234 kB" line of /proc/self/status, in bytes.
std::size_t statusField(const char* name)
{
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) {
        return 0;
    }
    char line[256];
    std::size_t bytes = 0;
    const std::size_t nameLength = std::strlen(name);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            // strtoull skips the padding and stops at the unit, so 1234 kB becomes 1263616.
            bytes =
                static_cast<std::size_t>(std::strtoull(line + nameLength + 1, nullptr, 10)) * 1024;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

}  // namespace

std::size_t heapBytesInUse()
{
    return bytesInUse.load();
}

std::size_t heapPeakBytes()
{
    return peakBytes.load();
}

void resetHeapPeak()
{
    // Restarts from what is held now, not from zero, so blocks still alive count towards the next
    // peak.
    peakBytes.store(bytesInUse.load());
}

std::size_t residentBytes()
{
    return statusField("VmRSS");
}

std::size_t residentPeakBytes()
{
    return statusField("VmHWM");
}

bool resetResidentPeak()
{
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fputs("5", file) >= 0;
    // fclose comes first so the stream is closed even after a failed write; it also flushes, so a
    // refusal by the kernel may only show here.
    return (std::fclose(file) == 0) && written;
}

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocate(size);
}

void operator delete(void* pointer) noexcept
{
    countedRelease(pointer);
}

void operator delete[](void* pointer) noexcept
{
    countedRelease(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    countedRelease(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    countedRelease(pointer);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    countedRelease(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    countedRelease(pointer);
}
