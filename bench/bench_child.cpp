/*
 * Produces the figures that need a process of their own, with both ends of each exchange kept
 * together. A parent function builds a shell command that starts this program again with
 * OPENBLAS_NUM_THREADS set, childReport picks the tagged line out of its output, and sscanf splits
 * that line into numbers; peakChild and threadChild print those lines. The printf format of a
 * child and the sscanf format of its parent must therefore change together, in number and order of
 * fields. A failed start, a nonzero exit or an incomplete line leaves the result unmeasured.
 */
#include "bench_child.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_blas.h"
#include "bench_memory.h"
#include "bench_references.h"
#include "bench_timing.h"

namespace {

// Runs `command` (the program as a child) and returns the last line of its
// output that starts with `tag`; empty when there is none or the command
// did not succeed.
std::string childReport(const std::string& command, const char* tag)
{
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::string();
    }
    std::string report;
    char line[512];
    // Reading goes on to the end of the output after a match, so the child can finish writing, and
    // a later tagged line replaces an earlier one.
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::strncmp(line, tag, std::strlen(tag)) == 0) {
            report = line;
        }
    }
    // pclose gives the command's exit status, so a child that fails after printing its line still
    // counts as failed.
    if (pclose(pipe) != 0) {
        return std::string();
    }
    return report;
}

}  // namespace

std::string selfPath()
{
    char path[4096];
    // readlink writes no terminator; one byte of the buffer is held back for the one added below.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::string();
    }
    path[length] = '\0';
    return std::string(path);
}

void restartWithBlasThreads(const std::string& self, int threads, char** argv)
{
    // OpenBLAS sizes its thread pool from OPENBLAS_NUM_THREADS when the
    // program starts; changing the count afterwards works, but raising it
    // that way gave erratic timings. So the program restarts itself with the
    // variable set when it does not match.
    const std::string wanted = std::to_string(threads);
    const char* current = std::getenv("OPENBLAS_NUM_THREADS");
    // After a restart the variable equals the wanted text, so this test fails and the program does
    // not restart again. The comparison is of text, not of numbers.
    if (!self.empty() && (current == nullptr || wanted != current)) {
        setenv("OPENBLAS_NUM_THREADS", wanted.c_str(), 1);
        // execv replaces the process and keeps the environment just set; the lines after it run
        // only when it failed.
        execv(self.c_str(), argv);
        progress("could not restart with OPENBLAS_NUM_THREADS=%s; setting it in-process\n",
                 wanted.c_str());
        openblas_set_num_threads(threads);
    }
}

int peakChild(const char* name, std::uint64_t n, std::uint64_t p)
{
    const std::vector<PlugIn> plugIns = benchPlugIns();
    const auto found = std::find_if(plugIns.begin(), plugIns.end(), [&](const PlugIn& plugIn) {
        return std::strcmp(plugIn.name, name) == 0;
    });
    if (found == plugIns.end()) {
        std::fprintf(stderr, "unknown plug-in %s\n", name);
        return 2;
    }
    const BenchProblem problem = problemFor({n, p});
    std::vector<double> weights = callerWeights(found->family, problem);
    std::vector<double> x(p, 0.0);
    // Bytes of the caller's arrays: n*p + n + p doubles, plus an index pair and a weight per edge.
    // With n = 200 and p = 1000 the first part is 8 * 201200 = 1609600 bytes.
    const double inputs =
        8.0 * static_cast<double>(n * p + n + p) +
        static_cast<double>(problem.edges.size() * (sizeof(Edge) + sizeof(double)));

    // The peaks are reset and the starting levels read after the inputs exist, so the differences
    // below count what the call adds and not the inputs.
    bool peakReset = resetResidentPeak();
    std::size_t residentBefore = residentBytes();
    resetHeapPeak();
    const std::size_t heapBefore = heapBytesInUse();
    runPlugInOnce(*found, problem, weights, x);
    const double heapFirst = static_cast<double>(heapPeakBytes() - heapBefore);
    // Both figures become double before the subtraction, so a peak below the starting level gives
    // a negative number instead of wrapping around.
    const double residentFirst =
        static_cast<double>(residentPeakBytes()) - static_cast<double>(residentBefore);

    // The second call gets freshly made weights, whatever the first one did to its own. It shows
    // what a call adds once the process has already made one.
    weights = callerWeights(found->family, problem);
    // The reset stands first in the condition so that it runs even if the earlier one failed; the
    // flag is true only when both worked.
    peakReset = resetResidentPeak() && peakReset;
    residentBefore = residentBytes();
    runPlugInOnce(*found, problem, weights, x);
    const double residentLater =
        static_cast<double>(residentPeakBytes()) - static_cast<double>(residentBefore);

    std::printf("peak %.0f %.0f %.0f %.0f %d\n", inputs, heapFirst, residentFirst, residentLater,
                peakReset ? 1 : 0);
    return 0;
}

PeakMemory measurePeakMemory(const std::string& self, const PlugIn& plugIn, ProblemSize size,
                             int blasThreads)
{
    PeakMemory peak;
    if (self.empty()) {
        return peak;
    }
    const std::string command = "OPENBLAS_NUM_THREADS=" + std::to_string(blasThreads) + " '" +
                                self + "' --peak-child " + plugIn.name + " " +
                                std::to_string(size.n) + " " + std::to_string(size.p);
    const std::string line = childReport(command, "peak ");
    int reset = 0;
    // All five fields must be read before the result counts as measured.
    if (std::sscanf(line.c_str(), "peak %lf %lf %lf %lf %d", &peak.inputs, &peak.heapFirst,
                    &peak.residentFirst, &peak.residentLater, &reset) == 5) {
        peak.measured = true;
        peak.peakReset = (reset == 1);
    }
    return peak;
}

