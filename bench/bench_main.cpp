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

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "admm_signed_diff.h"
#include "bench_lowrank.h"
#include "bench_memory.h"
#include "bench_problem.h"
#include "bench_timing.h"
#include "blas_lapack.h"
#include "signed_diff_system.h"
#include "solve_signed_diff.h"
#include "solve_signed_diff_capped.h"

#if defined(EDGEDIFF_BENCH_PAIRSPLIT)
#include "admm_pair_split.h"
#include "pair_system.h"
#include "solve_pair_mag.h"
#include "solve_pair_max.h"
#endif

// Two triangular solves with one vector each: the reference that shows how
// much of a dpotrs is the library's way of doing it. Used only here.
#define dtrsv EDGEDIFF_BLAS_NAME(dtrsv)
extern "C" void dtrsv(const char* uplo, const char* trans, const char* diag, const blas_int* n,
                      const double* a, const blas_int* lda, double* x, const blas_int* incx,
                      std::size_t uploLen, std::size_t transLen, std::size_t diagLen);

#if defined(EDGEDIFF_BENCH_OPENBLAS)
extern "C" {
void openblas_set_num_threads(int threads);
int openblas_get_num_threads(void);
int openblas_get_num_procs(void);
char* openblas_get_config(void);
char* openblas_get_corename(void);
}
#endif

