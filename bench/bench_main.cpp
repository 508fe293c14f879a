// edgediff_bench: how close the solver core comes to what the machine and its
// BLAS allow, as ratios measured in one process.
//
//   1. set-up time / time of the set-up's own dgemm + dpotrf, timed alone
//   2. time per ADMM iteration / time of one dpotrs on the same factor
//   3. time of one dpotrs / time to read the factor's triangle twice at the
//      memory bandwidth measured in this run
//   4. peak memory of a call / (8*p^2 + 8*n*p bytes)
//   5. growth exponents of set-up and per-iteration time in p
//
// Every time is the median of interleaved repetitions, after one untimed
// warm-up. Progress goes to stderr, the report (Markdown) to stdout.
//
// Usage: edgediff_bench [--quick] [--sizes 100x500,250x1000,...] [--reps N]
//                       [--blas-threads N] [--no-thread-check]
// (--peak-child and --thread-child are the program calling itself, to measure
// one call's memory, or the BLAS at another thread count, in a fresh process.)
//
// Where things are:
//   bench_main.cpp        the options and the sequence of a run (this file)
//   bench_plugins.*       the core's calls: plug-ins, set-ups, timed solves
//   bench_references.*    the BLAS calls and memory reads they are measured against
//   bench_measure.*       figures 1 to 3 for one family and size
//   bench_child.*         figure 4 and the thread check, in child processes
//   bench_machine.*       the machine and library the run was made on
//   bench_results.h       the records of a run and each figure's formula
//   bench_report.*        the Markdown report, one section per figure
//   bench_problem.*, bench_timing.*, bench_memory.*, bench_console.cpp: the
//                         problems, clocks, memory counters and console hook

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_child.h"
#include "bench_machine.h"
#include "bench_measure.h"
#include "bench_report.h"

namespace {

bool parseSizes(const char* text, std::vector<ProblemSize>& sizes)
{
    sizes.clear();
    std::string list = text;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        unsigned long long n = 0, p = 0;
        if (std::sscanf(list.substr(start, end - start).c_str(), "%llux%llu", &n, &p) != 2 ||
            n == 0 || p < 2) {
            return false;
        }
        sizes.push_back({n, p});
        start = end + 1;
    }
    return !sizes.empty();
}

int usage()
{
    std::fprintf(
        stderr,
        "usage: edgediff_bench [--quick] [--sizes NxP,NxP,...] [--reps N] [--blas-threads N] "
        "[--no-thread-check]\n");
    return 2;
}

// Returns false on an unknown option.
bool parseOptions(int argc, char** argv, Options& options)
{
    for (int k = 1; k < argc; ++k) {
        const std::string argument = argv[k];
        if (argument == "--quick") {
            options.sizes = {{100, 500}, {250, 1000}};
            options.repetitions = 3;
            options.setUpSeconds = 0.2;
            options.iterationSeconds = 0.05;
            options.dcSeconds = 0.2;
        } else if (argument == "--sizes" && k + 1 < argc) {
            if (!parseSizes(argv[++k], options.sizes)) {
                return false;
            }
        } else if (argument == "--reps" && k + 1 < argc) {
            options.repetitions = std::max(1, std::atoi(argv[++k]));
        } else if (argument == "--blas-threads" && k + 1 < argc) {
            options.blasThreads = std::max(1, std::atoi(argv[++k]));
        } else if (argument == "--no-thread-check") {
            options.threadCheck = false;
        } else {
            return false;
        }
    }
    return true;
}

// Figure 4 for every plug-in and size, each call in a fresh process of its
// own: memory[s][m] is plug-in m of benchPlugIns() at size s.
std::vector<std::vector<PeakMemory>> measureMemory(const Options& options, const std::string& self)
{
    std::vector<std::vector<PeakMemory>> memory(options.sizes.size());
    for (std::size_t s = 0; s < options.sizes.size(); ++s) {
        for (const PlugIn& plugIn : benchPlugIns()) {
            progress("memory: %s n=%llu p=%llu\n", plugIn.name,
                     (unsigned long long)options.sizes[s].n,
                     (unsigned long long)options.sizes[s].p);
            memory[s].push_back(
                measurePeakMemory(self, plugIn, options.sizes[s], options.blasThreads));
        }
    }
    return memory;
}

// Hands the memory of size s to the plug-in results from index `first` on.
void attachMemory(const std::vector<PeakMemory>& memoryOfSize, std::size_t first,
                  RunResults& results)
{
    const std::vector<PlugIn> plugIns = benchPlugIns();
    for (std::size_t k = first; k < results.plugIns.size(); ++k) {
        for (std::size_t m = 0; m < plugIns.size(); ++m) {
            if (std::strcmp(plugIns[m].name, results.plugIns[k].plugIn.name) == 0) {
                results.plugIns[k].memory = memoryOfSize[m];
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--peak-child") == 0) {
        return peakChild(argv[2], std::strtoull(argv[3], nullptr, 10),
                         std::strtoull(argv[4], nullptr, 10));
    }
    if (argc == 6 && std::strcmp(argv[1], "--thread-child") == 0) {
        return threadChild(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10),
                           std::atoi(argv[4]), std::atof(argv[5]));
    }

    Options options;
    if (!parseOptions(argc, argv, options)) {
        return usage();
    }
    const std::string self = selfPath();
    restartWithBlasThreads(self, options.blasThreads, argv);
    const double started = secondsNow();

    RunResults results;
    results.repetitions = options.repetitions;

    // Memory first, each call in a fresh process of its own.
    const std::vector<std::vector<PeakMemory>> memory = measureMemory(options, self);

    BandwidthProbe bandwidth(256u << 20);
    measureBandwidth(options.repetitions, bandwidth, results);

    for (std::size_t s = 0; s < options.sizes.size(); ++s) {
        const ProblemSize size = options.sizes[s];
        const BenchProblem problem = problemFor(size);
        for (Family family : benchFamilies()) {
            progress("timing: %s n=%llu p=%llu (%.0f s so far)\n", familyName(family),
                     (unsigned long long)size.n, (unsigned long long)size.p,
                     secondsNow() - started);
            const std::size_t before = results.plugIns.size();
            measureFamily(options, family, size, problem, bandwidth, results);
            attachMemory(memory[s], before, results);
        }
    }

    if (options.threadCheck && usableCpus() >= 2 && !self.empty()) {
        results.threadCheck = runThreadCheck(self, options.sizes.back(), options);
    }

    results.machine = probeMachine();
    results.runSeconds = secondsNow() - started;
    printReport(results);
    return 0;
}
