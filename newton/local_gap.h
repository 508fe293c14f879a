// A duality-gap certificate for the problem of newton_problem.h at a point x.
//
// Weak duality: for theta = y - A*x and any (u, v) in the boxes
// |u_i| <= a_i, |v_k| <= beta_k with A'theta = u + D'v - g1 - D'g2, every
// point's objective 0.5*||A*x - y||^2 - g1'x - g2'(D*x) + penalties is at
// least y'theta - 0.5*||theta||^2. From the row multipliers v (clipped into
// their box) the coefficient part u = A'theta + g1 + D'(g2 - v) follows; where
// it leaves its box, the dual point is moved along the segment towards the
// always feasible (theta, u, v) = (0, g1, g2) until every entry is inside.
#pragma once

#include <cstdint>
#include <vector>

#include "newton_problem.h"

struct GapResult {
    double primal = 0.0;  // the objective at x (with the constant 0.5*||y||^2)
    double dual = 0.0;    // the certified lower bound
    double relative = 0.0;  // (primal - dual) / max(|primal|, tiny)
};

// Scratch for one problem size: n + 2p + rows values.
struct GapScratch {
    std::vector<double> residual;  // n
    std::vector<double> coef;      // p
    std::vector<double> rowDual;   // rows
    std::vector<double> dx;        // rows
};

// ax holds A*x (n values); v the row multipliers (rows->count() values).
GapResult certifyGap(const NewtonProblem& problem, const double* x, const double* ax,
                     const double* v, GapScratch& scratch);