namespace {

// ---------------------------------------------------------------- set-up ----

struct ProblemSize {
    std::uint64_t n;
    std::uint64_t p;
};

enum class Family { signedDiff, pairSplit };

struct PlugIn {
    const char* name;
    Family family;
    bool differenceOfConvex;
};

// One convex and one DC plug-in of each family.
std::vector<PlugIn> benchPlugIns()
{
    std::vector<PlugIn> plugIns = {{"edgediff", Family::signedDiff, false},
                                   {"edgediff_capboth", Family::signedDiff, true}};
#if defined(EDGEDIFF_BENCH_PAIRSPLIT)
    plugIns.push_back({"edgemax", Family::pairSplit, false});
    plugIns.push_back({"edgemag", Family::pairSplit, true});
#endif
    return plugIns;
}

std::vector<Family> benchFamilies()
{
    std::vector<Family> families = {Family::signedDiff};
#if defined(EDGEDIFF_BENCH_PAIRSPLIT)
    families.push_back(Family::pairSplit);
#endif
    return families;
}

const char* familyName(Family family)
{
    return family == Family::signedDiff ? "signed difference" : "pair split";
}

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

// Every size gets its own seed, so a size's problem does not depend on which
// other sizes were run.
BenchProblem problemFor(ProblemSize size)
{
    return makeBenchProblem(size.n, size.p, 4 * size.p, 1000 + size.p);
}

// A fresh copy of the caller weights as the plug-in's gateway would make it.
std::vector<double> callerWeights(Family family, const BenchProblem& problem)
{
    return family == Family::signedDiff ? problem.signedWeights : problem.pairWeights;
}

std::uint64_t clampCount(double value, std::uint64_t low, std::uint64_t high)
{
    if (!(value > static_cast<double>(low))) {
        return low;
    }
    if (value > static_cast<double>(high)) {
        return high;
    }
    return static_cast<std::uint64_t>(std::ceil(value));
}

void setBlasThreads(int threads)
{
#if defined(EDGEDIFF_BENCH_OPENBLAS)
    openblas_set_num_threads(threads);
#else
    (void)threads;
#endif
}

int blasThreadsInUse()
{
#if defined(EDGEDIFF_BENCH_OPENBLAS)
    return openblas_get_num_threads();
#else
    return 0;
#endif
}

void progress(const char* format, ...) __attribute__((format(printf, 1, 2)));
void progress(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

// ------------------------------------------------------- the core's calls ----

// The set-up of a family held between calls, with the weights it rewrote.
struct HeldSystem {
    Family family = Family::signedDiff;
    std::vector<double> weights;
    SignedDiffSystem signedSystem;
#if defined(EDGEDIFF_BENCH_PAIRSPLIT)
    PairSystem pairSystem;
#endif

    const double* factor() const
    {
#if defined(EDGEDIFF_BENCH_PAIRSPLIT)
        if (family == Family::pairSplit) {
            return pairSystem.factor.data();
        }
#endif
        return signedSystem.factor.data();
    }
    const double* aty() const
    {
#if defined(EDGEDIFF_BENCH_PAIRSPLIT)
        if (family == Family::pairSplit) {
            return pairSystem.aty.data();
        }
#endif
        return signedSystem.aty.data();
    }
};

// The family's set-up; the pair system is built with the pair scale of the
// family's convex plug-in (edgemax, 0.5). Returns false when the factorisation
// failed (it does not for rho > 0).
bool buildHeldSystem(Family family, const BenchProblem& problem, HeldSystem& held)
{
    held.family = family;
    held.weights = callerWeights(family, problem);
    const SolveParams params = benchParams(problem, held.weights, 1, 1, 0.0, 0.0);
    if (family == Family::signedDiff) {
        return buildSignedDiffSystem(problem.A.data(), problem.y.data(), problem.edges.data(),
                                     params, held.signedSystem);
    }
#if defined(EDGEDIFF_BENCH_PAIRSPLIT)
    return buildPairSystem(problem.A.data(), problem.y.data(), problem.edges.data(), 0.5, params,
                           held.pairSystem);
#else
    return false;
#endif
}

void releaseHeldSystem(HeldSystem& held)
{
    releaseSignedDiffSystem(held.signedSystem);
#if defined(EDGEDIFF_BENCH_PAIRSPLIT)
    releasePairSystem(held.pairSystem);
#endif
}

// Wall time of the family's set-up alone (the release is not timed).
double timeSetUp(Family family, const BenchProblem& problem)
{
    std::vector<double> weights = callerWeights(family, problem);
    const SolveParams params = benchParams(problem, weights, 1, 1, 0.0, 0.0);
    double seconds = 0.0;
    if (family == Family::signedDiff) {
        SignedDiffSystem system;
        seconds = timeOnce([&] {
            buildSignedDiffSystem(problem.A.data(), problem.y.data(), problem.edges.data(), params,
                                  system);
        });
        releaseSignedDiffSystem(system);
    } else {
#if defined(EDGEDIFF_BENCH_PAIRSPLIT)
        // The DC plug-in's pair scale (edgemag, 1); the cost does not depend on it.
        PairSystem system;
        seconds = timeOnce([&] {
            buildPairSystem(problem.A.data(), problem.y.data(), problem.edges.data(), 1.0, params,
                            system);
        });
        releasePairSystem(system);
#endif
    }
    return seconds;
}

struct BlasCallTimes {
    double gemm;
    double potrf;
};

// The set-up's dgemm (A'A added onto a matrix with beta 1) and dpotrf on the
// same sizes, timed alone. `matrix` (p*p, already touched) is refilled with
// rho*I before each pair of calls, outside the timing.
BlasCallTimes timeSetUpBlasCalls(const BenchProblem& problem, std::vector<double>& matrix)
{
    const std::uint64_t p = problem.p;
    std::fill(matrix.begin(), matrix.end(), 0.0);
    for (std::uint64_t i = 0; i < p; ++i) {
        matrix[i + i * p] = 5.0;
    }
    const blas_int rows = static_cast<blas_int>(problem.n);
    const blas_int cols = static_cast<blas_int>(p);
    const blas_int ldA = leadingDimension(problem.n);
    const blas_int ldM = leadingDimension(p);
    const double one = 1.0;
    blas_int info = 0;
    BlasCallTimes times{};
    times.gemm = timeOnce([&] {
        dgemm("T", "N", &cols, &cols, &rows, &one, problem.A.data(), &ldA, problem.A.data(), &ldA,
              &one, matrix.data(), &ldM, 1, 1);
    });
    times.potrf = timeOnce([&] { dpotrf("U", &cols, matrix.data(), &ldM, &info, 1); });
    return times;
}

// The parts of the set-up that are not its dgemm and dpotrf, timed alone:
// taking a fresh zero-filled p-by-p array, and A'y by dgemv.
struct SetUpExtras {
    double freshMatrix;
    double hugePageMatrix;  // the same array mapped with huge pages; < 0 where not available
    double gemv;
};

// A fresh zero-filled p-by-p array straight from the kernel with the advice
// to back it with transparent huge pages: what the set-up's array would cost
// if it were taken that way (the core does not do this).
double timeHugePageMatrix(std::uint64_t p)
{
#if defined(MADV_HUGEPAGE)
    const std::size_t bytes = static_cast<std::size_t>(p * p) * sizeof(double);
    void* block = MAP_FAILED;
    const double seconds = timeOnce([&] {
        block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block != MAP_FAILED) {
            madvise(block, bytes, MADV_HUGEPAGE);
            std::memset(block, 0, bytes);
        }
    });
    if (block == MAP_FAILED) {
        return -1.0;
    }
    keepChecksum(sumBits(static_cast<const double*>(block) + (p * p - 1), 1));
    munmap(block, bytes);
    return seconds;
#else
    (void)p;
    return -1.0;
#endif
}

SetUpExtras timeSetUpExtras(const BenchProblem& problem)
{
    SetUpExtras times{};
    std::vector<double> matrix;
    times.freshMatrix = timeOnce([&] { matrix.assign(problem.p * problem.p, 0.0); });
    std::vector<double>().swap(matrix);  // released outside the timing, as the set-up's is
    times.hugePageMatrix = timeHugePageMatrix(problem.p);

    std::vector<double> aty(problem.p, 0.0);
    const blas_int rows = static_cast<blas_int>(problem.n);
    const blas_int cols = static_cast<blas_int>(problem.p);
    const blas_int ldA = leadingDimension(problem.n);
    const blas_int one = 1;
    const double unit = 1.0;
    const double zero = 0.0;
    times.gemv = timeOnce([&] {
        dgemv("T", &rows, &cols, &unit, problem.A.data(), &ldA, problem.y.data(), &one, &zero,
              aty.data(), &one, 1);
    });
    return times;
}

// Mean time of one dpotrs over `count` solves on the held factor. The
// right-hand side is restored before every solve (p copies, as the ADMM
// iteration forms its own right-hand side), so repeated solves cannot drift
// into subnormal numbers.
double timeCholeskySolve(const double* factor, std::uint64_t p, std::uint64_t count,
                         const std::vector<double>& rhs, std::vector<double>& work)
{
    const blas_int order = static_cast<blas_int>(p);
    const blas_int ld = leadingDimension(p);
    const blas_int oneColumn = 1;
    const double seconds = timeOnce([&] {
        for (std::uint64_t k = 0; k < count; ++k) {
            std::copy(rhs.begin(), rhs.end(), work.begin());
            blas_int info = 0;
            dpotrs("U", &order, &oneColumn, factor, &ld, work.data(), &ld, &info, 1);
        }
    });
    return seconds / static_cast<double>(count);
}

// The same solve as two dtrsv calls (R' then R), for comparison only.
double timeTriangularPair(const double* factor, std::uint64_t p, std::uint64_t count,
                          const std::vector<double>& rhs, std::vector<double>& work)
{
    const blas_int order = static_cast<blas_int>(p);
    const blas_int ld = leadingDimension(p);
    const blas_int unitStride = 1;
    const double seconds = timeOnce([&] {
        for (std::uint64_t k = 0; k < count; ++k) {
            std::copy(rhs.begin(), rhs.end(), work.begin());
            dtrsv("U", "T", "N", &order, factor, &ld, work.data(), &unitStride, 1, 1, 1);
            dtrsv("U", "N", "N", &order, factor, &ld, work.data(), &unitStride, 1, 1, 1);
        }
    });
    return seconds / static_cast<double>(count);
}

// Mean time to read the held factor's upper triangle twice.
double timeTriangleStream(const double* factor, std::uint64_t p, std::uint64_t count)
{
    std::uint64_t sum = 0;
    const double seconds = timeOnce([&] {
        for (std::uint64_t k = 0; k < count; ++k) {
            sum += streamUpperTriangleTwice(factor, p);
        }
    });
    keepChecksum(sum);
    return seconds / static_cast<double>(count);
}

// One convex ADMM solve of `iterations` iterations (aTol 0, so none stops
// early) on the held factor; returns its wall time and the count it made.
double timeConvexSolve(const PlugIn& plugIn, const BenchProblem& problem, HeldSystem& held,
                       std::uint64_t iterations, std::uint64_t& made)
{
    std::vector<double> x(problem.p);
    const SolveParams params = benchParams(problem, held.weights, 1, iterations, 0.0, 0.0);
    if (plugIn.family == Family::signedDiff) {
        return timeOnce([&] {
            admmSignedDiff(x.data(), held.factor(), held.aty(), problem.edges.data(), kLambda1,
                           kLambda2, params, held.signedSystem.edgeSign.data(), &made);
        });
    }
#if defined(EDGEDIFF_BENCH_PAIRSPLIT)
    return timeOnce([&] {
        admmPairSplit(x.data(), held.factor(), held.aty(), problem.edges.data(), 0.5, kLambda1,
                      kLambda2, params, &made);
    });
#else
    return 0.0;
#endif
}

// One whole call of a DC plug-in's driver (set-up included) with `passes`
// passes (tol 0, so the objective never settles) of `iterations` iterations.
double timeDcCall(const PlugIn& plugIn, const BenchProblem& problem, std::uint64_t passes,
                  std::uint64_t iterations, std::uint64_t& passesMade)
{
    std::vector<double> weights = callerWeights(plugIn.family, problem);
    const SolveParams params = benchParams(problem, weights, passes, iterations, 0.0, 0.0);
    std::vector<double> x(problem.p, 0.0);
    if (plugIn.family == Family::signedDiff) {
        return timeOnce([&] {
            solveSignedDiffCapped(problem.A.data(), problem.y.data(), x.data(),
                                  problem.edges.data(), kLambda1, kLambda2, params,
                                  CappedTerms::both, &passesMade);
        });
    }
#if defined(EDGEDIFF_BENCH_PAIRSPLIT)
    return timeOnce([&] {
        solvePairMag(problem.A.data(), problem.y.data(), x.data(), problem.edges.data(), kLambda1,
                     kLambda2, params, MagnitudePenalty::plain, &passesMade);
    });
#else
    return 0.0;
#endif
}

// ------------------------------------------------------------ memory ------

struct PeakMemory {
    bool measured = false;
    double inputs = 0;         // A, y, edge list, weights and x, as the gateway hands them over
    double heapFirst = 0;      // operator-new high-water of a first call in a fresh process
    double residentFirst = 0;  // VmHWM growth during that call
    double residentLater = 0;  // VmHWM growth during a second, identical call
    bool peakReset = false;    // whether VmHWM could be lowered before each call
};

// A plug-in call through its driver, with the iteration counts of the memory
// run: few iterations, since the peak is reached once the factor and the
// working vectors exist.
void runPlugInOnce(const PlugIn& plugIn, const BenchProblem& problem, std::vector<double>& weights,
                   std::vector<double>& x)
{
    const SolveParams params = benchParams(problem, weights, 2, 10, 0.0, 0.0);
    std::fill(x.begin(), x.end(), 0.0);
    const double* A = problem.A.data();
    const double* y = problem.y.data();
    const EdgeList edges = problem.edges.data();
    if (plugIn.family == Family::signedDiff) {
        if (plugIn.differenceOfConvex) {
            solveSignedDiffCapped(A, y, x.data(), edges, kLambda1, kLambda2, params,
                                  CappedTerms::both);
        } else {
            solveSignedDiff(A, y, x.data(), edges, kLambda1, kLambda2, params);
        }
        return;
    }
#if defined(EDGEDIFF_BENCH_PAIRSPLIT)
    if (plugIn.differenceOfConvex) {
        solvePairMag(A, y, x.data(), edges, kLambda1, kLambda2, params, MagnitudePenalty::plain);
    } else {
        solvePairMax(A, y, x.data(), edges, kLambda1, kLambda2, params);
    }
#endif
}

// The child side of the memory measurement: runs one plug-in call twice in
// this fresh process and prints what each took.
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
    const double inputs =
        8.0 * static_cast<double>(n * p + n + p) +
        static_cast<double>(problem.edges.size() * (sizeof(Edge) + sizeof(double)));

