/*
 * Times one family at one problem size and reduces the samples to medians. measureFamily works in
 * two stages: the set-up against its BLAS calls, then the solves and plug-ins on one held factor.
 * Short first runs warm things up and also give the guesses that size the timed batches.
 * Quantities to be compared are sampled in the same repetition, so a drift in machine speed
 * touches both sides of a ratio. Results are appended to the caller's RunResults, which also
 * collects the bandwidth samples.
 */
#include "bench_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "bench_references.h"

void progress(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

std::uint64_t clampCount(double value, std::uint64_t low, std::uint64_t high)
{
    // Written as a negated comparison because every comparison with NaN is false, which sends NaN
    // to low. Both range tests come before the cast, since converting an out-of-range double to an
    // integer is undefined. With low 10 and high 5000, 3 gives 10 and 66.7 gives 67.
    if (!(value > static_cast<double>(low))) {
        return low;
    }
    if (value > static_cast<double>(high)) {
        return high;
    }
    return static_cast<std::uint64_t>(std::ceil(value));
}

void measureBandwidth(int repetitions, BandwidthProbe& bandwidth, RunResults& results)
{
    results.bandwidthBytes = bandwidth.bytes();
    bandwidth.measure();  // warm-up
    for (int rep = 0; rep < repetitions; ++rep) {
        results.bandwidthSamples.push_back(bandwidth.measure());
    }
}

void measureFamily(const Options& options, Family family, ProblemSize size,
                   const BenchProblem& problem, BandwidthProbe& bandwidth, RunResults& results)
{
    const std::uint64_t p = size.p;

    // Set-up against its own BLAS calls, interleaved.
    std::vector<double> matrix(p * p, 0.0);
    const double setUpGuess = timeSetUp(family, problem);  // warm-up
    timeSetUpBlasCalls(problem, matrix);                   // warm-up
    // As many set-ups as fit the target time, but no fewer than the repetitions asked for. With a
    // target of 1.0 s and 7 repetitions, a guess of 0.08 s gives 13, while 0.3 s gives 4, raised
    // to 7. The floor of 1e-6 keeps a tiny guess from dividing by zero.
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
    // Swapping with an empty vector releases the p*p doubles before the held system is built;
    // clear() would keep the allocation.
    std::vector<double>().swap(matrix);

    HeldSystem held;
    // On failure nothing has been appended for this family, so main's attachMemory finds no new
    // plug-in results and the run goes on.
    if (!buildHeldSystem(family, problem, held)) {
        progress("  %s: factorisation failed, skipped\n", familyName(family));
        return;
    }
    std::vector<double> rhs(p), work(p);
    for (std::uint64_t i = 0; i < p; ++i) {
        rhs[i] = 1.0 + static_cast<double>(i % 7);
    }
    // The guess is seconds per solve, not for the batch of 3. With a target of 0.2 s, a guess of
    // 0.003 s gives a solveCount of 67.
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
    // One dpotrs stands in for the cost of one ADMM iteration. With a median set-up of 0.5 s the
    // ADMM part gets 1.0 s; 3 passes at 0.001 s per solve then give 334 iterations per pass.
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
        // The plain solves, convex plug-ins, triangular pair and stream all run with the same
        // solveCount, so their batches cover equal numbers of steps.
        solveSamples.push_back(timeCholeskySolve(held.factor(), p, solveCount, rhs, work));
        for (std::size_t k = 0; k < plugIns.size(); ++k) {
            if (plugIns[k].differenceOfConvex) {
                std::uint64_t passes = 0;
                plugInSamples[k].push_back(
                    timeDcCall(plugIns[k], problem, options.dcPasses, dcIterations, passes));
                // The per-iteration time is divided by the count asked for, not the count made.
                // One repetition that made a different number leaves the flag false for good.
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

    // The memory field stays at its default here; main fills it in by plug-in name after this call
    // returns.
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
            // A DC call includes its own set-up, hence the subtraction. A call of 1.6 s with a
            // set-up of 0.4 s and 3 passes of 400 iterations gives 1.2 / 1200 = 0.001 s.
            plugInResult.iteration =
                (call - familyResult.setUp) / static_cast<double>(options.dcPasses * dcIterations);
        } else {
            plugInResult.iterations = solveCount;
            plugInResult.passes = 1;
            // Nothing is subtracted here, because the convex solve is handed the system already
            // built in held.
            plugInResult.iteration = call / static_cast<double>(solveCount);
        }
        results.plugIns.push_back(plugInResult);
    }
}
