/*
 * Applies D and its transpose straight from the row lists; the adjoint adds to out, so the caller
 * must initialise it, and a row with i = j acts as (1 + s)*x_i.
 */
#include "newton_problem.h"

void applyRows(const PenaltyRows& rows, const double* x, double* out)
{
    const std::uint64_t m = rows.count();
    for (std::uint64_t k = 0; k < m; ++k) {
        out[k] = x[rows.first[k]] + rows.sign[k] * x[rows.second[k]];
    }
}

void addRowsAdjoint(const PenaltyRows& rows, const double* v, double* out)
{
    const std::uint64_t m = rows.count();
    for (std::uint64_t k = 0; k < m; ++k) {
        out[rows.first[k]] += v[k];
        out[rows.second[k]] += rows.sign[k] * v[k];
    }
}
