// The pieces of the magnitude-difference DC driver that depend on the
// variant: the weights handed to the pair-split solver, the linear term of
// each pass (A'y plus a gradient of the subtracted convex part at the current
// x) and the true objective. The driver is these plus the loop.
#pragma once

#include <cstdint>

#include "edge_list.h"
#include "solve_params.h"
#include "solve_pair_mag.h"

struct MagnitudeWeights {
    MagnitudePenalty penalty;
    double b;    // coefficient weight: lambda1, or lambda1/tau when capped
    double cc;   // edge weight: lambda2, or lambda2/tau when capped
    double tau;  // cap level; 0 and unused in the plain variant
};

// The plain variant does not read params.tau.
MagnitudeWeights magnitudeWeights(MagnitudePenalty penalty, double lambda1, double lambda2,
                                  const SolveParams& params);

// Capped variant, first half of the linear term: adds to c the magnitudes of
// the subtracted edge gradient at x, without their signs. Per edge, with
// alpha = |x_i| and beta = |x_j|: 2*cc*w on the larger endpoint when the
// magnitudes differ by more than tau, cc*w on both when by less, nothing at
// exactly tau.
void gatherCappedEdgeMagnitudes(const double* x, EdgeList edges, std::uint64_t nEdges,
                                const double* w, double cc, double tau, double* c);

// Overwrites c (p values) with the linear term of the pass that starts at x.
//   plain:  c = A'y, then +-cc*w at every endpoint v with x_v != 0 (sign of x_v).
//   capped: c = 0, gatherCappedEdgeMagnitudes, then per coefficient: the
//           gathered part takes the sign of x_i (and is dropped where
//           x_i == 0), +-b is added where |x_i| > tau, and A'y_i last.
void buildMagnitudeLinearTerm(const MagnitudeWeights& weights, const double* x,
                              const double* aty, EdgeList edges, std::uint64_t p,
                              std::uint64_t nEdges, const double* w, double* c);

// The linear parts of c beyond A'y, as the duality-gap certificate reads
// them (rows with scale 1: w_k*(e_i - e_j) then w_k*(e_i + e_j)): the
// coefficient part +-b where a capped |x_i| > tau, and per edge the two rows'
// duals whose D' gives the endpoint terms of buildMagnitudeLinearTerm (m_v*cc*w*sign(x_v),
// m_v in {0, 1, 2}: theta_sum = cc*(m_i s_i + m_j s_j)/2, theta_difference =
// cc*(m_i s_i - m_j s_j)/2, each within [-cc, cc]).
void magnitudeShifts(const MagnitudeWeights& weights, const double* x, EdgeList edges,
                     std::uint64_t p, std::uint64_t nEdges, double* coefficientShift,
                     double* rowShift);

// The objective at x, given r = A*x (n values):
//   plain:  (cc*S + (0.5*RSS + b*L1)) - cc*T, S = sum w*(|x_i - x_j| + |x_i + x_j|),
//           T = sum w*(|x_i| + |x_j|), which is lambda2*sum w*||x_i| - |x_j||
//           written as the convex part minus the subtracted one;
//   capped: (0.5*RSS + b*P1) + cc*P2, P1 = sum min(|x_i|, tau),
//           P2 = sum w*min(||x_i| - |x_j||, tau).
double magnitudeObjective(const MagnitudeWeights& weights, const double* r, const double* y,
                          const double* x, EdgeList edges, std::uint64_t n, std::uint64_t p,
                          std::uint64_t nEdges, const double* w);
