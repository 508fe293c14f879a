// The convex problem the Newton route solves, in the form both penalty
// families reduce to:
//   minimise 0.5*x'(A'A)x - c'x + sum_i a_i*|x_i| + sum_k beta_k*|x_i(k) + s_k*x_j(k)|
// with c = A'y + g1 + D'g2, where D has the rows e_i + s_k*e_j and (g1, g2)
// is a point of the two boxes |g1_i| <= a_i, |g2_k| <= beta_k (zero for a
// convex plug-in; the linearised concave part of a DC pass otherwise). The
// pair-split family's two rows per edge (difference and sum) are two rows here.
#pragma once

#include <cstdint>
#include <vector>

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
    const double* y = nullptr;           // n values: the certificate's data term
    const double* c = nullptr;           // p values: the linear term
    const double* coefBound = nullptr;   // p values a_i >= 0
    const PenaltyRows* rows = nullptr;
    const double* coefAnchor = nullptr;  // g1 (p values), null: zero
    const double* rowAnchor = nullptr;   // g2 (rows->count() values), null: zero
    double columnScale = 1.0;            // mean squared column norm of A: the units of A'A
};

// (D*x)_k for every row.
void applyRows(const PenaltyRows& rows, const double* x, double* out);

// out += D'*v.
void addRowsAdjoint(const PenaltyRows& rows, const double* v, double* out);
