// Designs whose Gram matrix is exactly the identity: each column of A holds
// one entry +1 or -1, in a row of its own, and zeros elsewhere (A = I, a
// selection of its columns, or such a selection with signs). Then
// 0.5*||A*x - y||^2 = 0.5*||x - A'y||^2 + a constant, and the system matrix
// of the signed family, A'A + rho*(I + D'D), is sparse.
#pragma once

#include <cstdint>
#include <vector>

#include "design.h"

// Where each column's entry sits: column j is sign[j]*e_{row[j]}.
struct IdentityColumns {
    std::vector<std::uint64_t> row;
    std::vector<double> sign;
};

// Reads A (n-by-p, column-major) exactly: no tolerance, since the routes that
// rely on the identity are exact. Stops at the first entry that rules it out,
// so a general A costs a few reads; an identity costs n*p. With `columns`
// given, fills it when the answer is true.
bool hasIdentityGram(const double* A, std::uint64_t n, std::uint64_t p,
                     IdentityColumns* columns = nullptr);

// The same for either form of A; a sparse A costs O(n + non-zeros), the
// sparse identity O(p). Explicitly stored zeros count as zeros.
bool hasIdentityGram(const Design& A, IdentityColumns* columns = nullptr);

// A'v (p values) and A*x (n values) for such an A, exactly: for finite v and
// x the dense products' sums add only zeros to the one entry, so they give
// the same values (up to the sign of a zero).
void identityTransposedTimes(const IdentityColumns& columns, const double* v, double* out);
void identityTimes(const IdentityColumns& columns, std::uint64_t n, const double* x, double* out);
