// Cyclic coordinate descent for a restricted problem without edges inside it,
//   min 0.5*x'A'Ax - c'x + sum_i a_i*|x_i|,
// a weighted lasso (a_i: the coefficient weight times its penalty factor,
// plus the extra weight of the edges that leave the working set; c: A'y and
// a DC pass's linear shift). The active-set scheme of the coordinate-descent
// path codes: a sweep over every coordinate, then sweeps over the non-zero
// ones until they settle, then a full sweep again; when a full sweep neither
// brings a new coordinate in nor moves the objective by more than the
// current threshold, the certificate is asked, and the solve ends when it
// certifies the relative gap (the threshold shrinks when it does not).
// On correlated columns the sweeps over the active set contract slowly;
// every few of them the iterate is extrapolated from the last ones
// (Anderson acceleration), and the extrapolated point is kept where it
// lowers the objective. Where a certificate fails after sweeps that cost
// about as much as an exact solve on the support, that solve is tried
// (support_solve.h).
//
// A x is kept up to date coordinate by coordinate, so a coordinate costs the
// stored entries of its column (sparse A) or n (dense A); no p-by-p or
// n-by-p array is formed: the memory is O(n + p) beside A.
#pragma once

#include <cstdint>

#include "admm_outcome.h"
#include "design.h"
#include "gap_certifier.h"

struct DescentProblem {
    Design A;                // n-by-m: the restricted columns
    const double* c;         // m values: the linear term
    const double* weight;    // m values: each coefficient's L1 weight a_i >= 0
    double objectiveScale;   // the objective's size (0.5*||y||^2): the first threshold's unit
};

struct DescentControl {
    double relTol = 0.0;              // the relative gap the certificate must show
    std::uint64_t maxSweeps = 0;      // coordinate sweeps (full and active ones together)
    GapCertifier* certifier = nullptr;  // the restricted problem's certificate (null: none)
    std::uint64_t edgeRows = 0;       // rows of the restricted problem's D (all of weight 0)
    bool accelerate = true;           // extrapolate the active sweeps' iterates
    bool supportSolve = true;         // try the exact solve on the support at failed certificates
};

// x (m values): the start on entry, the answer on return. u (m values):
// the multipliers of the L1 terms at the answer, a_i*sign(x_i) where x_i is
// non-zero and the gradient c_i - (A'Ax)_i clipped to [-a_i, a_i] where it is
// 0. outcome: iterations = sweeps, reachedLimit when the sweeps ran out (or
// the iterates stopped moving) before the certificate passed, gap the last
// certified relative gap.
void solveByCoordinateDescent(const DescentProblem& problem, const DescentControl& control,
                              double* x, double* u, AdmmOutcome& outcome);
