// Driver of edgediff: minimises
//   0.5*||A*x - y||^2 + lambda1*sum|x_i| + lambda2*sum_k w_k*|x_i + s_k*x_j|
// with one ADMM solve per λ pair. x (p-by-count, column-major) is overwritten
// with the solutions; it is left untouched when the system cannot be
// factorised. With a warm start, pair k's ADMM continues from the working
// vectors pair k-1 ended with; without, every pair starts cold, exactly as a
// call with that one pair.
#pragma once

#include "edge_list.h"
#include "solve_params.h"
#include "solve_run.h"

void solveSignedDiff(const SolveProblem& problem, const LambdaPath& path, double* x,
                     const SolveParams& params, const SolveRun& run);

// The single-pair form the tests use.
void solveSignedDiff(const double* A, const double* y, double* x, EdgeList edges,
                     double lambda1, double lambda2, const SolveParams& params);
