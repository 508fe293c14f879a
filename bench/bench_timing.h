// Clocks, medians, slopes and the memory-streaming reference loops.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

inline double secondsNow()
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Wall time of one call of f, in seconds.
template <class Work>
double timeOnce(Work&& work)
{
    const double start = secondsNow();
    work();
    return secondsNow() - start;
}

// The median of the samples (the mean of the middle two for an even count).
double median(std::vector<double> samples);

// Least-squares slope of log(value) against log(size): the exponent e of
// value ~ size^e over the sizes given.
double logLogSlope(const std::vector<double>& sizes, const std::vector<double>& values);

// Reads `count` doubles once and returns a checksum of their bit patterns.
// Integer addition may be reordered and vectorised freely, so the loop runs
// at load speed rather than at the speed of a chain of floating-point adds.
std::uint64_t sumBits(const double* data, std::size_t count);

// Reads the upper triangle of a column-major p-by-p array (leading dimension
// p) twice, first from column 0 up and then from column p-1 down, in the
// order of the two triangular solves of one Cholesky solve. Returns a
// checksum.
std::uint64_t streamUpperTriangleTwice(const double* matrix, std::uint64_t p);

// Read bandwidth from memory: a read-only pass over an array far larger than
// the last-level cache.
class BandwidthProbe {
public:
    explicit BandwidthProbe(std::size_t bytes);
    // One timed pass; returns bytes per second.
    double measure();
    std::size_t bytes() const { return buffer_.size() * sizeof(double); }

private:
    std::vector<double> buffer_;
};

// Keeps checksums alive so the compiler cannot drop the loops that make them.
void keepChecksum(std::uint64_t value);