    bool peakReset = resetResidentPeak();
    std::size_t residentBefore = residentBytes();
    resetHeapPeak();
    const std::size_t heapBefore = heapBytesInUse();
    runPlugInOnce(*found, problem, weights, x);
    const double heapFirst = static_cast<double>(heapPeakBytes() - heapBefore);
    const double residentFirst =
        static_cast<double>(residentPeakBytes()) - static_cast<double>(residentBefore);

    weights = callerWeights(found->family, problem);
    peakReset = resetResidentPeak() && peakReset;
    residentBefore = residentBytes();
    runPlugInOnce(*found, problem, weights, x);
    const double residentLater =
        static_cast<double>(residentPeakBytes()) - static_cast<double>(residentBefore);

    std::printf("peak %.0f %.0f %.0f %.0f %d\n", inputs, heapFirst, residentFirst, residentLater,
                peakReset ? 1 : 0);
    return 0;
}

std::string selfPath()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::string();
    }
    path[length] = '\0';
    return std::string(path);
}

// Runs the child side in a new process, so that each call starts from an
// untouched heap and an unused BLAS buffer.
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
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return peak;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        int reset = 0;
        if (std::sscanf(line, "peak %lf %lf %lf %lf %d", &peak.inputs, &peak.heapFirst,
                        &peak.residentFirst, &peak.residentLater, &reset) == 5) {
            peak.measured = true;
            peak.peakReset = (reset == 1);
        }
    }
    if (pclose(pipe) != 0) {
        peak.measured = false;
    }
    return peak;
}

