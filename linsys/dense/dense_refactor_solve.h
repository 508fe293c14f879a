// "Solve with M" on the dense route for an adaptive rho: M(rho) = A'A + rho*G0
// with G0 fixed (the pair split's diagonal, or the signed family's I + D'D).
// One p-by-p array holds both: its strictly lower triangle keeps A'A, its
// upper triangle the Cholesky factor of M at the current rho (dpotrf and
// dpotrs read and write the upper triangle only), so a change of rho is a
// copy of the lower triangle and one factorisation, and the memory is what
// the fixed-rho route takes.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "design.h"
#include "system_solve.h"

// G0 as the dense route needs it: its diagonal and its off-diagonal entries
// (row < column, repeated positions add up).
struct DenseGraphPart {
    std::vector<double> diagonal;  // p values
    struct Entry {
        std::uint64_t row;
        std::uint64_t col;
        double value;
    };
    std::vector<Entry> offDiagonal;
};

// Builds A'A (A n-by-p, column-major) and factorises M(rho). Returns null,
// after printing the Cholesky failure message once, when M is not positive
// definite or its factor not finite. Throws std::bad_alloc (after the memory
// check of available_memory.h) when the p-by-p array does not fit.
std::unique_ptr<SystemSolve> buildDenseRefactorSolve(const Design& A, DenseGraphPart graph,
                                                     double rho);
inline std::unique_ptr<SystemSolve> buildDenseRefactorSolve(const double* A, std::uint64_t n,
                                                            std::uint64_t p, DenseGraphPart graph,
                                                            double rho)
{
    return buildDenseRefactorSolve(denseDesign(A, n, p), std::move(graph), rho);
}
