/*
 * The shared steps of a solve along a path of lambda pairs: set-up, warm start, progress lines,
 * stopping test and reports. A convex solve fills its report in one go with reportConvexSolve. A
 * solve in passes calls startPassReport first, recordPass after each pass, settlePassReport once
 * it has settled and finishPassReport at the end; the order matters because the first call clears
 * the report and the later ones add to it. prepareAccuracy supplies the column scale and starting
 * rho that controlFor and restartRho then use.
 */
#include "solve_path.h"

#include <algorithm>
#include <cmath>

#include "console_print.h"
#include "data_scale.h"
#include "objective_settled.h"

void takeWarmStart(double* x, std::uint64_t p, std::uint64_t k, const SolveRun& run)
{
    if (k == 0 || !run.warmStart) {
        return;
    }
    // Column k of x holds the solution of pair k, so pair k - 1 must be finished first. With p =
    // 100 and k = 2, values 100 to 199 are copied to 200 to 299.
    std::copy(x + (k - 1) * p, x + k * p, x + k * p);
}

void reportFactorizationFailure(const SolveRun& run, std::uint64_t count, SolverRoute route,
                                double setupSeconds)
{
    if (run.reports == nullptr) {
        return;
    }
    // Set-up is shared by the pairs, so its failure is written to the report of each one, after
    // clearing what the report held before.
    for (std::uint64_t k = 0; k < count; ++k) {
        SolveReport& report = run.reports[k];
        report = SolveReport{};
        report.status = SolveStatus::factorizationFailed;
        report.route = route;
        report.setupSeconds = setupSeconds;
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
    case SolverRoute::dense:
        // Leaves the switch for the return below, so that the function has a value to return on
        // every path.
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
    // Taken before the test, so the caller gets the time whether or not the set-up was built. On
    // false the reports are already filled in.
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
    report = SolveReport{};
    report.status = outcome.reachedLimit ? SolveStatus::iterationLimit : SolveStatus::converged;
    report.route = route;
    // One solve counts as one pass, hence a single entry.
    report.iterations.assign(1, outcome.iterations);
    report.residual = outcome.residual;
    report.change = outcome.change;
    report.limitedSolves = outcome.reachedLimit ? 1 : 0;
    report.relPrimal = outcome.relPrimal;
    report.relDual = outcome.relDual;
    report.finalRho = outcome.finalRho;
    report.objective = objective;
    report.setupSeconds = setupSeconds;
    report.solveSeconds = secondsSince(solveStart);
}

void startPassReport(SolveReport* report, SolverRoute route)
{
    if (report != nullptr) {
        *report = SolveReport{};
        report->route = route;
        // Assumes the passes will run out; this stands unless settlePassReport replaces it.
        report->status = SolveStatus::passLimit;
    }
}

void recordPass(const SolveRun& run, SolveReport* report, std::uint64_t pass, double objective,
                double previousObjective, const AdmmOutcome& outcome,
                const ProgressClock& progress)
{
    // Passes count from 0 here and from 1 in print and report. The first has no earlier objective,
    // so its change is NAN. The line is printed even when there is no report.
    printPassLine(run, pass + 1, objective, pass == 0 ? NAN : objective - previousObjective,
                  outcome.iterations, progress.elapsedSeconds());
    if (report != nullptr) {
        report->iterations.push_back(outcome.iterations);
        report->objectiveTrace.push_back(objective);
        report->passes = pass + 1;
        report->residual = outcome.residual;
        report->change = outcome.change;
        // Summed over the passes, whereas the residuals, change and rho around it describe only
        // the latest pass.
        report->limitedSolves += outcome.reachedLimit ? 1 : 0;
        report->relPrimal = outcome.relPrimal;
        report->relDual = outcome.relDual;
        report->finalRho = outcome.finalRho;
    }
}

void settlePassReport(SolveReport* report, const AdmmOutcome& outcome)
{
    if (report != nullptr) {
        // A settled objective is not enough: if the ADMM solve given here stopped at its limit,
        // the status says so.
        report->status =
            outcome.reachedLimit ? SolveStatus::iterationLimit : SolveStatus::converged;
    }
}

AccuracySetup prepareAccuracy(const SolveProblem& problem, const SolveParams& params,
                              const SolveRun& run)
{
    AccuracySetup setup;
    setup.columnScale = meanSquaredColumnNorm(problem.A, params.nRows, params.nCols);
    // 0 stands for a fixed rho and makes restartRho do nothing.
    setup.startRho = run.adaptiveRho ? startingRho(setup.columnScale) : 0.0;
    return setup;
}

AdmmControl controlFor(const SolveRun& run, const AccuracySetup& setup, const double* c,
                       std::uint64_t p)
{
    return relativeControl(run.relTol, run.adaptiveRho, c, p, setup.columnScale);
}

void restartRho(SystemSolve& system, const AccuracySetup& setup)
{
    // Undoes the rho an earlier solve adapted to, so that the next one starts from the same value.
    // A system that cannot adjust rho, or already has this one, is left alone.
    if (setup.startRho > 0.0 && system.adjustsRho() && system.rho() != setup.startRho) {
        system.changeRho(setup.startRho);
    }
}

bool passSettled(double f, double fPrev, const SolveParams& params, const SolveRun& run)
{
    if (run.relTol > 0.0) {
        // Relative to the previous objective: with tol = 1e-6 and fPrev = 200, the change must be
        // below 2e-4. Multiplying avoids a division by zero, and a NaN objective compares false,
        // so it does not count as settled.
        return std::fabs(fPrev) * params.tol > std::fabs(f - fPrev);
    }
    return objectiveSettled(f, fPrev, params.tol);
}

// Unlike the other pass functions, this one needs a report that is not null.
void finishPassReport(SolveReport* report, double objective, double setupSeconds,
                      SolveClock::time_point solveStart)
{
    report->objective = objective;
    report->setupSeconds = setupSeconds;
    report->solveSeconds = secondsSince(solveStart);
}

WorkingSetProblem workingSetProblem(const SolveProblem& problem, const SolveParams& params,
                                    const double* c, double a, double previousA,
                                    const AdmmControl& control)
{
    WorkingSetProblem out;
    out.A = problem.A;
    out.n = params.nRows;
    out.p = params.nCols;
    out.edges = problem.edges;
    out.nEdges = params.nEdges;
    out.c = c;
    out.a = a;
    out.previousA = previousA;
    // The test is the optimality condition itself, without slack: a slack of
    // relTol times max|c| let features whose optimal value is tiny but not 0
    // stay out, and in the DC plug-ins a sign of such a value changes the
    // next pass's linearisation. Near-ties it adds cost the odd extra round.
    static_cast<void>(control);
    out.slack = 0.0;
    return out;
}

void recordWorkingSets(SolveReport& report, const WorkingSetOutcome& sets)
{
    // With no rounds the report keeps the working-set values it had.
    if (sets.rounds > 0) {
        report.workingSetSize = sets.size;
        report.workingSetRounds = sets.rounds;
    }
}