// ------------------------------------------------------------ results -----

struct FamilyResult {
    Family family;
    ProblemSize size;
    std::uint64_t nEdges;
    double setUp;
    double gemm;
    double potrf;
    double freshMatrix;     // a fresh zero-filled p-by-p array
    double hugePageMatrix;  // the same with huge pages (< 0: not measured)
    double gemv;         // A'y
    double choleskySolve;
    double triangularPair;
    double triangleStream;
    std::uint64_t solveCount;
};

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

struct RunResults {
    std::vector<FamilyResult> families;
    std::vector<PlugInResult> plugIns;
    std::vector<double> bandwidthSamples;
    std::size_t bandwidthBytes = 0;
};

double triangleBytesTwice(std::uint64_t p)
{
    return 2.0 * 8.0 * static_cast<double>(p) * static_cast<double>(p + 1) / 2.0;
}

double memoryBudget(ProblemSize size)
{
    return 8.0 * static_cast<double>(size.p) * static_cast<double>(size.p) +
           8.0 * static_cast<double>(size.n) * static_cast<double>(size.p);
}

// --------------------------------------------------------- measurement ----

void measureFamily(const Options& options, Family family, ProblemSize size,
                   const BenchProblem& problem, BandwidthProbe& bandwidth, RunResults& results)
{
    const std::uint64_t p = size.p;

    // Set-up against its own BLAS calls, interleaved.
    std::vector<double> matrix(p * p, 0.0);
    const double setUpGuess = timeSetUp(family, problem);  // warm-up
    timeSetUpBlasCalls(problem, matrix);                   // warm-up
    const int setUpReps = static_cast<int>(
        clampCount(options.setUpSeconds / std::max(setUpGuess, 1e-6), options.repetitions, 25));
    std::vector<double> setUpSamples, gemmSamples, potrfSamples, freshSamples, hugePageSamples,
        gemvSamples;
    for (int rep = 0; rep < setUpReps; ++rep) {
        setUpSamples.push_back(timeSetUp(family, problem));
        const BlasCallTimes blas = timeSetUpBlasCalls(problem, matrix);
        gemmSamples.push_back(blas.gemm);
        potrfSamples.push_back(blas.potrf);
        const SetUpExtras extras = timeSetUpExtras(problem);
        freshSamples.push_back(extras.freshMatrix);
        hugePageSamples.push_back(extras.hugePageMatrix);
        gemvSamples.push_back(extras.gemv);
    }
    std::vector<double>().swap(matrix);

    HeldSystem held;
    if (!buildHeldSystem(family, problem, held)) {
        progress("  %s: factorisation failed, skipped\n", familyName(family));
        return;
    }
    std::vector<double> rhs(p), work(p);
    for (std::uint64_t i = 0; i < p; ++i) {
        rhs[i] = 1.0 + static_cast<double>(i % 7);
    }
    const double solveGuess = timeCholeskySolve(held.factor(), p, 3, rhs, work);
    const std::uint64_t solveCount = clampCount(options.iterationSeconds / solveGuess, 10, 5000);

    std::vector<PlugIn> plugIns;
    for (const PlugIn& plugIn : benchPlugIns()) {
        if (plugIn.family == family) {
            plugIns.push_back(plugIn);
        }
    }
    // The DC figure subtracts the set-up from a whole call, so the ADMM part
    // is made at least twice the set-up: the set-up's noise then moves the
    // per-iteration figure by half as much, relative, as it moves the set-up.
    const double dcAdmmSeconds = std::max(options.dcSeconds, 2.0 * median(setUpSamples));
    const std::uint64_t dcIterations =
        clampCount(dcAdmmSeconds / (static_cast<double>(options.dcPasses) * solveGuess), 10, 1000);

    // Warm-ups of everything timed below.
    std::uint64_t made = 0;
    timeTriangularPair(held.factor(), p, 3, rhs, work);
    timeTriangleStream(held.factor(), p, 3);
    for (const PlugIn& plugIn : plugIns) {
        if (plugIn.differenceOfConvex) {
            timeDcCall(plugIn, problem, 1, 2, made);
        } else {
            timeConvexSolve(plugIn, problem, held, 10, made);
        }
    }

    std::vector<double> solveSamples, pairSamples, streamSamples;
    std::vector<std::vector<double>> plugInSamples(plugIns.size());
    std::vector<bool> countsAsAsked(plugIns.size(), true);
    for (int rep = 0; rep < options.repetitions; ++rep) {
        solveSamples.push_back(timeCholeskySolve(held.factor(), p, solveCount, rhs, work));
        for (std::size_t k = 0; k < plugIns.size(); ++k) {
            if (plugIns[k].differenceOfConvex) {
                std::uint64_t passes = 0;
                plugInSamples[k].push_back(
                    timeDcCall(plugIns[k], problem, options.dcPasses, dcIterations, passes));
                countsAsAsked[k] = countsAsAsked[k] && (passes == options.dcPasses);
            } else {
                plugInSamples[k].push_back(
                    timeConvexSolve(plugIns[k], problem, held, solveCount, made));
                countsAsAsked[k] = countsAsAsked[k] && (made == solveCount);
            }
        }
        pairSamples.push_back(timeTriangularPair(held.factor(), p, solveCount, rhs, work));
        streamSamples.push_back(timeTriangleStream(held.factor(), p, solveCount));
        results.bandwidthSamples.push_back(bandwidth.measure());
    }
    releaseHeldSystem(held);

    FamilyResult familyResult{};
    familyResult.family = family;
    familyResult.size = size;
    familyResult.nEdges = problem.edges.size();
    familyResult.setUp = median(setUpSamples);
    familyResult.gemm = median(gemmSamples);
    familyResult.potrf = median(potrfSamples);
    familyResult.freshMatrix = median(freshSamples);
    familyResult.hugePageMatrix = median(hugePageSamples);
    familyResult.gemv = median(gemvSamples);
    familyResult.choleskySolve = median(solveSamples);
    familyResult.triangularPair = median(pairSamples);
    familyResult.triangleStream = median(streamSamples);
    familyResult.solveCount = solveCount;
    results.families.push_back(familyResult);

    for (std::size_t k = 0; k < plugIns.size(); ++k) {
        PlugInResult plugInResult{};
        plugInResult.plugIn = plugIns[k];
        plugInResult.size = size;
        plugInResult.choleskySolve = familyResult.choleskySolve;
        plugInResult.countsAsAsked = countsAsAsked[k];
        const double call = median(plugInSamples[k]);
        if (plugIns[k].differenceOfConvex) {
            // Everything after the set-up: the ADMM iterations plus each
            // pass's linear term, A*x and objective.
            plugInResult.iterations = dcIterations;
            plugInResult.passes = options.dcPasses;
            plugInResult.iteration =
                (call - familyResult.setUp) / static_cast<double>(options.dcPasses * dcIterations);
        } else {
            plugInResult.iterations = solveCount;
            plugInResult.passes = 1;
            plugInResult.iteration = call / static_cast<double>(solveCount);
        }
        results.plugIns.push_back(plugInResult);
    }
}

