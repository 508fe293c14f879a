// Steps the drivers share when they walk a λ path: timing, start points,
// reports and progress lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "admm_outcome.h"
#include "solve_params.h"
#include "solve_run.h"

using SolveClock = std::chrono::steady_clock;

inline double secondsSince(SolveClock::time_point start)
{
    return std::chrono::duration<double>(SolveClock::now() - start).count();
}

// The record of pair k, or null when the call wants no reports.
inline SolveReport* reportFor(const SolveRun& run, std::uint64_t k)
{
    return run.reports != nullptr ? run.reports + k : nullptr;
}

// With a warm start, pair k > 0 of a DC driver starts where pair k-1 ended:
// column k of x (p values each) is overwritten by column k-1. Otherwise
// column k keeps the start the caller put there.
void takeWarmStart(double* x, std::uint64_t p, std::uint64_t k, const SolveRun& run);

// Every report says the factorisation failed; x keeps its starts.
void reportFactorizationFailure(const SolveRun& run, std::uint64_t count, SolverRoute route,
                                double setupSeconds);

// On working sets the systems are built per W, along the path. The start of
// the call's columns (the first column's p values: the call layer puts the
// same start in every column), kept before the path when the call solves on
// working sets (empty otherwise), so that a restricted system that cannot be
// factorised ends the call as a failed set-up of the whole system does.
std::vector<double> keepPathStart(const double* x, std::uint64_t p, const SolveRun& run);

// After a restricted set-up failed (it printed the message once): every
// pair reports factorizationFailed on `route`, and each of the `count`
// columns of x (p values each) holds the start again.
void endOnFailedRestrictedSystem(const SolveRun& run, std::uint64_t count, SolverRoute route,
                                 double setupSeconds, const std::vector<double>& start,
                                 double* x);

// The verbose lines: the set-up, the start of a pair of a path (only when the
// path has more than one pair), and one DC pass.
void printSetupLine(const SolveRun& run, SolverRoute route, double seconds);
void printPairLine(const SolveRun& run, const LambdaPath& path, std::uint64_t k);
void printPassLine(const SolveRun& run, std::uint64_t pass, double objective, double change,
                   std::uint64_t admmIterations, double elapsedSeconds);

// The end of a set-up: its time goes to `setupSeconds`; a set-up that was not
// built is reported as a failed factorisation for every pair (x keeps its
// starts) and false is returned; a built one prints the verbose set-up line.
bool finishSetup(const SolveRun& run, std::uint64_t count, bool built, SolverRoute route,
                 SolveClock::time_point setupStart, double& setupSeconds);

// The report of a convex plug-in's pair: its one ADMM solve and the objective
// at the returned x.
void reportConvexSolve(SolveReport& report, const AdmmOutcome& outcome, SolverRoute route,
                       double objective, double setupSeconds, SolveClock::time_point solveStart);

// A DC plug-in's pair: its report starts as passLimit (the loop says when it
// settles), each pass adds its iterations and objective and prints its
// verbose line, and the end adds the objective at the returned x and the
// times. All of them do nothing to a null report but print.
void startPassReport(SolveReport* report, SolverRoute route);
void recordPass(const SolveRun& run, SolveReport* report, std::uint64_t pass, double objective,
                double previousObjective, const AdmmOutcome& outcome,
                const ProgressClock& progress);
void finishPassReport(SolveReport* report, double objective, double setupSeconds,
                      SolveClock::time_point solveStart);

// A DC pair whose outer loop settled: converged when the ADMM solve that gave
// its x met its test, iterationLimit when that solve ran aMaxIter iterations.
void settlePassReport(SolveReport* report, const AdmmOutcome& outcome);

// The outer stop of a DC loop: the classic objectiveSettled, or, under the
// relative ADMM stop, |f - fPrev| < tol*|fPrev| throughout, so that it too
// ignores the data's units.
bool passSettled(double f, double fPrev, const SolveParams& params, const SolveRun& run);

// "dense", "lowrank", "identity" or "chain", the route as users name it.
const char* routeName(SolverRoute route);
