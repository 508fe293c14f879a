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

// The run a driver solves with: `run` itself, except that under the relative
// stop with working sets off, the method and the route 'auto', a problem
// without an edge term (every λ2 of the path 0, or every edge weight 0) and
// λ1 > 0 on every pair is solved on one working set of all features, which
// the restricted solvers solve by coordinate descent (wholeSet).
SolveRun withWholeDescent(const LambdaPath& path, const SolveParams& params,
                          const SolveRun& run);

// The working sets' figures in a pair's report (nothing when none was used).
void recordWorkingSets(SolveReport& report, const WorkingSetOutcome& sets);

