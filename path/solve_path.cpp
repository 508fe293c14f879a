/*
 * Shared steps that the path drivers run around their solves: carrying starting values between
 * columns of x, printing progress and filling one report per lambda pair. A convex driver fills a
 * report in one call to reportConvexSolve. A multi-pass driver goes through startPassReport,
 * recordPass after each pass, settlePassReport if the stop test holds, and finishPassReport. A
 * failed factorisation instead overwrites the reports of the whole path. Column k of x starts at x
 * + k * p throughout.
 */
#include "solve_path.h"

#include <algorithm>
#include <cmath>

#include "console_print.h"
#include "objective_settled.h"

// Overwrites whatever start the caller put in column k. With p = 3 and k = 2, x[3..5] is copied to
// x[6..8]. Pair 0 has no earlier column and keeps its own start.
void takeWarmStart(double* x, std::uint64_t p, std::uint64_t k, const SolveRun& run)
{
    if (k == 0 || !run.warmStart) {
        return;
    }
    std::copy(x + (k - 1) * p, x + k * p, x + k * p);
}

void reportFactorizationFailure(const SolveRun& run, std::uint64_t count, SolverRoute route,
                                double setupSeconds)
{
    if (run.reports == nullptr) {
        return;
    }
    // Each record is reset first, so pairs solved before the failure keep no iterations or
    // objective. run.reports must have room for `count` records.
    for (std::uint64_t k = 0; k < count; ++k) {
        SolveReport& report = run.reports[k];
        report = SolveReport{};
        report.status = SolveStatus::factorizationFailed;
        report.route = route;
        report.setupSeconds = setupSeconds;
    }
}

// Only column 0 is kept, and only for working sets, where a factorisation can fail after columns
// have been written. Elsewhere the set-up fails before x is touched, so there is nothing to
// restore.
std::vector<double> keepPathStart(const double* x, std::uint64_t p, const SolveRun& run)
{
    if (!run.workingSet) {
        return {};
    }
    return std::vector<double>(x, x + p);
}

// Takes p from the size of `start`, which must therefore come from keepPathStart on a working-set
// run; an empty one would restore nothing. Every column receives the first column's start: with p
// = 2 and count = 3, x[0..1], x[2..3] and x[4..5] end up equal.
void endOnFailedRestrictedSystem(const SolveRun& run, std::uint64_t count, SolverRoute route,
                                 double setupSeconds, const std::vector<double>& start,
                                 double* x)
{
    reportFactorizationFailure(run, count, route, setupSeconds);
    const std::uint64_t p = start.size();
    for (std::uint64_t k = 0; k < count; ++k) {
        std::copy(start.begin(), start.end(), x + k * p);
    }
}

const char* routeName(SolverRoute route)
{
    switch (route) {
    case SolverRoute::lowRank:
        return "lowrank";
    case SolverRoute::automatic:
        return "auto";
    case SolverRoute::identity:
        return "identity";
    case SolverRoute::chain:
        return "chain";
    case SolverRoute::coordinateDescent:
        return "cd";
    // Dense shares the final return, so the function also yields a string for a value outside the
    // listed cases.
    case SolverRoute::dense:
        break;
    }
    return "dense";
}

void printSetupLine(const SolveRun& run, SolverRoute route, double seconds)
{
    if (run.verbose > 0) {
        consolePrintf("set-up (%s route): %.2f s\n", routeName(route), seconds);
    }
}

void printPairLine(const SolveRun& run, const LambdaPath& path, std::uint64_t k)
{
    if (run.verbose > 0 && path.count > 1) {
        // The casts match %llu on platforms where std::uint64_t is unsigned long.
        consolePrintf("lambda pair %llu of %llu: lambda1 = %.6g, lambda2 = %.6g\n",
                      static_cast<unsigned long long>(k + 1),
                      static_cast<unsigned long long>(path.count), path.lambda1[k],
                      path.lambda2[k]);
    }
}

void printPassLine(const SolveRun& run, std::uint64_t pass, double objective, double change,
                   std::uint64_t admmIterations, double elapsedSeconds)
{
    if (run.verbose > 0) {
        consolePrintf("  pass %5llu  objective %.10g  change %.3e  admm %6llu  %8.2f s\n",
                      static_cast<unsigned long long>(pass), objective, change,
                      static_cast<unsigned long long>(admmIterations), elapsedSeconds);
    }
}

