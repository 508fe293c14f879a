/*
 * Factorises the system matrix in place and solves with the factor, also in place; the order p
 * picks one LAPACK call or the blocked routine. The solve reads the factor unchecked, so it has a
 * meaning only after a factorisation that returned true.
 */
#include "system_factor.h"

#include <cmath>
#include <cstddef>

#include "blas_lapack.h"
#include "blocked_cholesky.h"
#include "host_hooks.h"
#include "system_solve.h"

const char* const kCholeskyFailureMessage = "Chol factorization fails\n";

bool factorizeSystemMatrix(double* matrix, std::uint64_t p)
{
    const blas_int order = static_cast<blas_int>(p);
    const blas_int ld = leadingDimension(p);
    blas_int info = 0;
    if (p < kBlockedCholeskyFrom) {
        dpotrf("U", &order, matrix, &ld, &info, 1);
    } else {
        blockedCholesky(matrix, p, info);  // polls for Ctrl-C between blocks
    }

    bool usable = (info == 0);
    // For p = 3 the diagonal sits at 0, 4 and 8. The loop ends at the first value that is not
    // finite.
    for (std::uint64_t i = 0; usable && i < p; ++i) {
        usable = std::isfinite(matrix[i + i * p]);
    }
    if (!usable) {
        hostPrint(kCholeskyFailureMessage);
    }
    return usable;
}

void DenseFactorSolve::solveInPlace(double* b) const
{
    const blas_int order = static_cast<blas_int>(p_);
    const blas_int ld = leadingDimension(p_);
    const blas_int oneColumn = 1;
    // The factor comes from a successful dpotrf, so info is not examined.
    blas_int info = 0;
    dpotrs("U", &order, &oneColumn, factor_, &ld, b, &ld, &info, 1);
}
