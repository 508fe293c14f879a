// Difference-of-convex driver of the three capped signed-difference plug-ins:
//   edgediff_capcoef  (lambda1/tau)*sum min(|x_i|, tau) + lambda2*sum w_k*|m_k|
//   edgediff_capedge  lambda1*sum|x_i| + (lambda2/tau)*sum w_k*min(|m_k|, tau)
//   edgediff_capboth  both terms capped
// with m_k = x_i + s_k*x_j, plus 0.5*||A*x - y||^2. Each pass linearises the
// concave part of the capped terms at the current x and solves the convex rest
// with admmSignedDiff, reusing one set-up for every pass of every λ pair.
#pragma once

#include <cstdint>

#include "solve_params.h"
#include "solve_run.h"

// Which of the two penalty terms is capped at params.tau (none: the convex
// edgediff objective, used to report it).
enum class CappedTerms { none, coefficient, edge, both };

// Column k of x (p-by-count) holds pair k's starting point on entry (with a
// warm start, pair k > 0 starts from pair k-1's result instead) and its last
// ADMM result on return; it is unchanged when no pass runs (maxIter 0 or a
// failed factorisation).
void solveSignedDiffCapped(const SolveProblem& problem, const LambdaPath& path, double* x,
                           const SolveParams& params, const SolveRun& run, CappedTerms capped);

// The single-pair form the tests use: passesRun, when given, receives the
// number of ADMM calls made.
void solveSignedDiffCapped(const double* A, const double* y, double* x, EdgeList edges,
                           double lambda1, double lambda2, const SolveParams& params,
                           CappedTerms capped, std::uint64_t* passesRun = nullptr);
