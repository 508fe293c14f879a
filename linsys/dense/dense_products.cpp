#include "dense_products.h"

#include <algorithm>

#include "blas_lapack.h"
#include "design_products.h"
#include "polled_products.h"

namespace {
const blas_int kUnitStride = 1;
const double kOne = 1.0;
const double kZero = 0.0;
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
    addGramMatrix(A.dense, A.n, A.p, matrix);
}
