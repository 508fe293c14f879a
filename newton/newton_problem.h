// The convex problem the Newton route solves, in the form both penalty
// families reduce to:
//   minimise 0.5*x'(A'A)x - c'x + sum_i a_i*|x_i| + sum_k beta_k*|x_i(k) + s_k*x_j(k)|
// where D has the rows e_i + s_k*e_j; c is A'y in a convex plug-in and A'y
// plus the linearised concave part in a DC pass. The pair-split family's two
// rows per edge (difference and sum) are two rows here. The stop is the
// duality-gap certificate of the family's own problem (certificate/), which
// numbers and scales its rows its own way: row k here is its row gapRow[k],
// whose dual is the multiplier here divided by gapWeight[k].
#pragma once

#include <cstdint>
#include <vector>

#include "admm_control.h"

// The rows of D with a positive bound; a row with bound 0 adds nothing and is
// left out.
struct PenaltyRows {
    std::vector<std::uint64_t> first;   // i(k)
    std::vector<std::uint64_t> second;  // j(k)
    std::vector<double> sign;           // s_k: -1, 0 or +1
    std::vector<double> bound;          // beta_k > 0
    std::uint64_t count() const { return first.size(); }
};

struct NewtonProblem {
    const double* A = nullptr;  // n-by-p, column-major
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    const double* c = nullptr;           // p values: the linear term
    const double* coefBound = nullptr;   // p values a_i >= 0
    const PenaltyRows* rows = nullptr;
    double columnScale = 1.0;            // mean squared column norm of A: the units of A'A
    GapCertifier* certifier = nullptr;   // the relative gap at a point, from the family's duals
    const std::uint64_t* gapRow = nullptr;    // rows->count() values
    const double* gapWeight = nullptr;        // rows->count() values, > 0
    std::uint64_t gapRows = 0;                // the certificate's rows
};

// (D*x)_k for every row.
void applyRows(const PenaltyRows& rows, const double* x, double* out);

// out += D'*v.
void addRowsAdjoint(const PenaltyRows& rows, const double* v, double* out);
