// What one run of the benchmark measured, as plain records, and the figures
// computed from them. Each ratio's formula is written once, here; the tables
// and the targets of the report (bench_report.cpp) use these functions.
// Figure 5, the growth exponents, is fitted in the report from the times of
// figures 1 and 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_plugins.h"

// One call's memory, measured in a fresh process (bench_child.cpp).
struct PeakMemory {
    bool measured = false;
    double inputs = 0;         // A, y, edge list, weights and x, as the gateway hands them over
    double heapFirst = 0;      // operator-new high-water of a first call in a fresh process
    double residentFirst = 0;  // VmHWM growth during that call
    double residentLater = 0;  // VmHWM growth during a second, identical call
    bool peakReset = false;    // whether VmHWM could be lowered before each call
};

// A family's set-up and solve at one size, with their references.
struct FamilyResult {
    Family family;
    ProblemSize size;
    std::uint64_t nEdges;
    double setUp;
    double gemm;
    double potrf;
    double freshMatrix;     // a fresh zero-filled p-by-p array
    double hugePageMatrix;  // the same with huge pages (< 0: not measured)
    double gemv;            // A'y
    double choleskySolve;
    double triangularPair;
    double triangleStream;
    std::uint64_t solveCount;
};

// A plug-in's iteration at one size.
struct PlugInResult {
    PlugIn plugIn;
    ProblemSize size;
    double iteration;          // seconds per ADMM iteration
    double choleskySolve;      // dpotrs on the same factor
    std::uint64_t iterations;  // iterations per solve timed
    std::uint64_t passes;      // DC passes per call (1 for a convex solve)
    bool countsAsAsked;        // the solver made exactly the iterations/passes asked for
    PeakMemory memory;
};

// The signed-difference set-up and an edgediff iteration at one BLAS thread
// count, measured in a process started with that count (bench_child.cpp).
struct ThreadTimes {
    bool measured = false;
    double setUp = 0, gemm = 0, potrf = 0, choleskySolve = 0, iteration = 0;
};

struct ThreadCheck {
    bool run = false;
    ProblemSize size{};
    std::vector<ThreadTimes> times;  // times[k]: k + 1 BLAS threads
};

// The machine and library the run was made on (bench_machine.cpp).
struct MachineFacts {
    std::string date;
    std::string cpu;
    long coresOnline = 0;
    int coresUsable = 0;
    std::string lastLevelCache;  // empty where sysfs does not say
    std::string blasConfig;
    std::string blasCoreName;
    int blasThreads = 0;
    int blasThreadsUnset = 0;  // what OpenBLAS would use without a setting
    std::string compiler;
    std::string buildType;
};

struct RunResults {
    MachineFacts machine;
    int repetitions = 0;
    std::vector<double> bandwidthSamples;
    std::size_t bandwidthBytes = 0;
    std::vector<FamilyResult> families;
    std::vector<PlugInResult> plugIns;
    ThreadCheck threadCheck;
    double runSeconds = 0;
};

// Figure 1: set-up time over the time of its own dgemm and dpotrf.
inline double setUpRatio(double setUp, double gemm, double potrf)
{
    return setUp / (gemm + potrf);
}

// Figure 2: time per ADMM iteration over one dpotrs on the same factor.
inline double iterationRatio(double iteration, double choleskySolve)
{
    return iteration / choleskySolve;
}

// Figure 3: one dpotrs over the time to stream the factor's upper triangle
// twice (the two triangular solves) at the measured bandwidth.
inline double triangleBytesTwice(std::uint64_t p)
{
    return 2.0 * 8.0 * static_cast<double>(p) * static_cast<double>(p + 1) / 2.0;
}
inline double triangleStreamSeconds(std::uint64_t p, double bytesPerSecond)
{
    return triangleBytesTwice(p) / bytesPerSecond;
}

// Figure 4: the peak memory of a call (its inputs plus what the call added to
// the resident set) over 8*p^2 + 8*n*p bytes.
inline double memoryBudget(ProblemSize size)
{
    return 8.0 * static_cast<double>(size.p) * static_cast<double>(size.p) +
           8.0 * static_cast<double>(size.n) * static_cast<double>(size.p);
}
inline double peakBytes(const PeakMemory& memory)
{
    return memory.inputs + memory.residentFirst;
}
