// ADMM for  0.5*x'(A'A)x - c'x + a*sum|x_i| + b*sum_k |(D*x)_k|,
// the inner solver of the signed-difference plug-ins. The quadratic part is
// known only through `factor`, the upper Cholesky factor of
// M = A'A + rho*(I + D'D) built by buildSignedDiffSystem.
#pragma once

#include <cstdint>

#include "edge_list.h"
#include "solve_params.h"

// Leaves the final sparse iterate z in x (p values; x is never read). Runs at
// most params.aMaxIter iterations; all zeros when that is 0. When
// iterationsRun is given it receives the number of iterations made.
// Throws std::bad_alloc when the working vectors do not fit.
void admmSignedDiff(double* x, const double* factor, const double* c, EdgeList edges,
                    double a, double b, SolveParams params, const std::int64_t* edgeSign,
                    std::uint64_t* iterationsRun = nullptr);
