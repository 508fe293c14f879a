// Difference-of-convex driver of the two magnitude-difference plug-ins:
//   edgemag          lambda1*sum|x_i| + lambda2*sum w_k*||x_i| - |x_j||
//   edgemag_capboth  (lambda1/tau)*sum min(|x_i|, tau)
//                    + (lambda2/tau)*sum w_k*min(||x_i| - |x_j||, tau)
// plus 0.5*||A*x - y||^2. Each pass linearises the concave part at the current
// x and solves the convex rest with admmPairSplit (pair scale 1), reusing one
// factorisation for every pass.
#pragma once

#include <cstdint>

#include "edge_list.h"
#include "solve_params.h"
#include "solve_run.h"

enum class MagnitudePenalty { plain, capped };

// Column k of x (p-by-count) holds pair k's starting point on entry (with a
// warm start, pair k > 0 starts from pair k-1's result instead) and its last
// ADMM result on return; it is unchanged when no pass runs (maxIter 0 or a
// failed factorisation).
void solvePairMag(const SolveProblem& problem, const LambdaPath& path, double* x,
                  const SolveParams& params, const SolveRun& run, MagnitudePenalty penalty);

// The single-pair form the tests use: passesRun, when given, receives the
// number of ADMM calls made.
void solvePairMag(const double* A, const double* y, double* x, EdgeList edges,
                  double lambda1, double lambda2, const SolveParams& params,
                  MagnitudePenalty penalty, std::uint64_t* passesRun = nullptr);