int threadChild(std::uint64_t n, std::uint64_t p, int repetitions, double iterationSeconds)
{
    const BenchProblem problem = problemFor({n, p});
    std::vector<double> matrix(p * p, 0.0);
    timeSetUp(Family::signedDiff, problem);  // warm-up
    timeSetUpBlasCalls(problem, matrix);     // warm-up
    std::vector<double> setUpSamples, gemmSamples, potrfSamples;
    for (int rep = 0; rep < repetitions; ++rep) {
        setUpSamples.push_back(timeSetUp(Family::signedDiff, problem));
        const BlasCallTimes blas = timeSetUpBlasCalls(problem, matrix);
        gemmSamples.push_back(blas.gemm);
        potrfSamples.push_back(blas.potrf);
    }
    // Swapping with an empty vector releases the p-by-p storage at once, before the held system is
    // built; clear() would keep the capacity.
    std::vector<double>().swap(matrix);
    HeldSystem held;
    if (!buildHeldSystem(Family::signedDiff, problem, held)) {
        return 1;
    }
    std::vector<double> rhs(p, 1.0), work(p);
    // A short trial of three solves sets the repeat count: at 0.002 s a solve and iterationSeconds
    // = 0.5 the count is 250. The limits 10 and 5000 bound it for very slow and very fast solves.
    const double guess = timeCholeskySolve(held.factor(), p, 3, rhs, work);
    const std::uint64_t count = clampCount(iterationSeconds / guess, 10, 5000);
    const PlugIn edgediff{"edgediff", Family::signedDiff, false};
    std::vector<double> solveSamples, iterationSamples;
    std::uint64_t made = 0;
    timeConvexSolve(edgediff, problem, held, 10, made);  // warm-up
    for (int rep = 0; rep < repetitions; ++rep) {
        solveSamples.push_back(timeCholeskySolve(held.factor(), p, count, rhs, work));
        iterationSamples.push_back(timeConvexSolve(edgediff, problem, held, count, made) /
                                   static_cast<double>(count));
    }
    releaseHeldSystem(held);
    // The thread count printed is the one the library reports, not the one asked for, so that
    // measureThreads can compare the two.
    std::printf("threads %d %.9g %.9g %.9g %.9g %.9g\n", openblas_get_num_threads(),
                median(setUpSamples), median(gemmSamples), median(potrfSamples),
                median(solveSamples), median(iterationSamples));
    return 0;
}

namespace {

// The value as printf's %g writes it.
std::string numberText(double value)
{
    // std::to_string would write 1e-7 as 0.000000; %g keeps six significant digits at any
    // magnitude.
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return std::string(text);
}

// Runs the thread check in a new process started with `threads` BLAS threads
// (OpenBLAS sizes its thread pool and buffers when it starts).
ThreadTimes measureThreads(const std::string& self, ProblemSize size, int threads,
                           const Options& options)
{
    ThreadTimes times;
    // The child takes medians, and it gets at least three repetitions even if the options ask for
    // fewer.
    const std::string command = "OPENBLAS_NUM_THREADS=" + std::to_string(threads) + " '" + self +
                                "' --thread-child " + std::to_string(size.n) + " " +
                                std::to_string(size.p) + " " +
                                std::to_string(std::max(3, options.repetitions)) + " " +
                                numberText(options.iterationSeconds);
    const std::string line = childReport(command, "threads ");
    int reported = 0;
    if (std::sscanf(line.c_str(), "threads %d %lf %lf %lf %lf %lf", &reported, &times.setUp,
                    &times.gemm, &times.potrf, &times.choleskySolve, &times.iteration) == 6) {
        // Times taken with another thread count than the requested one are not accepted, for
        // example when the library caps its threads.
        times.measured = (reported == threads);
    }
    return times;
}

}  // namespace

ThreadCheck runThreadCheck(const std::string& self, ProblemSize size, const Options& options)
{
    ThreadCheck check;
    check.run = true;
    check.size = size;
    // Two rounds in the order 1, 2, 2, 1, averaged per thread count, so
    // that a slow spell of a shared machine does not favour one count.
    std::vector<ThreadTimes>& threadTimes = check.times;
    threadTimes.assign(2, ThreadTimes{});
    std::vector<int> rounds(2, 0);
    for (int threads : {1, 2, 2, 1}) {
        progress("thread check: %d BLAS thread(s), n=%llu p=%llu\n", threads,
                 (unsigned long long)size.n, (unsigned long long)size.p);
        const ThreadTimes times = measureThreads(self, size, threads, options);
        if (!times.measured) {
            continue;
        }
        // Slot 0 holds one thread and slot 1 two. A failed round adds nothing and is not counted,
        // so the average covers the successful rounds.
        ThreadTimes& sum = threadTimes[threads - 1];
        sum.measured = true;
        sum.setUp += times.setUp;
        sum.gemm += times.gemm;
        sum.potrf += times.potrf;
        sum.choleskySolve += times.choleskySolve;
        sum.iteration += times.iteration;
        ++rounds[threads - 1];
    }
    for (int k = 0; k < 2; ++k) {
        // With no successful round the divisor is 1, which leaves the zeros in place instead of
        // computing 0/0; measured then stays false.
        const double count = std::max(1, rounds[k]);
        ThreadTimes& t = threadTimes[k];
        t.setUp /= count;
        t.gemm /= count;
        t.potrf /= count;
        t.choleskySolve /= count;
        t.iteration /= count;
    }
    return check;
}
