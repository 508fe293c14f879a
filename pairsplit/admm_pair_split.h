// ADMM for  0.5*x'Qx - c'x + b*sum|x_i| + cc*||D*x||_1,
// D being the pair operator with pair scale a (rows a*w_k*(e_i - e_j) and
// a*w_k*(e_i + e_j) for edge k). The quadratic part is known only through
// `factor`, the upper Cholesky factor of Q + rho*diag(1 + 2*a^2*d_i) built by
// buildPairSystem.
#pragma once

#include <cstdint>

#include "edge_list.h"
#include "solve_params.h"

// Leaves the final sparse iterate z in x (p values; x is never read). Runs at
// most params.aMaxIter iterations; all zeros when that is 0. When
// iterationsRun is given it receives the number of iterations made.
// Throws std::bad_alloc when the working vectors do not fit.
void admmPairSplit(double* x, const double* factor, const double* c, EdgeList edges,
                   double a, double b, double cc, SolveParams params,
                   std::uint64_t* iterationsRun = nullptr);
