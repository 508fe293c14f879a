// Cholesky factorisation of a set-up's p-by-p system matrix, shared by the
// signed-difference and the pair-split set-ups.
#pragma once

#include <cstdint>

// The console message of a failed factorisation.
extern const char* const kCholeskyFailureMessage;

// Overwrites the upper triangle of the column-major p-by-p `matrix` (leading
// dimension p) with its upper Cholesky factor R, R'R = matrix. Returns false,
// after printing the failure message once, when the matrix is not positive
// definite. A factor whose diagonal is not finite also counts as a failure:
// some LAPACKs return success on a NaN pivot, and the solve would then turn
// the NaN into a silent all-zero answer.
bool factorizeSystemMatrix(double* matrix, std::uint64_t p);
