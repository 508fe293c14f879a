/*
 * Solves one convex problem per lambda pair, either on all p features with a system set up once
 * for the path, or on working sets through a restricted solver. The linear term is A'y for every
 * pair, so only the lambdas, the starting point and the gap check's data change inside the loop.
 * On the full route a warm start travels in the ADMM state; on working sets it travels in the
 * columns of x and in the restricted solver. Each pair ends by filling its report, if there is
 * one, and a failed restricted factorisation ends the whole path.
 */
#include "solve_pair_max.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "admm_pair_split.h"
#include "dense_products.h"
#include "design_products.h"
#include "gap_check.h"
#include "pair_newton.h"
#include "pair_polish.h"
#include "pair_system.h"
#include "pair_restricted.h"
#include "penalty_factor.h"
#include "accuracy_setup.h"
#include "solve_path.h"
#include "working_set.h"
#include "working_set_problem.h"

void solvePairMax(const SolveProblem& problem, const LambdaPath& path, double* x,
                  const SolveParams& params, const SolveRun& given)
{
    const SolveRun run = withWholeDescent(path, params, given);
    // This branch takes the whole path and returns before any system is built, so there is nothing
    // to release.
    if (pairUsesNewton(problem, path, params, run)) {
        solvePairMaxNewton(problem, path, x, params, run);
        return;
    }
    const std::uint64_t p = params.nCols;
    const auto setupStart = SolveClock::now();
    const AccuracySetup accuracy = prepareAccuracy(problem, params, run);
    PairSystem system;
    // On working sets only A'y is needed for all p features.
    bool built = true;
    // system.solve is not built on the working-set branch, so each later use of *system.solve has
    // to stay behind a test of run.workingSet.
    if (run.workingSet) {
        preparePairTerms(problem.A, problem.y, problem.edges, params, system, problem.aty);
    } else {
        built = buildPairSystem(problem.A, problem.y, problem.edges, kPairMaxScale, params, system,
                                run.route, accuracy.startRho);
    }
    double setupSeconds = 0.0;
    if (!finishSetup(run, path.count, built, system.route, setupStart, setupSeconds)) {
        return;  // x keeps its starting contents
    }

    PairAdmmState state;
    if (!run.workingSet) {
        coldStartPairAdmm(state, p, params.nEdges);
    }
    // r only serves the reported objective. Without reports it stays empty, and the product A*x is
    // skipped below.
    std::vector<double> r(run.reports != nullptr ? params.nRows : 0);
    ProgressClock progress;
    progress.printAdmm = run.verbose > 0;
    // Built once because the linear term is the same for the whole path. Each pair works on its
    // own copy, to which certifyWith adds that pair's lambdas.
    const AdmmControl pairControl = controlFor(run, accuracy, system.aty.data(), p);
    const bool relative = run.relTol > 0.0;
    DataGapCertifier certifier(relative ? params.nRows : 0, relative ? p : 0);
    PairRestrictedSolver restricted(problem.y, problem.edges, kPairMaxScale, params, run, accuracy);
    const std::vector<double> start = keepPathStart(x, p, run);
    // The warm try on the whole problem pays while the pattern carries over
    // from pair to pair; after kPairWarmPolishMisses misses in a row the path
    // stops trying it (the restricted solves still polish their own).
    std::uint64_t warmPolishMisses = 0;
    rememberStartGram(restricted, problem, run);

    for (std::uint64_t k = 0; k < path.count; ++k) {
        const auto solveStart = SolveClock::now();
        // A cold pair must lose everything pair k-1 left behind. On the full route that is both
        // the ADMM vectors and the rho, which the previous solve may have changed; resetting only
        // one would make the result depend on the order of the pairs.
        if (k > 0 && !run.warmStart) {
            if (run.workingSet) {
                restricted.forget();
            } else {
                coldStartPairAdmm(state, p, params.nEdges);
                restartRho(*system.solve, accuracy);
            }
        }
        printPairLine(run, path, k);
        double* column = x + k * p;
        AdmmOutcome outcome;
        WorkingSetOutcome sets;
        AdmmControl control = pairControl;
        certifyWith(control, certifier, problem.A,
                    pairGapProblem(params.nRows, p, problem.y, path.lambda1[k], path.lambda2[k],
                                   problem.edges, params.nEdges, params.wt, kPairMaxScale),
                    system.aty.data());
        // The full route needs no copy of the previous column, since its warm start is already in
        // `state`.
        if (run.workingSet) {
            // The previous pair's x (or x0) seeds the working set.
            takeWarmStart(x, p, k, run);
        }
        bool polished = false;
        // Only where an edge term acts: without one the working sets solve by
        // coordinate descent, and the exact solve on a lasso's support would
        // cost more than the pair.
        if (run.workingSet && k > 0 && run.warmStart && warmPolishMisses < kPairWarmPolishMisses &&
            params.nEdges > 0 && path.lambda2[k] > 0.0) {
            // With adaptive rho the try uses the value the restricted solver carries, otherwise
            // the fixed params.rho. On success `column` and `outcome` stand as this pair's result,
            // because the report below reads them directly.
            polished = polishPairWarmStart(
                control, accuracy.startRho > 0.0 ? restricted.carriedRho() : params.rho,
                params.aMaxIter, column, outcome);
            // Once the count reaches the limit this line is no longer reached, so the try stays
            // off for the rest of the path.
            warmPolishMisses = polished ? 0 : warmPolishMisses + 1;
        }
        if (polished) {
            // The previous pair's pattern holds for this one: no working set.
        } else if (run.workingSet) {
            // The two lambda1 arguments are this pair's and the one the starting x was solved for.
            // With lambda1 = 5, 3, pair 1 passes 3 and 5 on a warm start, but 3 and 3 on a cold
            // one.
            outcome = solveWithWorkingSets(
                restricted,
                workingSetProblem(problem, params, system.aty.data(), path.lambda1[k],
                                  k > 0 && run.warmStart ? path.lambda1[k - 1] : path.lambda1[k],
                                  control),
                path.lambda1[k], path.lambda2[k], control, column, sets);
            system.route = restricted.route();
            // A failure at any pair gives up the pairs already solved too: all reports and columns
            // are overwritten. The break still reaches releasePairSystem.
            if (sets.factorizationFailed) {
                endOnFailedRestrictedSystem(run, path.count, system.route, setupSeconds, start, x);
                break;
            }
        } else {
            admmPairSplit(column, *system.solve, system.aty.data(), problem.edges, kPairMaxScale,
                          path.lambda1[k], path.lambda2[k], params, state, progress, outcome,
                          control);
        }

        if (SolveReport* report = reportFor(run, k)) {
            if (run.workingSet) {
                designTimesSparse(problem.A, column, r.data());
            } else {
                designTimes(problem.A, column, r.data());
            }
            reportConvexSolve(*report, outcome, system.route,
                              pairMaxObjective(r.data(), problem.y, column, problem.edges, params,
                                               path.lambda1[k], path.lambda2[k],
                                               problem.penaltyFactor),
                              setupSeconds, solveStart);
            // Must follow reportConvexSolve, which resets the whole record. On the full route, or
            // after a successful warm polish, `sets` still has its initial values.
            recordWorkingSets(*report, sets);
        }
    }
    releasePairSystem(system);
}

void solvePairMax(const double* A, const double* y, double* x, EdgeList edges,
                  double lambda1, double lambda2, const SolveParams& params)
{
    const SolveProblem problem{denseDesign(A, params.nRows, params.nCols), y, edges};
    // The path points at the by-value lambda parameters, so it is valid only during this call.
    const LambdaPath path{&lambda1, &lambda2, 1};
    solvePairMax(problem, path, x, params, SolveRun{});
}
