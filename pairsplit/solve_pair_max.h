// Driver of edgemax: minimises
//   0.5*||A*x - y||^2 + lambda1*sum|x_i| + lambda2*sum_k w_k*max(|x_i|, |x_j|)
// with one pair-split ADMM solve (pair scale 0.5). x (p values) is overwritten
// with the solution; it is left untouched when the system cannot be factorised.
#pragma once

#include "edge_list.h"
#include "solve_params.h"

void solvePairMax(const double* A, const double* y, double* x, EdgeList edges,
                  double lambda1, double lambda2, const SolveParams& params);
