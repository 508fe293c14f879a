#include "design_columns.h"

#include <algorithm>

void columnMoments(const Design& A, ColumnMoments& out)
{
    const std::uint64_t n = A.n;
    const std::uint64_t p = A.p;
    out.squaredNorm.assign(p, 0.0);
    out.storedSum.clear();
    if (!A.sparse) {
        for (std::uint64_t j = 0; j < p; ++j) {
            const double* column = A.dense + j * n;
            double sum = 0.0;
            for (std::uint64_t i = 0; i < n; ++i) {
                sum += column[i] * column[i];
            }
            out.squaredNorm[j] = sum;
        }
        return;
    }
    if (A.center != nullptr) {
        out.storedSum.assign(p, 0.0);
    }
    for (std::uint64_t j = 0; j < p; ++j) {
        double squares = 0.0;
        double sum = 0.0;
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            squares += A.values[t] * A.values[t];
            sum += A.values[t];
        }
        if (A.center != nullptr) {
            out.storedSum[j] = sum;
            // sum_i (a_ij - c_j)^2 = sum a^2 - 2 c_j sum a + n c_j^2, the
            // rows without a stored entry contributing c_j^2 each.
            const double c = A.center[j];
            squares = squares - 2.0 * c * sum + static_cast<double>(n) * c * c;
            squares = std::max(squares, 0.0);
        }
        const double s = A.scaleOf(j);
        out.squaredNorm[j] = A.scale != nullptr ? squares / (s * s) : squares;
    }
}

void zeroShiftedVector(const Design& A, ShiftedVector& v)
{
    v.stored.assign(A.n, 0.0);
    v.shift = 0.0;
    v.storedTotal = 0.0;
}

double columnDot(const Design& A, const ColumnMoments& moments, std::uint64_t j,
                 const ShiftedVector& v)
{
    if (!A.sparse) {
        const double* column = A.dense + j * A.n;
        const double* values = v.stored.data();
        double sum = 0.0;
        for (std::uint64_t i = 0; i < A.n; ++i) {
            sum += column[i] * values[i];
        }
        return sum;
    }
    double sum = 0.0;
    for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
        sum += A.values[t] * v.stored[A.rowind[t]];
    }
    if (A.center != nullptr) {
        // (a_j - c_j*1)'(stored + shift*1).
        const double n = static_cast<double>(A.n);
        sum += v.shift * moments.storedSum[j] -
               A.center[j] * (v.storedTotal + n * v.shift);
    }
    return A.scale != nullptr ? sum / A.scale[j] : sum;
}

void columnAxpy(const Design& A, const ColumnMoments& moments, std::uint64_t j, double alpha,
                ShiftedVector& v)
{
    if (!A.sparse) {
        const double* column = A.dense + j * A.n;
        double* values = v.stored.data();
        for (std::uint64_t i = 0; i < A.n; ++i) {
            values[i] += alpha * column[i];
        }
        return;
    }
    const double step = A.scale != nullptr ? alpha / A.scale[j] : alpha;
    for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
        v.stored[A.rowind[t]] += step * A.values[t];
    }
    if (A.center != nullptr) {
        v.storedTotal += step * moments.storedSum[j];
        v.shift -= step * A.center[j];
    }
}
