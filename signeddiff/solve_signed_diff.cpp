#include "solve_signed_diff.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "admm_signed_diff.h"
#include "capped_linearisation.h"
#include "dense_products.h"
#include "design_products.h"
#include "gap_check.h"
#include "signed_chain.h"
#include "signed_diff_system.h"
#include "signed_newton.h"
#include "signed_polish.h"
#include "signed_restricted.h"
#include "accuracy_setup.h"
#include "solve_path.h"
#include "working_set.h"
#include "working_set_problem.h"

namespace {

constexpr std::uint64_t kWarmPolishMisses = 2;

// On working sets under the relative stop, a warm pair first tries the exact
// solve on the previous pair's pattern for the whole problem (the restricted
// solves try theirs inside): where it holds, the pair costs one small solve
// and one certificate, and no working-set round.
// zeroOnly: the column is 0 and only 0 itself is tried (its reading, no
// corrections): a cold pair asks whether 0 is its answer.
bool polishWarmStart(DataGapCertifier& certifier, const AdmmControl& control, double rho,
                     std::uint64_t maxIterations, double* column, AdmmOutcome& outcome,
                     bool zeroOnly = false)
{
    if (!(control.relTol > 0.0) || control.certifierData == nullptr || !patternPolishEnabled() ||
        maxIterations < kPolishInterval) {
        return false;
    }
    SignedPolish polish;
    polish.xScale = control.primalScale;
    if (zeroOnly) {
        const std::vector<double> rows(certifier.problem().edges.nEdges, 0.0);
        if (!polishSignedPattern(certifier, column, rows.data(), rows.data(), control.relTol,
                                 polish, 1)) {
            return false;
        }
    } else if (!polishSignedPoint(certifier, column, control.relTol, polish)) {
        return false;
    }
    std::copy(polish.x.begin(), polish.x.end(), column);
    // No iteration: the warm rho the path carries.
    outcome = polishedOutcome(polishedPointNorm(polish), polish.stationarity, polish.multiplierNorm,
                              polish.gap, rho, control);
    return true;
}

}  // namespace

