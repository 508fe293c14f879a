#include "dense_products.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "blas_lapack.h"
#include "design_products.h"
#include "polled_products.h"

namespace {
const blas_int kUnitStride = 1;
const double kOne = 1.0;
const double kZero = 0.0;
// Rows of a transformed dense A per block of its A'A.
constexpr std::uint64_t kGramRowBlock = 256;
}  // namespace

void multiplyTransposed(const double* A, std::uint64_t n, std::uint64_t p, const double* y,
                        double* out)
{
    const blas_int rows = static_cast<blas_int>(n);
    const blas_int cols = static_cast<blas_int>(p);
    const blas_int ldA = leadingDimension(n);
    dgemv("T", &rows, &cols, &kOne, A, &ldA, y, &kUnitStride, &kZero, out, &kUnitStride, 1);
}

void multiply(const double* A, std::uint64_t n, std::uint64_t p, const double* x, double* out)
{
    const blas_int rows = static_cast<blas_int>(n);
    const blas_int cols = static_cast<blas_int>(p);
    const blas_int ldA = leadingDimension(n);
    dgemv("N", &rows, &cols, &kOne, A, &ldA, x, &kUnitStride, &kZero, out, &kUnitStride, 1);
}

void multiplySparse(const double* A, std::uint64_t n, std::uint64_t p, const double* x,
                    double* out)
{
    std::fill(out, out + n, 0.0);
    for (std::uint64_t j = 0; j < p; ++j) {
        const double value = x[j];
        if (value == 0.0) {
            continue;
        }
        const double* column = A + j * n;
        for (std::uint64_t i = 0; i < n; ++i) {
            out[i] += column[i] * value;
        }
    }
}

void addGramMatrix(const double* A, std::uint64_t n, std::uint64_t p, double* matrix)
{
    // beta = 1 adds the product onto what the matrix holds; a large product
    // goes in column pieces with a poll for Ctrl-C between them.
    polledGemm("T", p, p, n, kOne, A, n, A, n, kOne, matrix, p);
}

void addGramMatrix(const Design& A, double* matrix)
{
    if (A.sparse) {
        sparseAddGram(A, matrix);
        return;
    }
    if (!A.transformed()) {
        addGramMatrix(A.dense, A.n, A.p, matrix);
        return;
    }
    // A transformed dense A: its rows formed a block at a time (count-by-p)
    // and each block's B'B added to the upper triangle (dsyrk, half the
    // flops of the product), so no n-by-p copy is made; the lower triangle
    // is the upper's mirror (the matrix is symmetric on entry).
    const std::uint64_t p = A.p;
    const std::uint64_t width = std::min<std::uint64_t>(A.n, kGramRowBlock);
    std::vector<double> block(static_cast<std::size_t>(p) * width);
    std::vector<std::uint64_t> unusedCursor;
    for (std::uint64_t first = 0; first < A.n; first += width) {
        const std::uint64_t count = std::min(width, A.n - first);
        designRowBlock(A, first, count, block.data(), unusedCursor);
        polledSyrkUpper(p, count, kOne, block.data(), count, kOne, matrix, p);
    }
    for (std::uint64_t j = 0; j < p; ++j) {
        for (std::uint64_t i = 0; i < j; ++i) {
            matrix[j + i * p] = matrix[i + j * p];
        }
    }
}

void gramUpper(const double* C, std::uint64_t n, std::uint64_t r, double* system)
{
    const blas_int nr = static_cast<blas_int>(r);
    const blas_int nn = leadingDimension(n);
    const blas_int ld = leadingDimension(r);
    const double one = 1.0;
    const double nothing = 0.0;
    dsyrk("U", "T", &nr, &nn, &one, C, &nn, &nothing, system, &ld, 1, 1);
}

bool solvePositiveDefinite(double* system, std::uint64_t r, double* rhs)
{
    const blas_int nr = static_cast<blas_int>(r);
    const blas_int ld = leadingDimension(r);
    blas_int info = 0;
    dpotrf("U", &nr, system, &ld, &info, 1);
    if (info != 0) {
        return false;
    }
    const blas_int nrhs = 1;
    dpotrs("U", &nr, &nrhs, system, &ld, rhs, &ld, &info, 1);
    if (info != 0) {
        return false;
    }
    for (std::uint64_t k = 0; k < r; ++k) {
        if (!std::isfinite(rhs[k])) {
            return false;
        }
    }
    return true;
}
