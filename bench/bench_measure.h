// The timed part of a run: the options that size it, and the measurement of
// the bandwidth and of one family at one problem size, in this process.
#pragma once

#include <cstdint>
#include <vector>

#include "bench_plugins.h"
#include "bench_results.h"
#include "bench_timing.h"

struct Options {
    std::vector<ProblemSize> sizes = {
        {100, 500}, {250, 1000}, {500, 2000}, {750, 3000}, {1000, 4000}};
    int repetitions = 7;
    int blasThreads = 1;
    bool threadCheck = true;
    double setUpSeconds = 1.0;      // target total of the set-up samples of one family and size
    double iterationSeconds = 0.2;  // target length of one timed batch of iterations
    double dcSeconds = 0.8;         // target length of the ADMM part of one DC call
    std::uint64_t dcPasses = 3;
};

// A progress line on stderr (the report goes to stdout).
void progress(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ceil(value), kept within [low, high]; low for NaN.
std::uint64_t clampCount(double value, std::uint64_t low, std::uint64_t high);

// One warm-up pass, then `repetitions` timed passes into the results.
void measureBandwidth(int repetitions, BandwidthProbe& bandwidth, RunResults& results);

// Figures 1 to 3 for one family at one size: the set-up against its own BLAS
// calls, each of the family's plug-ins per iteration against one dpotrs, and
// the dpotrs against reading its factor. Appends one FamilyResult and one
// PlugInResult per plug-in of the family (their memory is measured apart),
// and a bandwidth sample per repetition.
void measureFamily(const Options& options, Family family, ProblemSize size,
                   const BenchProblem& problem, BandwidthProbe& bandwidth, RunResults& results);
