// The three products with the n-by-p sample matrix A (column-major, leading
// dimension n) that the set-ups and the DC drivers need, each one BLAS call;
// and the small normal systems of the exact solves on a pattern.
#pragma once

#include <cstdint>

#include "design.h"

// out (p values) := A'*y.
void multiplyTransposed(const double* A, std::uint64_t n, std::uint64_t p, const double* y,
                        double* out);

// out (n values) := A*x.
void multiply(const double* A, std::uint64_t n, std::uint64_t p, const double* x, double* out);

// out (n values) := A*x, reading only the columns where x is non-zero: for
// the sparse x of the working sets (its sums run in another order than
// dgemv's, so the classic paths keep `multiply`).
void multiplySparse(const double* A, std::uint64_t n, std::uint64_t p, const double* x,
                    double* out);

// matrix (p-by-p, leading dimension p) := A'*A + matrix, both triangles.
void addGramMatrix(const double* A, std::uint64_t n, std::uint64_t p, double* matrix);

// The same for either form of A: a dense A by the call above, a sparse one by
// the loops of design/ (no dense copy), a transformed dense A (a centring,
// scaling or row weight) by blocks of its rows, whose products fill the upper
// triangle, mirrored to the lower one: the matrix must be symmetric on entry.
void addGramMatrix(const Design& A, double* matrix);

// system (r-by-r, leading dimension r): its upper triangle := C'*C, for C
// n-by-r (leading dimension n); one dsyrk. The lower triangle is untouched.
void gramUpper(const double* C, std::uint64_t n, std::uint64_t r, double* system);

// Solves S*b = rhs in place (rhs: r values, b on return) for S r-by-r
// symmetric positive definite, given by the upper triangle of `system`,
// which is overwritten by its Cholesky factor (dpotrf, dpotrs). False where
// S is not positive definite or the solution is not finite.
bool solvePositiveDefinite(double* system, std::uint64_t r, double* rhs);