// --------------------------------------------------------------- report ---

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return std::string(text);
}

// A Markdown table whose columns are padded, so it also reads in a terminal.
class Table {
public:
    explicit Table(std::vector<std::string> header) : rows_{std::move(header)} {}
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

    void print() const
    {
        std::vector<std::size_t> widths(rows_.front().size(), 3);
        for (const auto& row : rows_) {
            for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
                widths[c] = std::max(widths[c], displayWidth(row[c]));
            }
        }
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            printRow(rows_[r], widths);
            if (r == 0) {
                std::printf("|");
                for (std::size_t c = 0; c < widths.size(); ++c) {
                    std::printf("%s|", std::string(widths[c] + 2, '-').c_str());
                }
                std::printf("\n");
            }
        }
        std::printf("\n");
    }

private:
    // Columns are counted in characters, not bytes (the headers use a few
    // non-ASCII symbols).
    static std::size_t displayWidth(const std::string& text)
    {
        std::size_t width = 0;
        for (unsigned char byte : text) {
            width += ((byte & 0xC0) != 0x80) ? 1 : 0;
        }
        return width;
    }

    static void printRow(const std::vector<std::string>& row,
                         const std::vector<std::size_t>& widths)
    {
        std::printf("|");
        for (std::size_t c = 0; c < widths.size(); ++c) {
            const std::string cell = c < row.size() ? row[c] : std::string();
            std::printf(" %s%s |", cell.c_str(),
                        std::string(widths[c] - displayWidth(cell), ' ').c_str());
        }
        std::printf("\n");
    }

    std::vector<std::vector<std::string>> rows_;
};

std::string milliseconds(double seconds)
{
    const double ms = seconds * 1e3;
    if (ms >= 100) {
        return format("%.0f", ms);
    }
    if (ms >= 10) {
        return format("%.1f", ms);
    }
    if (ms >= 1) {
        return format("%.2f", ms);
    }
    return format("%.3f", ms);
}

std::string mebibytes(double bytes)
{
    return format("%.1f", bytes / (1024.0 * 1024.0));
}

std::string ratio(double value)
{
    return format("%.2f", value);
}

std::string cpuModel()
{
    std::FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (file == nullptr) {
        return "unknown";
    }
    char line[512];
    std::string model = "unknown";
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "model name", 10) == 0) {
            const char* colon = std::strchr(line, ':');
            if (colon != nullptr) {
                model = colon + 1;
                model.erase(0, model.find_first_not_of(" \t"));
                model.erase(model.find_last_not_of(" \t\n") + 1);
            }
            break;
        }
    }
    std::fclose(file);
    return model;
}

// The size of the highest cache level of cpu0 as sysfs gives it ("32768K").
std::string lastLevelCache()
{
    std::string size;
    for (int index = 0; index < 8; ++index) {
        const std::string path =
            "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size";
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr) {
            break;
        }
        char text[64] = {};
        if (std::fgets(text, sizeof text, file) != nullptr) {
            size = text;
            size.erase(size.find_last_not_of(" \n") + 1);
        }
        std::fclose(file);
    }
    return size;
}

int usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 0;
    }
    return CPU_COUNT(&set);
}

void printMachine(const Options& options, const RunResults& results)
{
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const std::string l3 = lastLevelCache();

    std::printf("### Machine and library\n\n");
    Table table({"item", "value"});
    table.add({"date", date});
    table.add({"CPU", cpuModel()});
    table.add({"cores online / usable by this process", format("%ld / %d", online, usableCpus())});
    if (!l3.empty()) {
        table.add({"last-level cache (cpu0)", l3});
    }
#if defined(EDGEDIFF_BENCH_OPENBLAS)
    std::string config = openblas_get_config();
    config.erase(config.find_last_not_of(" \n") + 1);
    table.add({"BLAS/LAPACK", "static OpenBLAS: " + config});
    table.add({"OpenBLAS kernel set", openblas_get_corename()});
    table.add({"BLAS threads used", format("%d (OpenBLAS would use %d without a setting)",
                                           blasThreadsInUse(), openblas_get_num_procs())});
#else
    table.add({"BLAS/LAPACK", "as linked (not OpenBLAS; thread count not controlled)"});
#endif
    table.add({"compiler", __VERSION__});
    table.add({"build type", EDGEDIFF_BENCH_BUILD_TYPE});
    table.add({"repetitions per figure",
               format("%d (median; short set-ups repeated more)", options.repetitions)});
    const double bandwidth = median(results.bandwidthSamples);
    double low = bandwidth, high = bandwidth;
    if (!results.bandwidthSamples.empty()) {
        low = *std::min_element(results.bandwidthSamples.begin(), results.bandwidthSamples.end());
        high = *std::max_element(results.bandwidthSamples.begin(), results.bandwidthSamples.end());
    }
    table.add({"read bandwidth, one core",
               format("%.1f GB/s (median of %zu passes over %s MiB; range %.1f–%.1f)",
                      bandwidth / 1e9, results.bandwidthSamples.size(),
                      mebibytes(static_cast<double>(results.bandwidthBytes)).c_str(), low / 1e9,
                      high / 1e9)});
    table.print();
}

