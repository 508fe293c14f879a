// What a call's ADMM solves need for their stop tests and their rho, taken
// once from the data: the mean squared column norm of A and the starting rho
// of an adaptive call, and from them the control of each solve.
#pragma once

#include <cstdint>

#include "admm_control.h"
#include "gap_check.h"
#include "solve_params.h"
#include "solve_run.h"
#include "system_solve.h"

// The mean squared column norm of A, and the starting rho of an adaptive
// call (0 when rho is fixed).
struct AccuracySetup {
    double columnScale = 1.0;
    double startRho = 0.0;
    const double* coefficientFactor = nullptr;  // the problem's penalty factors, or null
};
AccuracySetup prepareAccuracy(const SolveProblem& problem, const SolveParams& params,
                              const SolveRun& run);

// The control of one ADMM solve with linear term c (p values).
AdmmControl controlFor(const SolveRun& run, const AccuracySetup& setup, const double* c,
                       std::uint64_t p);

// A cold start of an adaptive call (a λ pair without a warm start) goes back
// to the starting rho, so that it repeats the scalar call exactly.
void restartRho(SystemSolve& system, const AccuracySetup& setup);

// Under the relative test (control.relTol > 0), makes the solves of
// `control` end only when `certifier`, set to this problem, certifies them.
// Nothing under the classic test.
void certifyWith(AdmmControl& control, DataGapCertifier& certifier, const Design& A,
                 const GapProblem& problem, const double* c);
