/*
 * Works through the matrix one block column at a time, overwriting the upper triangle and leaving
 * the entries below the diagonal unread and unwritten. Each block reads what the updates of the
 * earlier ones left, so the blocks must run in order.
 */
#include "blocked_cholesky.h"

#include <algorithm>

#include "blas_lapack.h"
#include "host_hooks.h"
#include "polled_products.h"

void blockedCholesky(double* a, std::uint64_t p, std::int64_t& info)
{
    info = 0;
    const blas_int ld = leadingDimension(p);
    const double one = 1.0;
    for (std::uint64_t k0 = 0; k0 < p; k0 += kCholeskyBlock) {
        stopIfInterrupted();
        const std::uint64_t width = std::min(kCholeskyBlock, p - k0);
        const std::uint64_t k1 = k0 + width;
        double* diagonal = a + k0 + k0 * p;
        const blas_int w = static_cast<blas_int>(width);
        blas_int blockInfo = 0;
        dpotrf("U", &w, diagonal, &ld, &blockInfo, 1);
        if (blockInfo != 0) {
            // dpotrf counts from 1 inside the block, so the offset k0 is added: a failure at 3 in
            // the block starting at 256 is reported as 259.
            info = static_cast<std::int64_t>(k0) + blockInfo;
            return;
        }
        if (k1 == p) {
            break;
        }
        // R_k = R_kk^-T A(k0:k1, k1:p), in column pieces.
        const std::uint64_t rest = p - k1;
        double* row = a + k0 + k1 * p;
        // A triangular solve costs about width² flops per column, which piecesColumns counts as 2
        // · (width / 2) · width.
        const std::uint64_t step = piecesColumns(width / 2, width);
        for (std::uint64_t j0 = 0; j0 < rest; j0 += step) {
            stopIfInterrupted();
            const blas_int cols = static_cast<blas_int>(std::min(step, rest - j0));
            dtrsm("L", "U", "T", "N", &w, &cols, &one, diagonal, &ld, row + j0 * p, &ld, 1, 1, 1,
                  1);
        }
        // A(k1:p, k1:p) -= R_k' R_k, upper triangle.
        polledSyrkUpper(rest, width, -1.0, row, p, 1.0, a + k1 + k1 * p, p);
    }
}