void printSetUps(const RunResults& results)
{
    std::printf("### Figure 1: set-up against its own BLAS calls\n\n");
    Table table({"family", "n", "p", "edges", "set-up ms", "dgemm ms", "dpotrf ms", "ratio 1",
                 "fresh p×p zeros ms", "dgemv ms", "rest ms", "same zeros, huge pages ms"});
    for (const FamilyResult& r : results.families) {
        const double rest = r.setUp - r.gemm - r.potrf - r.freshMatrix - r.gemv;
        table.add({familyName(r.family), format("%llu", (unsigned long long)r.size.n),
                   format("%llu", (unsigned long long)r.size.p),
                   format("%llu", (unsigned long long)r.nEdges), milliseconds(r.setUp),
                   milliseconds(r.gemm), milliseconds(r.potrf), ratio(r.setUp / (r.gemm + r.potrf)),
                   milliseconds(r.freshMatrix), milliseconds(r.gemv),
                   rest >= 0 ? milliseconds(rest) : "−" + milliseconds(-rest),
                   r.hugePageMatrix >= 0 ? milliseconds(r.hugePageMatrix) : "n/a"});
    }
    table.print();
}

void printIterations(const RunResults& results)
{
    std::printf("### Figure 2: time per ADMM iteration against one dpotrs\n\n");
    Table table(
        {"plug-in", "n", "p", "iterations timed", "per iteration ms", "dpotrs ms", "ratio 2"});
    for (const PlugInResult& r : results.plugIns) {
        std::string timed = format("%llu", (unsigned long long)r.iterations);
        if (r.plugIn.differenceOfConvex) {
            timed = format("%llu passes × %llu", (unsigned long long)r.passes,
                           (unsigned long long)r.iterations);
        }
        if (!r.countsAsAsked) {
            timed += " (count differed!)";
        }
        table.add({r.plugIn.name, format("%llu", (unsigned long long)r.size.n),
                   format("%llu", (unsigned long long)r.size.p), timed, milliseconds(r.iteration),
                   milliseconds(r.choleskySolve), ratio(r.iteration / r.choleskySolve)});
    }
    table.print();
}

void printSolves(const RunResults& results)
{
    const double bandwidth = median(results.bandwidthSamples);
    std::printf("### Figure 3: one dpotrs against streaming the factor's triangle twice\n\n");
    Table table({"family", "p", "triangle ×2 MiB", "at bandwidth ms", "dpotrs ms", "ratio 3",
                 "triangle read ×2 (solve order) ms", "dpotrs / read", "2×dtrsv ms",
                 "dpotrs / 2×dtrsv"});
    for (const FamilyResult& r : results.families) {
        const double bytes = triangleBytesTwice(r.size.p);
        const double streamTime = bytes / bandwidth;
        table.add({familyName(r.family), format("%llu", (unsigned long long)r.size.p),
                   mebibytes(bytes), milliseconds(streamTime), milliseconds(r.choleskySolve),
                   ratio(r.choleskySolve / streamTime), milliseconds(r.triangleStream),
                   ratio(r.choleskySolve / r.triangleStream), milliseconds(r.triangularPair),
                   ratio(r.choleskySolve / r.triangularPair)});
    }
    table.print();
}

void printMemory(const RunResults& results)
{
    std::printf("### Figure 4: peak memory of one call against 8·p² + 8·n·p bytes\n\n");
    Table table({"plug-in", "n", "p", "budget MiB", "inputs MiB", "heap MiB", "outside heap MiB",
                 "peak MiB", "ratio 4", "over budget MiB", "later call peak MiB", "later ratio"});
    bool allReset = true;
    for (const PlugInResult& r : results.plugIns) {
        const PeakMemory& m = r.memory;
        if (!m.measured) {
            continue;
        }
        allReset = allReset && m.peakReset;
        const double budget = memoryBudget(r.size);
        const double peak = m.inputs + m.residentFirst;
        const double later = m.inputs + m.residentLater;
        table.add({r.plugIn.name, format("%llu", (unsigned long long)r.size.n),
                   format("%llu", (unsigned long long)r.size.p), mebibytes(budget),
                   mebibytes(m.inputs), mebibytes(m.heapFirst),
                   mebibytes(m.residentFirst - m.heapFirst), mebibytes(peak), ratio(peak / budget),
                   mebibytes(peak - budget), mebibytes(later), ratio(later / budget)});
    }
    table.print();
    if (!allReset) {
        std::printf(
            "(The kernel did not let the program lower its resident high-water mark before a "
            "call; those peaks may be overstated.)\n\n");
    }
}

