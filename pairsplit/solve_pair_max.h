// Driver of edgemax: minimises
//   0.5*||A*x - y||^2 + lambda1*sum|x_i| + lambda2*sum_k w_k*max(|x_i|, |x_j|)
// with one pair-split ADMM solve (pair scale 0.5) per λ pair. x (p-by-count)
// is overwritten with the solutions; it is left untouched when the system
// cannot be factorised. With a warm start, pair k's ADMM continues from the
// working vectors pair k-1 ended with; without, every pair starts cold.
#pragma once

#include "edge_list.h"
#include "pair_max_objective.h"
#include "solve_params.h"
#include "solve_run.h"

void solvePairMax(const SolveProblem& problem, const LambdaPath& path, double* x,
                  const SolveParams& params, const SolveRun& run);

// The single-pair form the tests use.
void solvePairMax(const double* A, const double* y, double* x, EdgeList edges,
                  double lambda1, double lambda2, const SolveParams& params);
