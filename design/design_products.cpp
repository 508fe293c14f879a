#include "design_products.h"

#include <algorithm>

#include "blas_lapack.h"
#include "host_hooks.h"
#include "working_storage.h"

namespace {
const blas_int kUnitStride = 1;
const double kOne = 1.0;
const double kZero = 0.0;
// out -= shift in every row: the centring's part of a product A*x.
void subtractShift(const Design& A, double shift, double* out)
{
    if (A.center == nullptr) {
        return;
    }
    for (std::uint64_t i = 0; i < A.n; ++i) {
        out[i] -= shift;
    }
}

// The sum of column j's stored values.
double columnSum(const Design& A, std::uint64_t j)
{
    double sum = 0.0;
    for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
        sum += A.values[t];
    }
    return sum;
}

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
    double total = 0.0;
    if (A.center != nullptr) {
        for (std::uint64_t i = 0; i < A.n; ++i) {
            total += y[i];
        }
    }
    for (std::uint64_t j = 0; j < A.p; ++j) {
        double sum = 0.0;
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            sum += A.values[t] * y[A.rowind[t]];
        }
        out[j] = A.shifted() ? (sum - A.centerOf(j) * total) / A.scaleOf(j) : sum;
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
    double shift = 0.0;
    for (std::uint64_t j = 0; j < A.p; ++j) {
        const double value = A.shifted() ? x[j] / A.scaleOf(j) : x[j];
        shift += A.centerOf(j) * value;
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            out[A.rowind[t]] += A.values[t] * value;
        }
    }
    subtractShift(A, shift, out);
}

void designTimesSparse(const Design& A, const double* x, double* out)
{
    std::fill(out, out + A.n, 0.0);
    double shift = 0.0;
    for (std::uint64_t j = 0; j < A.p; ++j) {
        const double value = A.shifted() ? x[j] / A.scaleOf(j) : x[j];
        if (value == 0.0) {
            continue;
        }
        if (A.sparse) {
            shift += A.centerOf(j) * value;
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
    subtractShift(A, shift, out);
}

double designSquaredSum(const Design& A)
{
    if (A.sparse && A.shifted()) {
        // Column j: sum (a - c)^2 = sum a^2 - 2c sum a + n c^2.
        double total = 0.0;
        const double n = static_cast<double>(A.n);
        for (std::uint64_t j = 0; j < A.p; ++j) {
            double squares = 0.0;
            for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
                squares += A.values[t] * A.values[t];
            }
            const double c = A.centerOf(j);
            const double s = A.scaleOf(j);
            total += std::max(0.0, squares - 2.0 * c * columnSum(A, j) + n * c * c) / (s * s);
        }
        return total;
    }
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
    std::vector<double> sums(A.center != nullptr ? p : 0);
    for (std::uint64_t j = 0; j < sums.size(); ++j) {
        sums[j] = columnSum(A, j);
    }
    for (std::uint64_t j = 0; j < p; ++j) {
        stopIfInterrupted();
        const std::uint64_t begin = A.colptr[j];
        const std::uint64_t end = A.colptr[j + 1];
        if (begin == end && A.center == nullptr) {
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
            if (A.center != nullptr) {
                // (a_i - c_i 1)'(a_j - c_j 1).
                sum += -A.center[i] * sums[j] - A.center[j] * sums[i] +
                       static_cast<double>(A.n) * A.center[i] * A.center[j];
            }
            if (A.scale != nullptr) {
                sum /= A.scale[i] * A.scale[j];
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
        double shift = 0.0;
        for (std::uint64_t j = 0; j < A.p; ++j) {
            const double value = A.shifted() ? y[j] / A.scaleOf(j) : y[j];
            if (value == 0.0) {
                continue;
            }
            shift += A.centerOf(j) * value;
            for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
                out[A.rowind[t]] += A.values[t] * value;
            }
        }
        subtractShift(A, shift, out);
    }
}

void sparseRowBlock(const Design& A, std::uint64_t first, std::uint64_t count, double* block,
                    std::vector<std::uint64_t>& cursor)
{
    const std::uint64_t last = first + count;
    for (std::uint64_t i = 0; i < A.p; ++i) {
        const double c = A.centerOf(i);
        const double s = A.scaleOf(i);
        std::fill(block + i * count, block + (i + 1) * count, -c / s);
        std::uint64_t t = A.colptr[i] + cursor[i];
        const std::uint64_t end = A.colptr[i + 1];
        while (t < end && A.rowind[t] < first) {
            ++t;
        }
        while (t < end && A.rowind[t] < last) {
            block[i * count + (A.rowind[t] - first)] =
                A.shifted() ? (A.values[t] - c) / s : A.values[t];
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
    Design out =
        sparseDesign(n, size, store.colptr.data(), store.rowind.data(), store.values.data());
    if (A.center != nullptr) {
        store.center.resize(size);
        for (std::uint64_t k = 0; k < size; ++k) {
            store.center[k] = A.center[features[k]];
        }
        out.center = store.center.data();
    }
    if (A.scale != nullptr) {
        store.scale.resize(size);
        for (std::uint64_t k = 0; k < size; ++k) {
            store.scale[k] = A.scale[features[k]];
        }
        out.scale = store.scale.data();
    }
    out.identity = out.identity && !out.shifted();
    return out;
}

double designBytes(const Design& A)
{
    if (!A.sparse) {
        return 8.0 * static_cast<double>(A.n) * static_cast<double>(A.p);
    }
    return 16.0 * static_cast<double>(A.nonZeros()) + 8.0 * static_cast<double>(A.p + 1);
}
