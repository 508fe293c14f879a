#include "design_products.h"

#include <algorithm>

#include "blas_lapack.h"
#include "host_hooks.h"
#include "working_storage.h"

namespace {
const blas_int kUnitStride = 1;
const double kOne = 1.0;
const double kZero = 0.0;
}  // namespace

void designTransposedTimes(const Design& A, const double* y, double* out)
{
    if (!A.sparse) {
        const blas_int rows = static_cast<blas_int>(A.n);
        const blas_int cols = static_cast<blas_int>(A.p);
        const blas_int ldA = leadingDimension(A.n);
        dgemv("T", &rows, &cols, &kOne, A.dense, &ldA, y, &kUnitStride, &kZero, out,
              &kUnitStride, 1);
        return;
    }
    for (std::uint64_t j = 0; j < A.p; ++j) {
        double sum = 0.0;
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            sum += A.values[t] * y[A.rowind[t]];
        }
        out[j] = sum;
    }
}

void designTimes(const Design& A, const double* x, double* out)
{
    if (!A.sparse) {
        const blas_int rows = static_cast<blas_int>(A.n);
        const blas_int cols = static_cast<blas_int>(A.p);
        const blas_int ldA = leadingDimension(A.n);
        dgemv("N", &rows, &cols, &kOne, A.dense, &ldA, x, &kUnitStride, &kZero, out,
              &kUnitStride, 1);
        return;
    }
    std::fill(out, out + A.n, 0.0);
    for (std::uint64_t j = 0; j < A.p; ++j) {
        const double value = x[j];
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            out[A.rowind[t]] += A.values[t] * value;
        }
    }
}

void designTimesSparse(const Design& A, const double* x, double* out)
{
    std::fill(out, out + A.n, 0.0);
    for (std::uint64_t j = 0; j < A.p; ++j) {
        const double value = x[j];
        if (value == 0.0) {
            continue;
        }
        if (A.sparse) {
            for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
                out[A.rowind[t]] += A.values[t] * value;
            }
            continue;
        }
        const double* column = A.dense + j * A.n;
        for (std::uint64_t i = 0; i < A.n; ++i) {
            out[i] += column[i] * value;
        }
    }
}

double designSquaredSum(const Design& A)
{
    const double* values = A.sparse ? A.values : A.dense;
    const std::uint64_t count = A.nonZeros();
    double sum = 0.0;
    for (std::uint64_t k = 0; k < count; ++k) {
        sum += values[k] * values[k];
    }
    return sum;
}

void sparseAddGram(const Design& A, double* matrix)
{
    // Column j of A scattered into a dense n-vector; entry (i, j) for i <= j
    // is then one pass over column i's entries, mirrored to (j, i).
    const std::uint64_t p = A.p;
    std::vector<double> scattered(A.n, 0.0);
    for (std::uint64_t j = 0; j < p; ++j) {
        stopIfInterrupted();
        const std::uint64_t begin = A.colptr[j];
        const std::uint64_t end = A.colptr[j + 1];
        if (begin == end) {
            continue;
        }
        for (std::uint64_t t = begin; t < end; ++t) {
            scattered[A.rowind[t]] = A.values[t];
        }
        for (std::uint64_t i = 0; i <= j; ++i) {
            double sum = 0.0;
            for (std::uint64_t t = A.colptr[i]; t < A.colptr[i + 1]; ++t) {
                sum += A.values[t] * scattered[A.rowind[t]];
            }
            matrix[i + j * p] += sum;
            if (i != j) {
                matrix[j + i * p] += sum;
            }
        }
        for (std::uint64_t t = begin; t < end; ++t) {
            scattered[A.rowind[t]] = 0.0;
        }
    }
}

void sparseTimesDense(const Design& A, std::uint64_t m, const double* Y, std::uint64_t ldy,
                      double* C, std::uint64_t ldc)
{
    for (std::uint64_t c = 0; c < m; ++c) {
        stopIfInterrupted();
        const double* y = Y + c * ldy;
        double* out = C + c * ldc;
        for (std::uint64_t j = 0; j < A.p; ++j) {
            const double value = y[j];
            if (value == 0.0) {
                continue;
            }
            for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
                out[A.rowind[t]] += A.values[t] * value;
            }
        }
    }
}

void sparseRowBlock(const Design& A, std::uint64_t first, std::uint64_t count, double* block,
                    std::vector<std::uint64_t>& cursor)
{
    std::fill(block, block + A.p * count, 0.0);
    const std::uint64_t last = first + count;
    for (std::uint64_t i = 0; i < A.p; ++i) {
        std::uint64_t t = A.colptr[i] + cursor[i];
        const std::uint64_t end = A.colptr[i + 1];
        while (t < end && A.rowind[t] < first) {
            ++t;
        }
        while (t < end && A.rowind[t] < last) {
            block[i * count + (A.rowind[t] - first)] = A.values[t];
            ++t;
        }
        cursor[i] = t - A.colptr[i];
    }
}

Design gatherColumns(const Design& A, const std::vector<std::uint64_t>& features,
                     DesignColumns& store)
{
    const std::uint64_t n = A.n;
    const std::uint64_t size = features.size();
    if (!A.sparse) {
        store.dense.resize(matrixElementCount(n, size));
        for (std::uint64_t k = 0; k < size; ++k) {
            const std::uint64_t j = features[k];
            std::copy(A.dense + j * n, A.dense + (j + 1) * n, store.dense.data() + k * n);
        }
        return denseDesign(store.dense.data(), n, size);
    }
    store.colptr.assign(size + 1, 0);
    std::uint64_t entries = 0;
    for (std::uint64_t k = 0; k < size; ++k) {
        const std::uint64_t j = features[k];
        entries += A.colptr[j + 1] - A.colptr[j];
        store.colptr[k + 1] = entries;
    }
    store.rowind.resize(entries);
    store.values.resize(entries);
    for (std::uint64_t k = 0; k < size; ++k) {
        const std::uint64_t j = features[k];
        std::copy(A.rowind + A.colptr[j], A.rowind + A.colptr[j + 1],
                  store.rowind.begin() + static_cast<std::ptrdiff_t>(store.colptr[k]));
        std::copy(A.values + A.colptr[j], A.values + A.colptr[j + 1],
                  store.values.begin() + static_cast<std::ptrdiff_t>(store.colptr[k]));
    }
    return sparseDesign(n, size, store.colptr.data(), store.rowind.data(), store.values.data());
}

double designBytes(const Design& A)
{
    if (!A.sparse) {
        return 8.0 * static_cast<double>(A.n) * static_cast<double>(A.p);
    }
    return 16.0 * static_cast<double>(A.nonZeros()) + 8.0 * static_cast<double>(A.p + 1);
}
