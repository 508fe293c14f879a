/*
 * Splits large matrix products, triangular solves and zero fills into pieces, with a check for an
 * interrupt before each piece and after the last. Products below kPolledProductFlops go to BLAS in
 * one call. The pieces write disjoint parts of the result, so each can be computed in place
 * without disturbing the others.
 */
#include "polled_products.h"

#include <algorithm>

#include "blas_lapack.h"
#include "host_hooks.h"

namespace {

blas_int asInt(std::uint64_t value)
{
    return static_cast<blas_int>(value);
}

// BLAS requires a leading dimension of at least 1, even for an empty matrix.
blas_int asLd(std::uint64_t value)
{
    return value > 0 ? static_cast<blas_int>(value) : 1;
}

// Zeros per piece of polledZeros: 32 MB, a few hundredths of a second.
constexpr std::size_t kZeroPiece = std::size_t{1} << 22;

}  // namespace

// Takes 2·m·k flops per column and rounds the count that fits kPolledPieceFlops down to a multiple
// of 64, but never below 64: room for 200 columns gives 192, room for 10 gives 64. The result is
// therefore never zero, and loops stepping by it advance. Zero sizes count as 1 to avoid dividing
// by zero.
std::uint64_t piecesColumns(std::uint64_t m, std::uint64_t k)
{
    const double perColumn = 2.0 * static_cast<double>(std::max<std::uint64_t>(m, 1)) *
                             static_cast<double>(std::max<std::uint64_t>(k, 1));
    const double columns = kPolledPieceFlops / perColumn;
    const std::uint64_t blocks = columns < 64.0 ? 1 : static_cast<std::uint64_t>(columns / 64.0);
    return blocks * 64;
}

void polledGemm(const char* transA, std::uint64_t m, std::uint64_t n, std::uint64_t k,
                double alpha, const double* a, std::uint64_t lda, const double* b,
                std::uint64_t ldb, double beta, double* c, std::uint64_t ldc)
{
    const blas_int rows = asInt(m);
    const blas_int inner = asInt(k);
    const blas_int ldA = asLd(lda);
    const blas_int ldB = asLd(ldb);
    const blas_int ldC = asLd(ldc);
    const double flops = 2.0 * static_cast<double>(m) * static_cast<double>(n) *
                         static_cast<double>(k);
    const std::uint64_t step = flops < kPolledProductFlops ? n : piecesColumns(m, k);
    // Each column of C belongs to one piece, so beta scales it exactly once.
    for (std::uint64_t j0 = 0; j0 < n; j0 += step) {
        stopIfInterrupted();
        const blas_int width = asInt(std::min(step, n - j0));
        dgemm(transA, "N", &rows, &width, &inner, &alpha, a, &ldA, b + j0 * ldb, &ldB, &beta,
              c + j0 * ldc, &ldC, 1, 1);
    }
    stopIfInterrupted();
}

void polledSyrkUpper(std::uint64_t n, std::uint64_t k, double alpha, const double* a,
                     std::uint64_t lda, double beta, double* c, std::uint64_t ldc)
{
    const blas_int inner = asInt(k);
    const blas_int ldA = asLd(lda);
    const blas_int ldC = asLd(ldc);
    const double flops = static_cast<double>(n) * static_cast<double>(n) *
                         static_cast<double>(k);
    if (flops < kPolledProductFlops) {
        const blas_int order = asInt(n);
        dsyrk("U", "T", &order, &inner, &alpha, a, &ldA, &beta, c, &ldC, 1, 1);
        return;
    }
    // Columns of the upper triangle hold about n / 2 rows on average, hence the halved height.
    const std::uint64_t step = piecesColumns(n / 2, k);
    for (std::uint64_t j0 = 0; j0 < n; j0 += step) {
        stopIfInterrupted();
        const std::uint64_t width = std::min(step, n - j0);
        const blas_int w = asInt(width);
        // A piece is the rectangle above its diagonal block, by dgemm, and the block's own upper
        // triangle, by dsyrk. With n = 150 and a step of 64, the last piece has 128 rows above a
        // block of order 22. Nothing below the diagonal of C is written.
        if (j0 > 0) {
            const blas_int above = asInt(j0);
            dgemm("T", "N", &above, &w, &inner, &alpha, a, &ldA, a + j0 * lda, &ldA, &beta,
                  c + j0 * ldc, &ldC, 1, 1);
        }
        dsyrk("U", "T", &w, &inner, &alpha, a + j0 * lda, &ldA, &beta, c + j0 + j0 * ldc, &ldC,
              1, 1);
    }
    stopIfInterrupted();
}

// Overwrites the m-by-n B with the X that solves X*R = B, for R upper triangular. Each row of X
// depends only on the same row of B, so the pieces are blocks of rows rather than columns.
void polledSolveRightUpper(std::uint64_t m, std::uint64_t n, const double* r,
                           std::uint64_t ldr, double* b, std::uint64_t ldb)
{
    const blas_int cols = asInt(n);
    const blas_int ldR = asLd(ldr);
    const blas_int ldB = asLd(ldb);
    const double one = 1.0;
    const double flops = static_cast<double>(m) * static_cast<double>(n) *
                         static_cast<double>(n);
    const std::uint64_t step = flops < kPolledProductFlops ? m : piecesColumns(n / 2, n);
    for (std::uint64_t i0 = 0; i0 < m; i0 += step) {
        stopIfInterrupted();
        const blas_int height = asInt(std::min(step, m - i0));
        dtrsm("R", "U", "N", "N", &height, &cols, &one, r, &ldR, b + i0, &ldB, 1, 1, 1, 1);
    }
    stopIfInterrupted();
}

// Leaves v with exactly `entries` zeros, whatever it held before. Reserving first keeps the
// inserts from reallocating and copying; 10,000,000 entries take two full pieces of 4,194,304 and
// one of 1,611,392.
void polledZeros(std::vector<double>& v, std::size_t entries)
{
    v.clear();
    v.reserve(entries);
    while (v.size() < entries) {
        stopIfInterrupted();
        v.insert(v.end(), std::min(kZeroPiece, entries - v.size()), 0.0);
    }
    stopIfInterrupted();
}