void solveSignedDiff(const SolveProblem& problem, const LambdaPath& path, double* x,
                     const SolveParams& params, const SolveRun& given)
{
    const std::uint64_t p = params.nCols;
    // Under the relative stop and the automatic route, A'A = I with a chain
    // graph is solved exactly; a route asked for by name runs the ADMM.
    if (given.relTol > 0.0 && given.route == SolverRoute::automatic &&
        solveSignedDiffOnChain(problem, path, x, params, given)) {
        return;
    }
    const SolveRun run = withWholeDescent(path, params, given);
    if (signedUsesNewton(problem, path, params, run)) {
        solveSignedDiffNewton(problem, path, x, params, run, CappedTerms::none);
        return;
    }
    const auto setupStart = SolveClock::now();
    const AccuracySetup accuracy = prepareAccuracy(problem, params, run);
    SignedDiffSystem system;
    // On working sets only the signs and A'y are needed for all p features.
    bool built = true;
    if (run.workingSet) {
        prepareSignedTerms(problem.A, problem.y, params, system, problem.aty);
    } else {
        built = buildSignedDiffSystem(problem.A, problem.y, problem.edges, params, system,
                                      run.route, accuracy.startRho, run.relTol > 0.0);
    }
    double setupSeconds = 0.0;
    if (!finishSetup(run, path.count, built, system.route, setupStart, setupSeconds)) {
        return;  // message printed; x keeps the caller's starting values
    }

    SignedAdmmState state;
    if (!run.workingSet) {
        coldStartSignedAdmm(state, p, params.nEdges);
    }
    std::vector<double> r(run.reports != nullptr ? params.nRows : 0);
    ProgressClock progress;
    progress.printAdmm = run.verbose > 0;
    const AdmmControl pairControl = controlFor(run, accuracy, system.aty.data(), p);
    const bool relative = run.relTol > 0.0;
    DataGapCertifier certifier(relative ? params.nRows : 0, relative ? p : 0);
    SignedRestrictedSolver restricted(problem.y, problem.edges, system.edgeSign.data(), params,
                                      run, accuracy);
    const std::vector<double> start = keepPathStart(x, p, run);
    // The warm try on the whole problem pays while the pattern carries over
    // from pair to pair; after kWarmPolishMisses misses in a row the path
    // stops trying it (the restricted solves still polish their own).
    std::uint64_t warmPolishMisses = 0;
    rememberStartGram(restricted, problem, run);

    for (std::uint64_t k = 0; k < path.count; ++k) {
        const auto solveStart = SolveClock::now();
        if (k > 0 && !run.warmStart) {
            if (run.workingSet) {
                restricted.forget();
            } else {
                coldStartSignedAdmm(state, p, params.nEdges);
                restartRho(*system.solve, accuracy);
            }
        }
        printPairLine(run, path, k);
        double* column = x + k * p;
        AdmmOutcome outcome;
        WorkingSetOutcome sets;
        AdmmControl control = pairControl;
        certifyWith(control, certifier, problem.A,
                    signedGapProblem(params.nRows, p, problem.y, path.lambda1[k],
                                     path.lambda2[k], problem.edges, params.nEdges, params.wt,
                                     system.edgeSign.data()),
                    system.aty.data());
        if (run.workingSet) {
            // The previous pair's x (or x0) seeds the working set.
            takeWarmStart(x, p, k, run);
        }
        bool polished = false;
        // Only where an edge term acts: without one the working sets solve by
        // coordinate descent, and the exact solve on a lasso's support (n-by-r
        // products, r up to kPolishMaxGroups) would cost more than the pair.
        if (run.workingSet && k > 0 && run.warmStart && warmPolishMisses < kWarmPolishMisses &&
            params.nEdges > 0 && path.lambda2[k] > 0.0) {
            polished = polishWarmStart(
                certifier, control, accuracy.startRho > 0.0 ? restricted.carriedRho() : params.rho,
                params.aMaxIter, column, outcome);
            warmPolishMisses = polished ? 0 : warmPolishMisses + 1;
        }
        // A pair that starts cold from 0 first asks whether 0 is its answer:
        // with a large lambda2 the edges' duals can hold every coefficient at
        // 0 although lambda1 is below max|A'y|, and the ADMM took hundreds of
        // iterations to get there. The try costs one certificate; a refusal
        // changes nothing, and where the edges' duals cannot take enough of
        // A'y for 0 to certify (zeroMayCertify) it is not made: on a sparse
        // fit at p = 100 000 the refused try was a quarter of the call.
        if (!polished && run.workingSet && (k == 0 || !run.warmStart) && params.nEdges > 0 &&
            path.lambda1[k] > 0.0 && path.lambda2[k] > 0.0 &&
            std::all_of(column, column + p, [](double value) { return value == 0.0; }) &&
            zeroMayCertify(certifier.problem(), system.aty.data(), control.relTol)) {
            polished = polishWarmStart(
                certifier, control, accuracy.startRho > 0.0 ? restricted.carriedRho() : params.rho,
                params.aMaxIter, column, outcome, true);
        }
        if (polished) {
            // The previous pair's pattern holds for this one, or 0 is the
            // answer: no working set.
        } else if (run.workingSet) {
            outcome = solveWithWorkingSets(
                restricted,
                workingSetProblem(problem, params, system.aty.data(), path.lambda1[k],
                                  k > 0 && run.warmStart ? path.lambda1[k - 1] : path.lambda1[k],
                                  control),
                path.lambda1[k], path.lambda2[k], control, column, sets);
            system.route = restricted.route();
            if (sets.factorizationFailed) {
                endOnFailedRestrictedSystem(run, path.count, system.route, setupSeconds, start, x);
                break;
            }
        } else {
            admmSignedDiff(column, *system.solve, system.aty.data(), problem.edges,
                           path.lambda1[k], path.lambda2[k], params, system.edgeSign.data(),
                           state, progress, outcome, control);
        }

        if (SolveReport* report = reportFor(run, k)) {
            if (run.workingSet) {
                designTimesSparse(problem.A, column, r.data());
            } else {
                designTimes(problem.A, column, r.data());
            }
            const CappedWeights plain =
                cappedWeights(CappedTerms::none, path.lambda1[k], path.lambda2[k], 0.0);
            reportConvexSolve(*report, outcome, system.route,
                              cappedObjective(r.data(), problem.y, column, problem.edges,
                                              system.edgeSign.data(), params, plain,
                                              problem.penaltyFactor),
                              setupSeconds, solveStart);
            recordWorkingSets(*report, sets);
        }
    }
    releaseSignedDiffSystem(system);
}

void solveSignedDiff(const double* A, const double* y, double* x, EdgeList edges,
                     double lambda1, double lambda2, const SolveParams& params)
{
    const SolveProblem problem{denseDesign(A, params.nRows, params.nCols), y, edges};
    const LambdaPath path{&lambda1, &lambda2, 1};
    solveSignedDiff(problem, path, x, params, SolveRun{});
}