void printGrowth(const RunResults& results)
{
    std::printf("### Figure 5: growth exponents in p (n = p/5 … p/4, about 4·p edges)\n\n");
    Table table({"quantity", "fitted exponent", "between successive sizes"});
    auto addRow = [&](const std::string& label, const std::vector<double>& sizes,
                      const std::vector<double>& values) {
        std::string local;
        for (std::size_t k = 1; k < sizes.size(); ++k) {
            local += (k > 1 ? ", " : "") + format("%.2f", std::log(values[k] / values[k - 1]) /
                                                              std::log(sizes[k] / sizes[k - 1]));
        }
        table.add({label, format("%.2f", logLogSlope(sizes, values)), local});
    };
    for (Family family : benchFamilies()) {
        std::vector<double> sizes, setUps, solves;
        for (const FamilyResult& r : results.families) {
            if (r.family == family) {
                sizes.push_back(static_cast<double>(r.size.p));
                setUps.push_back(r.setUp);
                solves.push_back(r.choleskySolve);
            }
        }
        addRow(std::string("set-up, ") + familyName(family), sizes, setUps);
        addRow(std::string("dpotrs, ") + familyName(family), sizes, solves);
    }
    for (const PlugIn& plugIn : benchPlugIns()) {
        std::vector<double> sizes, iterations;
        for (const PlugInResult& r : results.plugIns) {
            if (std::strcmp(r.plugIn.name, plugIn.name) == 0 && r.iteration > 0) {
                sizes.push_back(static_cast<double>(r.size.p));
                iterations.push_back(r.iteration);
            }
        }
        addRow(std::string("per iteration, ") + plugIn.name, sizes, iterations);
    }
    table.print();
}

struct ThreadTimes {
    bool measured = false;
    double setUp = 0, gemm = 0, potrf = 0, choleskySolve = 0, iteration = 0;
};

// The child side of the thread check: the signed-difference set-up, its BLAS
// calls, dpotrs and an edgediff iteration with the thread count this process
// was started with.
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
    std::vector<double>().swap(matrix);
    HeldSystem held;
    if (!buildHeldSystem(Family::signedDiff, problem, held)) {
        return 1;
    }
    std::vector<double> rhs(p, 1.0), work(p);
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
    std::printf("threads %d %.9g %.9g %.9g %.9g %.9g\n", blasThreadsInUse(), median(setUpSamples),
                median(gemmSamples), median(potrfSamples), median(solveSamples),
                median(iterationSamples));
    return 0;
}

#if defined(EDGEDIFF_BENCH_OPENBLAS)
// Runs the thread check in a new process started with `threads` BLAS threads
// (OpenBLAS sizes its thread pool and buffers when it starts).
ThreadTimes measureThreads(const std::string& self, ProblemSize size, int threads,
                           const Options& options)
{
    ThreadTimes times;
    const std::string command = "OPENBLAS_NUM_THREADS=" + std::to_string(threads) + " '" + self +
                                "' --thread-child " + std::to_string(size.n) + " " +
                                std::to_string(size.p) + " " +
                                std::to_string(std::max(3, options.repetitions)) + " " +
                                format("%g", options.iterationSeconds);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return times;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        int reported = 0;
        if (std::sscanf(line, "threads %d %lf %lf %lf %lf %lf", &reported, &times.setUp,
                        &times.gemm, &times.potrf, &times.choleskySolve, &times.iteration) == 6) {
            times.measured = (reported == threads);
        }
    }
    if (pclose(pipe) != 0) {
        times.measured = false;
    }
    return times;
}

void printThreadCheck(const std::vector<ThreadTimes>& threadTimes, ProblemSize size)
{
    std::printf(
        "### BLAS threads: 1 against 2 (n = %llu, p = %llu; two processes per count, averaged)\n\n",
        (unsigned long long)size.n, (unsigned long long)size.p);
    Table table({"BLAS threads", "set-up ms", "dgemm ms", "dpotrf ms", "ratio 1", "dpotrs ms",
                 "edgediff iteration ms", "ratio 2"});
    for (std::size_t k = 0; k < threadTimes.size(); ++k) {
        const ThreadTimes& t = threadTimes[k];
        if (!t.measured) {
            continue;
        }
        table.add({format("%zu", k + 1), milliseconds(t.setUp), milliseconds(t.gemm),
                   milliseconds(t.potrf), ratio(t.setUp / (t.gemm + t.potrf)),
                   milliseconds(t.choleskySolve), milliseconds(t.iteration),
                   ratio(t.iteration / t.choleskySolve)});
    }
    table.print();
    if (threadTimes.size() == 2 && threadTimes[0].measured && threadTimes[1].measured &&
        threadTimes[1].gemm > 0.8 * threadTimes[0].gemm) {
        std::printf(
            "(dgemm was not faster with 2 threads: the second core was probably busy with other "
            "work during this check.)\n\n");
    }
}

#endif

void printTargets(const RunResults& results)
{
    const double fewMebibytes = 4.0 * 1024 * 1024;
    double worst1 = 0, worst2 = 0, worst4 = 0, worstExcess = -1e300;
    std::string where1, where2, where4;
    for (const FamilyResult& r : results.families) {
        const double value = r.setUp / (r.gemm + r.potrf);
        if (value > worst1) {
            worst1 = value;
            where1 = format("%s, p = %llu", familyName(r.family), (unsigned long long)r.size.p);
        }
    }
    bool memoryMet = true;
    bool anyMemory = false;
    for (const PlugInResult& r : results.plugIns) {
        const double value = r.iteration / r.choleskySolve;
        if (r.size.p >= 2000 && value > worst2) {
            worst2 = value;
            where2 = format("%s, p = %llu", r.plugIn.name, (unsigned long long)r.size.p);
        }
        if (r.memory.measured) {
            anyMemory = true;
            const double budget = memoryBudget(r.size);
            const double peak = r.memory.inputs + r.memory.residentFirst;
            if (peak / budget > worst4) {
                worst4 = peak / budget;
                where4 = format("%s, p = %llu", r.plugIn.name, (unsigned long long)r.size.p);
            }
            worstExcess = std::max(worstExcess, peak - 1.10 * budget);
            memoryMet = memoryMet && (peak <= 1.10 * budget + fewMebibytes);
        }
    }
    std::printf("### Targets\n\n");
    Table table({"figure", "target", "worst measured", "where", "verdict"});
    table.add({"1 set-up / its BLAS calls", "≤ 1.10", ratio(worst1), where1,
               worst1 <= 1.10 ? "met" : "missed"});
    if (where2.empty()) {
        table.add({"2 iteration / dpotrs, p ≥ 2000", "≤ 1.25", "n/a", "no size with p ≥ 2000 run",
                   "n/a"});
    } else {
        table.add({"2 iteration / dpotrs, p ≥ 2000", "≤ 1.25", ratio(worst2), where2,
                   worst2 <= 1.25 ? "met" : "missed"});
    }
    if (anyMemory) {
        table.add({"4 peak memory / budget", "≤ 1.10 + 4 MiB", ratio(worst4),
                   where4 + format(" (largest excess over 1.10·budget: %s MiB)",
                                   mebibytes(worstExcess).c_str()),
                   memoryMet ? "met" : "missed"});
    }
    table.print();
}

