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

enum class MagnitudePenalty { plain, capped };

// x holds the starting point on entry and the last ADMM result on return; it is
// unchanged when no pass runs (maxIter 0 or a failed factorisation). When
// passesRun is given it receives the number of ADMM calls made.
void solvePairMag(const double* A, const double* y, double* x, EdgeList edges,
                  double lambda1, double lambda2, const SolveParams& params,
                  MagnitudePenalty penalty, std::uint64_t* passesRun = nullptr);
