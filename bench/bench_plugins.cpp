/*
 * Wraps the solver core in calls that can be timed or run once for a memory measurement. A
 * plug-in's family picks the weights and the system type, and differenceOfConvex picks the driver
 * within the family. The convex timing works on a HeldSystem, which buildHeldSystem has to fill
 * first and releaseHeldSystem frees, while the set-up and DC timings start from the problem
 * itself. The parameter records point into a weight vector that the set-ups rewrite, so that
 * vector must outlive the calls and start as a fresh copy.
 */
#include "bench_plugins.h"

#include <algorithm>

#include "admm_pair_split.h"
#include "admm_signed_diff.h"
#include "bench_timing.h"
#include "solve_pair_mag.h"
#include "solve_pair_max.h"
#include "solve_signed_diff.h"
#include "solve_signed_diff_capped.h"

std::vector<PlugIn> benchPlugIns()
{
    return {{"edgediff", Family::signedDiff, false},
            {"edgediff_capboth", Family::signedDiff, true},
            {"edgemax", Family::pairSplit, false},
            {"edgemag", Family::pairSplit, true}};
}

std::vector<Family> benchFamilies()
{
    return {Family::signedDiff, Family::pairSplit};
}

const char* familyName(Family family)
{
    return family == Family::signedDiff ? "signed difference" : "pair split";
}

BenchProblem problemFor(ProblemSize size)
{
    // A size with p = 500 asks for 2000 edges and uses seed 1500.
    return makeBenchProblem(size.n, size.p, 4 * size.p, 1000 + size.p);
}

std::vector<double> callerWeights(Family family, const BenchProblem& problem)
{
    return family == Family::signedDiff ? problem.signedWeights : problem.pairWeights;
}

bool buildHeldSystem(Family family, const BenchProblem& problem, HeldSystem& held)
{
    held.family = family;
    // The copy must be in place before benchParams takes its address. The build then rewrites it,
    // and timeConvexSolve later reads the rewritten values from the same vector.
    held.weights = callerWeights(family, problem);
    const SolveParams params = benchParams(problem, held.weights, 1, 1, 0.0, 0.0);
    if (family == Family::signedDiff) {
        return buildSignedDiffSystem(problem.A.data(), problem.y.data(), problem.edges.data(),
                                     params, held.signedSystem);
    }
    return buildPairSystem(problem.A.data(), problem.y.data(), problem.edges.data(), 0.5, params,
                           held.pairSystem);
}

void releaseHeldSystem(HeldSystem& held)
{
    // Both systems are released whichever family was built, so one of them is still in its default
    // state here.
    releaseSignedDiffSystem(held.signedSystem);
    releasePairSystem(held.pairSystem);
}

double timeSetUp(Family family, const BenchProblem& problem)
{
    std::vector<double> weights = callerWeights(family, problem);
    const SolveParams params = benchParams(problem, weights, 1, 1, 0.0, 0.0);
    double seconds = 0.0;
    if (family == Family::signedDiff) {
        SignedDiffSystem system;
        // Only the build is inside the timed lambda; the weight copy before it and the release
        // after it are not counted.
        seconds = timeOnce([&] {
            buildSignedDiffSystem(problem.A.data(), problem.y.data(), problem.edges.data(), params,
                                  system);
        });
        releaseSignedDiffSystem(system);
    } else {
        // The DC plug-in's pair scale (edgemag, 1); the cost does not depend on it.
        PairSystem system;
        seconds = timeOnce([&] {
            buildPairSystem(problem.A.data(), problem.y.data(), problem.edges.data(), 1.0, params,
                            system);
        });
        releasePairSystem(system);
    }
    return seconds;
}

double timeConvexSolve(const PlugIn& plugIn, const BenchProblem& problem, HeldSystem& held,
                       std::uint64_t iterations, std::uint64_t& made)
{
    std::vector<double> x(problem.p);
    const SolveParams params = benchParams(problem, held.weights, 1, iterations, 0.0, 0.0);
    // The branch follows plugIn.family, but factor() and aty() follow held.family, so held must
    // have been built for the plug-in's own family.
    if (plugIn.family == Family::signedDiff) {
        return timeOnce([&] {
            admmSignedDiff(x.data(), held.factor(), held.aty(), problem.edges.data(), kLambda1,
                           kLambda2, params, held.signedSystem.edgeSign.data(), &made);
        });
    }
    return timeOnce([&] {
        // The 0.5 repeats the pair scale that buildHeldSystem gave the factor; a change to one
        // needs the same change to the other.
        admmPairSplit(x.data(), held.factor(), held.aty(), problem.edges.data(), 0.5, kLambda1,
                      kLambda2, params, &made);
    });
}

double timeDcCall(const PlugIn& plugIn, const BenchProblem& problem, std::uint64_t passes,
                  std::uint64_t iterations, std::uint64_t& passesMade)
{
    std::vector<double> weights = callerWeights(plugIn.family, problem);
    const SolveParams params = benchParams(problem, weights, passes, iterations, 0.0, 0.0);
    // The weights and x are prepared before the clock starts, so the measured time covers the
    // driver call alone.
    std::vector<double> x(problem.p, 0.0);
    if (plugIn.family == Family::signedDiff) {
        return timeOnce([&] {
            solveSignedDiffCapped(problem.A.data(), problem.y.data(), x.data(),
                                  problem.edges.data(), kLambda1, kLambda2, params,
                                  CappedTerms::both, &passesMade);
        });
    }
    return timeOnce([&] {
        solvePairMag(problem.A.data(), problem.y.data(), x.data(), problem.edges.data(), kLambda1,
                     kLambda2, params, MagnitudePenalty::plain, &passesMade);
    });
}

void runPlugInOnce(const PlugIn& plugIn, const BenchProblem& problem, std::vector<double>& weights,
                   std::vector<double>& x)
{
    const SolveParams params = benchParams(problem, weights, 2, 10, 0.0, 0.0);
    // Zeroes x without resizing it, so repeated calls begin from the same vector and no heap block
    // is taken for it here. The caller must have sized it to p.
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
    if (plugIn.differenceOfConvex) {
        solvePairMag(A, y, x.data(), edges, kLambda1, kLambda2, params, MagnitudePenalty::plain);
    } else {
        solvePairMax(A, y, x.data(), edges, kLambda1, kLambda2, params);
    }
}