bool finishSetup(const SolveRun& run, std::uint64_t count, bool built, SolverRoute route,
                 SolveClock::time_point setupStart, double& setupSeconds)
{
    // Written before the test because the failure reports carry the set-up time as well.
    setupSeconds = secondsSince(setupStart);
    if (!built) {
        reportFactorizationFailure(run, count, route, setupSeconds);
        return false;
    }
    printSetupLine(run, route, setupSeconds);
    return true;
}

void reportConvexSolve(SolveReport& report, const AdmmOutcome& outcome, SolverRoute route,
                       double objective, double setupSeconds, SolveClock::time_point solveStart)
{
    // The reset drops anything recorded earlier for this pair, so additions such as the
    // working-set figures have to come afterwards.
    report = SolveReport{};
    report.status = outcome.reachedLimit ? SolveStatus::iterationLimit : SolveStatus::converged;
    report.route = route;
    report.iterations.assign(1, outcome.iterations);
    report.residual = outcome.residual;
    report.change = outcome.change;
    report.limitedSolves = outcome.reachedLimit ? 1 : 0;
    report.relPrimal = outcome.relPrimal;
    report.relDual = outcome.relDual;
    report.finalRho = outcome.finalRho;
    report.gap = outcome.gap;
    report.objective = objective;
    report.setupSeconds = setupSeconds;
    // Read last, so the time includes the evaluation of the objective that the caller passed in.
    report.solveSeconds = secondsSince(solveStart);
}

void startPassReport(SolveReport* report, SolverRoute route)
{
    if (report != nullptr) {
        *report = SolveReport{};
        report->route = route;
        // The status a loop ends with if it runs out of passes; only settlePassReport replaces it.
        report->status = SolveStatus::passLimit;
    }
}

void recordPass(const SolveRun& run, SolveReport* report, std::uint64_t pass, double objective,
                double previousObjective, const AdmmOutcome& outcome,
                const ProgressClock& progress)
{
    // The first pass has no earlier objective to compare with, so its change is printed as NaN.
    printPassLine(run, pass + 1, objective, pass == 0 ? NAN : objective - previousObjective,
                  outcome.iterations, progress.elapsedSeconds());
    if (report != nullptr) {
        // Iterations and objectives grow by one entry per pass and limitedSolves accumulates,
        // while the other fields keep only the latest pass. Passes of 40, 25 and 25 iterations
        // leave {40, 25, 25} and passes = 3.
        report->iterations.push_back(outcome.iterations);
        report->objectiveTrace.push_back(objective);
        report->passes = pass + 1;
        report->residual = outcome.residual;
        report->change = outcome.change;
        report->limitedSolves += outcome.reachedLimit ? 1 : 0;
        report->relPrimal = outcome.relPrimal;
        report->relDual = outcome.relDual;
        report->finalRho = outcome.finalRho;
        report->gap = outcome.gap;
    }
}

void settlePassReport(SolveReport* report, const AdmmOutcome& outcome)
{
    if (report != nullptr) {
        // A settled objective is not enough for converged: if the last ADMM stopped at its limit,
        // the status says so.
        report->status =
            outcome.reachedLimit ? SolveStatus::iterationLimit : SolveStatus::converged;
    }
}

bool passSettled(double f, double fPrev, const SolveParams& params, const SolveRun& run)
{
    if (run.relTol > 0.0) {
        // Has no floor of 1 on the scale, unlike the test below. With fPrev = 0.01, f = 0.0101 and
        // tol = 1e-3, the bound here is 1e-5 and the change of 1e-4 is not settled; below, the
        // bound is 1e-3 and it is. When fPrev is 0 the strict comparison cannot hold.
        return std::fabs(fPrev) * params.tol > std::fabs(f - fPrev);
    }
    return objectiveSettled(f, fPrev, params.tol);
}

// Unlike the other pass helpers it does not test for a null report, so the caller must. Status,
// passes and trace stay as the passes left them.
void finishPassReport(SolveReport* report, double objective, double setupSeconds,
                      SolveClock::time_point solveStart)
{
    report->objective = objective;
    report->setupSeconds = setupSeconds;
    report->solveSeconds = secondsSince(solveStart);
}
