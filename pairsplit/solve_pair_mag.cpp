#include "solve_pair_mag.h"

#include <cmath>
#include <vector>

#include "admm_pair_split.h"
#include "dense_products.h"
#include "design_products.h"
#include "gap_check.h"
#include "magnitude_terms.h"
#include "host_hooks.h"
#include "pair_newton.h"
#include "pair_system.h"
#include "repeated_pass.h"
#include "pair_restricted.h"
#include "accuracy_setup.h"
#include "solve_path.h"
#include "working_set.h"
#include "working_set_problem.h"

void solvePairMag(const SolveProblem& problem, const LambdaPath& path, double* x,
                  const SolveParams& params, const SolveRun& given, MagnitudePenalty penalty)
{
    const SolveRun run = withWholeDescent(path, params, given);
    if (pairUsesNewton(problem, path, params, run)) {
        solvePairMagNewton(problem, path, x, params, run, penalty);
        return;
    }
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    const std::uint64_t nEdges = params.nEdges;
    const EdgeList edges = problem.edges;

    // r is written in full by dgemv (beta = 0) before it is read.
    std::vector<double> r(n);
    const auto setupStart = SolveClock::now();
    const AccuracySetup accuracy = prepareAccuracy(problem, params, run);
    PairSystem system;
    // On working sets only A'y is needed for all p features.
    bool built = true;
    if (run.workingSet) {
        preparePairTerms(problem.A, problem.y, edges, params, system);
    } else {
        built = buildPairSystem(problem.A, problem.y, edges, 1.0, params, system, run.route,
                                accuracy.startRho);
    }
    double setupSeconds = 0.0;
    if (!finishSetup(run, path.count, built, system.route, setupStart, setupSeconds)) {
        return;  // message printed; x keeps the caller's starting values
    }

    std::vector<double> c(p, 0.0);
    PairAdmmState state;
    PairRestrictedSolver restricted(problem.y, edges, 1.0, params, run, accuracy);
    RepeatedPass lastPass(p);
    const bool relative = run.relTol > 0.0;
    DataGapCertifier certifier(relative ? n : 0, relative ? p : 0);
    std::vector<double> coefficientShift(relative ? p : 0);
    std::vector<double> rowShift(relative ? 2 * nEdges : 0);
    const std::vector<double> start = keepPathStart(x, p, run);
    bool failed = false;  // a restricted system could not be factorised
    const ProgressClock progress;  // passes print their own lines

    for (std::uint64_t k = 0; k < path.count && !failed; ++k) {
        const auto solveStart = SolveClock::now();
        takeWarmStart(x, p, k, run);
        if (k > 0 && !run.warmStart) {
            if (run.workingSet) {
                restricted.forget();
            } else {
                restartRho(*system.solve, accuracy);
            }
        }
        printPairLine(run, path, k);
        double* column = x + k * p;
        const MagnitudeWeights weights =
            magnitudeWeights(penalty, path.lambda1[k], path.lambda2[k], params);
        SolveReport* report = reportFor(run, k);
        startPassReport(report, system.route);
        lastPass.forget();

        // Only the previous pass's objective is ever read by the stop test.
        double previousObjective = 0.0;
        for (std::uint64_t pass = 0; pass < params.maxIter; ++pass) {
            stopIfInterrupted();
            // The linear term reads x from before this pass's solve.
            buildMagnitudeLinearTerm(weights, column, system.aty.data(), edges, p, nEdges,
                                     params.wt, c.data(), problem.penaltyFactor);
            // Every pass's ADMM starts cold: only the linear term carries over.
            // A pass with the last pass's linear term would repeat it: the
            // column already holds its x, and its objective is the last one.
            AdmmOutcome outcome;
            double objective = previousObjective;
            AdmmControl control = controlFor(run, accuracy, c.data(), p);
            if (relative) {
                magnitudeShifts(weights, column, edges, p, nEdges, coefficientShift.data(),
                                rowShift.data(), problem.penaltyFactor);
                GapProblem gapProblem = pairGapProblem(n, p, problem.y, weights.b, weights.cc,
                                                       edges, nEdges, params.wt, 1.0);
                gapProblem.coefficientShift = coefficientShift.data();
                gapProblem.rowShift = rowShift.data();
                certifyWith(control, certifier, problem.A, gapProblem, c.data());
            }
            if (lastPass.repeats(c.data())) {
                outcome = lastPass.outcome();
            } else if (run.workingSet) {
                // The pass's x starts from the last pass's, whose support
                // seeds the working set.
                WorkingSetOutcome sets;
                outcome = solveWithWorkingSets(
                    restricted,
                    workingSetProblem(problem, params, c.data(), weights.b, weights.b, control),
                    weights.b, weights.cc, control, column, sets);
                system.route = restricted.route();
                if (sets.factorizationFailed) {
                    endOnFailedRestrictedSystem(run, path.count, system.route, setupSeconds,
                                                start, x);
                    failed = true;
                    break;
                }
                if (report != nullptr) {
                    report->route = system.route;
                    recordWorkingSets(*report, sets);
                }
                lastPass.remember(c.data(), outcome);
                designTimesSparse(problem.A, column, r.data());
                objective = magnitudeObjective(weights, r.data(), problem.y, column, edges, n, p,
                                               nEdges, params.wt, problem.penaltyFactor);
            } else {
                coldStartPairAdmm(state, p, nEdges);
                admmPairSplit(column, *system.solve, c.data(), edges, 1.0, weights.b,
                              weights.cc, params, state, progress, outcome,
                              control);
                lastPass.remember(c.data(), outcome);
                designTimes(problem.A, column, r.data());
                objective = magnitudeObjective(weights, r.data(), problem.y, column, edges, n, p,
                                               nEdges, params.wt, problem.penaltyFactor);
            }
            recordPass(run, report, pass, objective, previousObjective, outcome, progress);

            // The first pass is never tested; a NaN objective never settles.
            if (pass >= 1 && passSettled(objective, previousObjective, params, run)) {
                settlePassReport(report, outcome);
                break;
            }
            previousObjective = objective;
        }

        if (report != nullptr && !failed) {
            // The last pass left x as it is returned, and its objective is
            // already known; only a call without passes needs one.
            double objective = 0.0;
            if (report->passes > 0) {
                objective = report->objectiveTrace.back();
            } else {
                designTimes(problem.A, column, r.data());
                objective = magnitudeObjective(weights, r.data(), problem.y, column, edges, n, p,
                                               nEdges, params.wt, problem.penaltyFactor);
            }
            finishPassReport(report, objective, setupSeconds, solveStart);
        }
    }
    releasePairSystem(system);
}

void solvePairMag(const double* A, const double* y, double* x, EdgeList edges,
                  double lambda1, double lambda2, const SolveParams& params,
                  MagnitudePenalty penalty, std::uint64_t* passesRun)
{
    const SolveProblem problem{denseDesign(A, params.nRows, params.nCols), y, edges};
    const LambdaPath path{&lambda1, &lambda2, 1};
    SolveReport report;
    SolveRun run;
    run.reports = &report;
    solvePairMag(problem, path, x, params, run, penalty);
    if (passesRun != nullptr) {
        *passesRun = report.passes;
    }
}
