// The duality gap of one convex problem of either family,
//   F(x) = 0.5*||y - A x||^2 + sum_i (a_i*|x_i| - h_i*x_i)
//          + sum_k (b*|(D x)_k| - e_k*(D x)_k),
// a certificate of how far x is from the minimum: F(x) - F* <= gap.
// a_i = a + extra_i (working sets add the weights of the edges that leave W);
// h and e are the linear parts a DC pass subtracts (zero in the convex
// plug-ins), with |h_i| <= a_i and |e_k| <= b. Up to the constant 0.5*||y||^2
// F is 0.5*x'A'Ax - c'x + a*||x||_1 + b*||Dx||_1 with c = A'y + h + D'e, the
// problem the ADMM solvers minimise.
//
// Rows of D: signed family, one per edge, w_k*(e_i + s_k*e_j); pair family,
// two per edge, rowScale*w_k*(e_i - e_j) then rowScale*w_k*(e_i + e_j).
//
// The dual: for any nu (n values), theta (rows, |theta_k| <= b) and sigma
// (|sigma_i| <= a_i) with A'nu + h + D'e = sigma + D'theta, F* is at least
// y'nu - 0.5*||nu||^2. From x, the residual r = y - A x, g = c - A'A x and
// candidate edge duals theta^ (clipped to [-b, b]), the point
// nu = s*r, theta = s*theta^ + (1 - s)*e, sigma = s*(g - D'theta^) + (1 - s)*h
// is dual feasible for every s in [0, s_max]: at s = 0 it is (0, e, h), and
// each |sigma_i| <= a_i gives an upper bound on s. The s in [0, s_max] that
// makes the dual largest is taken. At the minimum, with its own duals,
// s = 1 and the gap is 0. The gap is
//   sum_i (a_i|x_i| - h_i x_i) + sum_k (b|(Dx)_k| - e_k (Dx)_k)
//   - s*(Ax)'r + 0.5*(1 - s)^2*||r||^2,
// each part formed without cancelling the large ones.
//
// Plain arrays in, numbers out: no host, no BLAS, no solver state, so any
// method (the ADMM, a Newton-type method) calls it with its own multipliers.
#pragma once

#include <cstdint>

#include "edge_list.h"

enum class GapFamily { signedDifference, pairSplit };

struct GapEdges {
    GapFamily family = GapFamily::signedDifference;
    EdgeList edges = nullptr;
    std::uint64_t nEdges = 0;
    const double* weight = nullptr;     // w_k >= 0
    const std::int64_t* sign = nullptr; // signed family: s_k in {-1, 0, 1}
    double rowScale = 1.0;              // pair family
};

// The rows of D: nEdges (signed) or 2*nEdges (pair).
std::uint64_t gapRows(const GapEdges& edges);

struct GapProblem {
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    const double* y = nullptr;               // n values
    double a = 0.0;                          // coefficient weight
    const double* extra = nullptr;           // p values added to a, or null
    const double* factor = nullptr;          // penalty factors: a_i = a*factor_i + extra_i, or null
    double b = 0.0;                          // edge weight
    GapEdges edges;
    const double* coefficientShift = nullptr;  // h (p values), or null: 0
    const double* rowShift = nullptr;          // e (one per row), or null: 0
};

// Where the problem stands at x, computed by the caller in whatever way its
// method allows.
struct GapPoint {
    const double* x = nullptr;       // p values
    const double* Ax = nullptr;      // n values: A x
    const double* g = nullptr;       // p values: c - A'A x (= A'r + h + D'e)
    const double* theta = nullptr;   // one per row: candidate edge duals, or null: 0
    // p values, or null: the size of the terms whose difference gave g (for
    // c - A'A x: |c_i| + |(A'A x)_i|), which bounds its rounding.
    const double* gScale = nullptr;
};

// Rounding: sigma_i may exceed a_i by kGapRoundoff times the size of the
// terms it was computed from (g's, and |D'||theta^|). Where it does, the
// excess times |x_i| is added to the gap (x standing in for the minimiser):
// without this, a coordinate with a_i = 0 (no coefficient weight, as in the
// fused lasso at lambda1 = 0) would force s = 0 on its rounding alone.
constexpr double kGapRoundoff = 1e-12;

struct GapResult {
    double primal = 0.0;     // F(x)
    double dual = 0.0;       // the lower bound on F*
    double gap = 0.0;        // primal - dual, computed without cancellation
    double relative = 0.0;   // gap / |primal| (0 when both are 0; inf when only primal is)
    double scale = 0.0;      // s
};

// Scratch: two arrays of p values.
GapResult dualityGap(const GapProblem& problem, const GapPoint& point, double* scratch,
                     double* sizes);

// F(x) alone, given A x.
double gapPrimal(const GapProblem& problem, const double* x, const double* Ax);

// a_i of the problem: a*factor_i + extra_i (either part may be absent).
double gapCoefficientWeight(const GapProblem& problem, std::uint64_t i);
