/*
 * Solves the capped penalties along the λ path by repeated convex passes. Each pass builds a
 * linear term from the current x, solves the convex problem it gives by the ADMM, on the whole
 * problem or on working sets, and measures the capped objective, until that settles or the pass
 * limit is reached. Set-up is done once and shared by all pairs and passes; x carries the state
 * from pass to pass and, with a warm start, from pair to pair. Problems suited to the Newton route
 * are handed over before any set-up.
 */
#include "solve_signed_diff_capped.h"

#include <cmath>
#include <vector>

#include "admm_signed_diff.h"
#include "capped_linearisation.h"
#include "dense_products.h"
#include "design_products.h"
#include "gap_check.h"
#include "host_hooks.h"
#include "repeated_pass.h"
#include "signed_diff_system.h"
#include "signed_newton.h"
#include "signed_restricted.h"
#include "accuracy_setup.h"
#include "solve_path.h"
#include "working_set.h"
#include "working_set_problem.h"

// Between passes the linear term changes and between pairs the weights a and b, but the matrix
// does not, so one factorisation can serve the whole path. On working sets no full system is built
// and system.solve must not be used; the restricted solver builds its own per W.
void solveSignedDiffCapped(const SolveProblem& problem, const LambdaPath& path, double* x,
                           const SolveParams& params, const SolveRun& given, CappedTerms capped)
{
    const SolveRun run = withWholeDescent(path, params, given);
    if (signedUsesNewton(problem, path, params, run)) {
        solveSignedDiffNewton(problem, path, x, params, run, capped);
        return;
    }
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    const auto setupStart = SolveClock::now();
    const AccuracySetup accuracy = prepareAccuracy(problem, params, run);
    SignedDiffSystem system;
    // On working sets only the signs and A'y are needed for all p features.
    bool built = true;
    if (run.workingSet) {
        prepareSignedTerms(problem.A, problem.y, params, system);
    } else {
        built = buildSignedDiffSystem(problem.A, problem.y, problem.edges, params, system,
                                      run.route, accuracy.startRho, run.relTol > 0.0);
    }
    double setupSeconds = 0.0;
    if (!finishSetup(run, path.count, built, system.route, setupStart, setupSeconds)) {
        return;  // message printed; x keeps the caller's starting values
    }

    std::vector<double> c(p);
    std::vector<double> r(n);
    SignedAdmmState state;
    // Holds a pointer into system.edgeSign, so system has to stay alive and its signs unmoved
    // until the path ends.
    SignedRestrictedSolver restricted(problem.y, problem.edges, system.edgeSign.data(), params,
                                      run, accuracy);
    RepeatedPass lastPass(p);
    const bool relative = run.relTol > 0.0;
    DataGapCertifier certifier(relative ? n : 0, relative ? p : 0);
    // The shifts are read by the certificate of the relative stop alone, so they stay empty
    // without it.
    std::vector<double> coefficientShift(relative ? p : 0);
    std::vector<double> rowShift(relative ? params.nEdges : 0);
    // Copied before a pass overwrites x, because a restricted system can still fail in the middle
    // of the path.
    const std::vector<double> start = keepPathStart(x, p, run);
    bool failed = false;  // a restricted system could not be factorised
    const ProgressClock progress;  // passes print their own lines

    for (std::uint64_t k = 0; k < path.count && !failed; ++k) {
        const auto solveStart = SolveClock::now();
        // The column must hold its starting x before the first pass, since that x decides the
        // first linear term and so can decide which solution the passes reach.
        takeWarmStart(x, p, k, run);
        // Without a warm start, nothing learnt on an earlier pair, rho included, may reach this
        // one. system.solve exists just off the working sets, hence the two branches.
        if (k > 0 && !run.warmStart) {
            if (run.workingSet) {
                restricted.forget();
            } else {
                restartRho(*system.solve, accuracy);
            }
        }
        printPairLine(run, path, k);
        double* column = x + k * p;
        const CappedWeights weights =
            cappedWeights(capped, path.lambda1[k], path.lambda2[k], params.tau);
        SolveReport* report = reportFor(run, k);
        startPassReport(report, system.route);
        // repeats compares linear terms alone. Two pairs can share a linear term while their
        // weights differ, so a remembered pass must not survive into the next pair.
        lastPass.forget();

        double fPrev = -1e20;
        for (std::uint64_t pass = 0; pass < params.maxIter; ++pass) {
            stopIfInterrupted();
            // Reads column, so it has to run before the solve below overwrites it.
            buildCappedLinearTerm(c.data(), system.aty.data(), column, problem.edges,
                                  system.edgeSign.data(), params, weights,
                                  problem.penaltyFactor);
            // Every pass's ADMM starts cold: only the linear term carries over.
            // A pass with the last pass's linear term would repeat it: the
            // column already holds its x, and its objective is the last one.
            AdmmOutcome outcome;
            // Stays at fPrev for a repeated pass, so its change in objective is exactly 0; the two
            // solving branches overwrite it.
            double f = fPrev;
            AdmmControl control = controlFor(run, accuracy, c.data(), p);
            if (relative) {
                // Taken from the same column as c, so that the certificate describes the very
                // convex problem this pass solves. gapProblem keeps pointers to both arrays, which
                // therefore live outside the loop.
                cappedShifts(coefficientShift.data(), rowShift.data(), column, problem.edges,
                             system.edgeSign.data(), params, weights, problem.penaltyFactor);
                GapProblem gapProblem =
                    signedGapProblem(n, p, problem.y, weights.a, weights.b, problem.edges,
                                     params.nEdges, params.wt, system.edgeSign.data());
                gapProblem.coefficientShift = coefficientShift.data();
                gapProblem.rowShift = rowShift.data();
                // The certificate gets c, this pass's linear term, where the uncapped driver
                // passes A'y.
                certifyWith(control, certifier, problem.A, gapProblem, c.data());
            }
            if (lastPass.repeats(c.data())) {
                outcome = lastPass.outcome();
            } else if (run.workingSet) {
                // The pass's x starts from the last pass's, whose support
                // seeds the working set.
                WorkingSetOutcome sets;
                // The two weights are the current and the previous L1 weight, as in the uncapped
                // driver; all passes of a pair share one weight, so they are equal here.
                outcome = solveWithWorkingSets(
                    restricted,
                    workingSetProblem(problem, params, c.data(), weights.a, weights.a, control),
                    weights.a, weights.b, control, column, sets);
                // Read before the failure test so that the message names the route that was tried.
                system.route = restricted.route();
                if (sets.factorizationFailed) {
                    endOnFailedRestrictedSystem(run, path.count, system.route, setupSeconds,
                                                start, x);
                    // The break leaves just the pass loop; the flag also ends the path and keeps
                    // this pair's report from being finished.
                    failed = true;
                    break;
                }
                if (report != nullptr) {
                    report->route = system.route;
                    recordWorkingSets(*report, sets);
                }
                // Remembered after a successful solve, when column holds the x that belongs to c.
                lastPass.remember(c.data(), outcome);
                designTimesSparse(problem.A, column, r.data());
                f = cappedObjective(r.data(), problem.y, column, problem.edges,
                                    system.edgeSign.data(), params, weights,
                                  problem.penaltyFactor);
            } else {
                coldStartSignedAdmm(state, p, params.nEdges);
                admmSignedDiff(column, *system.solve, c.data(), problem.edges, weights.a,
                               weights.b, params, system.edgeSign.data(), state, progress,
                               outcome, control);
                lastPass.remember(c.data(), outcome);
                designTimes(problem.A, column, r.data());
                // This is the capped objective itself, not the linearised one the ADMM has just
                // minimised, so values from different passes can be compared.
                f = cappedObjective(r.data(), problem.y, column, problem.edges,
                                    system.edgeSign.data(), params, weights,
                                  problem.penaltyFactor);
            }
            // Comes before the settle test, so the pass that ends the loop is in the trace as
            // well; the final report takes its objective from there.
            recordPass(run, report, pass, f, fPrev, outcome, progress);

            // The first pass (fPrev = -1e20) cannot settle for any tol below 1e20.
            if (passSettled(f, fPrev, params, run)) {
                settlePassReport(report, outcome);
                break;
            }
            fPrev = f;
        }

        if (report != nullptr && !failed) {
            // The last pass left x as it is returned, and its objective is
            // already known; only a call without passes needs one.
            double objective = 0.0;
            // With maxIter = 0 the trace is empty and back() would be invalid, so the objective is
            // then computed from the starting x.
            if (report->passes > 0) {
                objective = report->objectiveTrace.back();
            } else {
                designTimes(problem.A, column, r.data());
                objective = cappedObjective(r.data(), problem.y, column, problem.edges,
                                            system.edgeSign.data(), params, weights,
                                  problem.penaltyFactor);
            }
            finishPassReport(report, objective, setupSeconds, solveStart);
        }
    }
    // Reached after a failed restricted system too, as that leaves the loops and not the function.
    releaseSignedDiffSystem(system);
}

// Runs a path of one pair. The path points at the by-value lambda1 and lambda2, which last as long
// as the call, and a report is requested to obtain the pass count; passesRun may be null.
void solveSignedDiffCapped(const double* A, const double* y, double* x, EdgeList edges,
                           double lambda1, double lambda2, const SolveParams& params,
                           CappedTerms capped, std::uint64_t* passesRun)
{
    const SolveProblem problem{denseDesign(A, params.nRows, params.nCols), y, edges};
    const LambdaPath path{&lambda1, &lambda2, 1};
    SolveReport report;
    SolveRun run;
    run.reports = &report;
    solveSignedDiffCapped(problem, path, x, params, run, capped);
    if (passesRun != nullptr) {
        *passesRun = report.passes;
    }
}