// ---------------------------------------------------------------- main ----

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

}  // namespace

int main(int argc, char** argv)
{
    if (isLowRankBenchCall(argc, argv)) {
        return runLowRankBench(argc, argv);
    }
    if (argc == 5 && std::strcmp(argv[1], "--peak-child") == 0) {
        return peakChild(argv[2], std::strtoull(argv[3], nullptr, 10),
                         std::strtoull(argv[4], nullptr, 10));
    }
    if (argc == 6 && std::strcmp(argv[1], "--thread-child") == 0) {
        return threadChild(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10),
                           std::atoi(argv[4]), std::atof(argv[5]));
    }

    Options options;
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
                return usage();
            }
        } else if (argument == "--reps" && k + 1 < argc) {
            options.repetitions = std::max(1, std::atoi(argv[++k]));
        } else if (argument == "--blas-threads" && k + 1 < argc) {
            options.blasThreads = std::max(1, std::atoi(argv[++k]));
        } else if (argument == "--no-thread-check") {
            options.threadCheck = false;
        } else {
            return usage();
        }
    }
    // OpenBLAS sizes its thread pool from OPENBLAS_NUM_THREADS when the
    // program starts; changing the count afterwards works, but raising it
    // that way gave erratic timings. So the program restarts itself with the
    // variable set when it does not match.
    const std::string self = selfPath();
    const std::string wanted = std::to_string(options.blasThreads);
    const char* current = std::getenv("OPENBLAS_NUM_THREADS");
    if (!self.empty() && (current == nullptr || wanted != current)) {
        setenv("OPENBLAS_NUM_THREADS", wanted.c_str(), 1);
        execv(self.c_str(), argv);
        progress("could not restart with OPENBLAS_NUM_THREADS=%s; setting it in-process\n",
                 wanted.c_str());
        setBlasThreads(options.blasThreads);
    }
    const double started = secondsNow();

    RunResults results;
    const std::vector<PlugIn> plugIns = benchPlugIns();

    // Memory first, each call in a fresh process of its own.
    std::vector<std::vector<PeakMemory>> memory(options.sizes.size());
    for (std::size_t s = 0; s < options.sizes.size(); ++s) {
        for (const PlugIn& plugIn : plugIns) {
            progress("memory: %s n=%llu p=%llu\n", plugIn.name,
                     (unsigned long long)options.sizes[s].n,
                     (unsigned long long)options.sizes[s].p);
            memory[s].push_back(
                measurePeakMemory(self, plugIn, options.sizes[s], options.blasThreads));
        }
    }

    BandwidthProbe bandwidth(256u << 20);
    results.bandwidthBytes = bandwidth.bytes();
    bandwidth.measure();  // warm-up
    for (int rep = 0; rep < options.repetitions; ++rep) {
        results.bandwidthSamples.push_back(bandwidth.measure());
    }

    for (std::size_t s = 0; s < options.sizes.size(); ++s) {
        const ProblemSize size = options.sizes[s];
        const BenchProblem problem = problemFor(size);
        for (Family family : benchFamilies()) {
            progress("timing: %s n=%llu p=%llu (%.0f s so far)\n", familyName(family),
                     (unsigned long long)size.n, (unsigned long long)size.p,
                     secondsNow() - started);
            const std::size_t before = results.plugIns.size();
            measureFamily(options, family, size, problem, bandwidth, results);
            for (std::size_t k = before; k < results.plugIns.size(); ++k) {
                for (std::size_t m = 0; m < plugIns.size(); ++m) {
                    if (std::strcmp(plugIns[m].name, results.plugIns[k].plugIn.name) == 0) {
                        results.plugIns[k].memory = memory[s][m];
                    }
                }
            }
        }
    }

    printMachine(options, results);
    printSetUps(results);
    printIterations(results);
    printSolves(results);
    printMemory(results);
    printGrowth(results);
#if defined(EDGEDIFF_BENCH_OPENBLAS)
    if (options.threadCheck && usableCpus() >= 2 && !self.empty()) {
        const ProblemSize largest = options.sizes.back();
        // Two rounds in the order 1, 2, 2, 1, averaged per thread count, so
        // that a slow spell of a shared machine does not favour one count.
        std::vector<ThreadTimes> threadTimes(2);
        std::vector<int> rounds(2, 0);
        for (int threads : {1, 2, 2, 1}) {
            progress("thread check: %d BLAS thread(s), n=%llu p=%llu\n", threads,
                     (unsigned long long)largest.n, (unsigned long long)largest.p);
            const ThreadTimes times = measureThreads(self, largest, threads, options);
            if (!times.measured) {
                continue;
            }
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
            const double count = std::max(1, rounds[k]);
            ThreadTimes& t = threadTimes[k];
            t.setUp /= count;
            t.gemm /= count;
            t.potrf /= count;
            t.choleskySolve /= count;
            t.iteration /= count;
        }
        printThreadCheck(threadTimes, largest);
    }
#endif
    printTargets(results);
    std::printf("Run time of the benchmark program: %.0f s.\n", secondsNow() - started);
    return 0;
}
