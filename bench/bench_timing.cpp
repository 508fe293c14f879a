#include "bench_timing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
volatile std::uint64_t checksumSink = 0;
}

void keepChecksum(std::uint64_t value)
{
    checksumSink = checksumSink + value;
}

double median(std::vector<double> samples)
{
    if (samples.empty()) {
        return 0.0;
    }
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    if (samples.size() % 2 == 1) {
        return samples[middle];
    }
    return 0.5 * (samples[middle - 1] + samples[middle]);
}

double logLogSlope(const std::vector<double>& sizes, const std::vector<double>& values)
{
    const std::size_t count = std::min(sizes.size(), values.size());
    if (count < 2) {
        return 0.0;
    }
    double meanX = 0.0;
    double meanY = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        meanX += std::log(sizes[k]);
        meanY += std::log(values[k]);
    }
    meanX /= static_cast<double>(count);
    meanY /= static_cast<double>(count);
    double covariance = 0.0;
    double variance = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const double dx = std::log(sizes[k]) - meanX;
        covariance += dx * (std::log(values[k]) - meanY);
        variance += dx * dx;
    }
    return covariance / variance;
}

std::uint64_t sumBits(const double* data, std::size_t count)
{
    // Four independent two-lane accumulators, 64 bytes per step, so that the
    // loop is limited by loads and not by the chain of additions.
    typedef std::uint64_t Lanes __attribute__((vector_size(16)));
    Lanes sums[4] = {};
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        for (int lane = 0; lane < 4; ++lane) {
            Lanes words;
            std::memcpy(&words, data + k + 2 * lane, sizeof words);
            sums[lane] += words;
        }
    }
    const Lanes total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    std::uint64_t sum = total[0] + total[1];
    for (; k < count; ++k) {
        std::uint64_t bits;
        std::memcpy(&bits, data + k, sizeof bits);
        sum += bits;
    }
    return sum;
}

std::uint64_t streamUpperTriangleTwice(const double* matrix, std::uint64_t p)
{
    // Forward over the columns, then backward, as the solves with R' and R
    // go: what the first pass leaves in cache, the second finds there.
    std::uint64_t sum = 0;
    for (std::uint64_t column = 0; column < p; ++column) {
        sum += sumBits(matrix + column * p, column + 1);
    }
    for (std::uint64_t column = p; column-- > 0;) {
        sum += sumBits(matrix + column * p, column + 1);
    }
    return sum;
}

BandwidthProbe::BandwidthProbe(std::size_t bytes) : buffer_(bytes / sizeof(double))
{
    // Distinct values, written once, so that every page is really backed.
    for (std::size_t k = 0; k < buffer_.size(); ++k) {
        buffer_[k] = static_cast<double>(k);
    }
}

double BandwidthProbe::measure()
{
    std::uint64_t sum = 0;
    const double seconds = timeOnce([&] { sum = sumBits(buffer_.data(), buffer_.size()); });
    keepChecksum(sum);
    return static_cast<double>(bytes()) / seconds;
}
