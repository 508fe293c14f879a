// The pieces of one pass of the capped signed-difference DC loop: the weights
// of the variant, the linearised linear term, and the true objective.
#pragma once

#include <cstdint>

#include "edge_list.h"
#include "solve_params.h"
#include "solve_signed_diff_capped.h"

struct CappedWeights {
    bool coefficientCapped;
    bool edgeCapped;
    double a;  // coefficient weight: lambda1/tau when capped, else lambda1
    double b;  // edge weight: lambda2/tau when capped, else lambda2
};

// One IEEE division per capped term. CappedTerms::none gives the weights (and
// with them the objective) of the convex edgediff.
CappedWeights cappedWeights(CappedTerms capped, double lambda1, double lambda2, double tau);

// c (p values) := A'y + g, g being the gradient at x of the convex parts that
// the capped terms subtract (a*sign(x_i) where |x_i| > tau; b*w_k*sign(m_k) on
// i and s_k*b*w_k*sign(m_k) on j where |m_k| > tau, m_k = x_i + s_k*x_j).
// Strict comparisons: exact ties at +-tau add nothing.
void buildCappedLinearTerm(double* c, const double* aty, const double* x, EdgeList edges,
                           const std::int64_t* edgeSign, const SolveParams& params,
                           const CappedWeights& weights);

// The linear parts of c beyond A'y, as the duality-gap certificate reads
// them: coefficientShift (p values) = +-a where a capped |x_i| > tau, else 0;
// rowShift (one per edge) = +-b where a capped |m_k| > tau, else 0; so that
// c = A'y + coefficientShift + D'rowShift. The same comparisons as
// buildCappedLinearTerm.
void cappedShifts(double* coefficientShift, double* rowShift, const double* x, EdgeList edges,
                  const std::int64_t* edgeSign, const SolveParams& params,
                  const CappedWeights& weights);

// f = (0.5*RSS + a*P1) + b*P2, RSS = sum (r_i - y_i)^2 for r = A*x already formed.
double cappedObjective(const double* r, const double* y, const double* x, EdgeList edges,
                       const std::int64_t* edgeSign, const SolveParams& params,
                       const CappedWeights& weights);
