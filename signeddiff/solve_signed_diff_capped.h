// Difference-of-convex driver of the three capped signed-difference plug-ins:
//   edgediff_capcoef  (lambda1/tau)*sum min(|x_i|, tau) + lambda2*sum w_k*|m_k|
//   edgediff_capedge  lambda1*sum|x_i| + (lambda2/tau)*sum w_k*min(|m_k|, tau)
//   edgediff_capboth  both terms capped
// with m_k = x_i + s_k*x_j, plus 0.5*||A*x - y||^2. Each pass linearises the
// concave part of the capped terms at the current x and solves the convex rest
// with admmSignedDiff, reusing one factorisation for every pass.
#pragma once

#include <cstdint>

#include "edge_list.h"
#include "solve_params.h"

// Which of the two penalty terms is capped at params.tau.
enum class CappedTerms { coefficient, edge, both };

// x holds the starting point on entry and the last ADMM result on return; it is
// unchanged when no pass runs (maxIter 0 or a failed factorisation). When
// passesRun is given it receives the number of ADMM calls made.
void solveSignedDiffCapped(const double* A, const double* y, double* x, EdgeList edges,
                           double lambda1, double lambda2, const SolveParams& params,
                           CappedTerms capped, std::uint64_t* passesRun = nullptr);
