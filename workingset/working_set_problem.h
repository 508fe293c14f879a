// The glue between a driver's solve and the working-set loop: the problem of
// one solve as the loop needs it, and the loop's figures in a pair's report.
#pragma once

#include "admm_control.h"
#include "solve_params.h"
#include "solve_run.h"
#include "working_set_view.h"

// The working-set problem of one solve with linear term c and coefficient
// weight a (previousA: the previous pair's, for the strong rule). A feature
// violates the certificate when its optimality condition fails at all.
WorkingSetProblem workingSetProblem(const SolveProblem& problem, const SolveParams& params,
                                    const double* c, double a, double previousA,
                                    const AdmmControl& control);

// The working sets' figures in a pair's report (nothing when none was used).
void recordWorkingSets(SolveReport& report, const WorkingSetOutcome& sets);

