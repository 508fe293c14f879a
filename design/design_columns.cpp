/*
 * Works on single columns of a design that may carry a centre, a scale and a row weight, without
 * building the transformed matrix. The moments are filled once per design; after that a zeroed
 * vector takes dot products and updates in turn, and its plain values can be read out when needed.
 * For a dense design the transform is applied entry by entry and the vector lives wholly in its
 * stored part. For a sparse design with a centring, updates keep stored, shift and storedTotal in
 * step, and the dot products depend on that.
 */
#include "design_columns.h"

#include <algorithm>


void columnMoments(const Design& A, ColumnMoments& out)
{
    const std::uint64_t n = A.n;
    const std::uint64_t p = A.p;
    out.squaredNorm.assign(p, 0.0);
    out.storedSum.clear();
    out.weightSquares = static_cast<double>(n);
    if (!A.sparse) {
        for (std::uint64_t j = 0; j < p; ++j) {
            const double* column = A.dense + j * n;
            double sum = 0.0;
            if (!A.transformed()) {
                for (std::uint64_t i = 0; i < n; ++i) {
                    sum += column[i] * column[i];
                }
                out.squaredNorm[j] = sum;
                continue;
            }
            // A transformed column r*(a - c)/s, formed as it is read.
            const double c = A.centerOf(j);
            const double s = A.scaleOf(j);
            for (std::uint64_t i = 0; i < n; ++i) {
                const double value = A.rowWeightOf(i) * (column[i] - c);
                sum += value * value;
            }
            // The scale is the same for the whole column, so its square is divided out once after
            // the sum.
            out.squaredNorm[j] = sum / (s * s);
        }
        return;
    }
    if (A.center != nullptr) {
        out.storedSum.assign(p, 0.0);
    }
    if (A.rowWeight != nullptr) {
        out.weightSquares = 0.0;
        for (std::uint64_t i = 0; i < n; ++i) {
            out.weightSquares += A.rowWeight[i] * A.rowWeight[i];
        }
    }
    for (std::uint64_t j = 0; j < p; ++j) {
        double squares = 0.0;
        double sum = 0.0;
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            if (A.rowWeight == nullptr) {
                squares += A.values[t] * A.values[t];
                sum += A.values[t];
                continue;
            }
            const double r2 = A.rowWeight[A.rowind[t]] * A.rowWeight[A.rowind[t]];
            squares += r2 * A.values[t] * A.values[t];
            sum += r2 * A.values[t];
        }
        if (A.center != nullptr) {
            out.storedSum[j] = sum;
            // sum_i r_i^2 (a_ij - c_j)^2 = sum r^2 a^2 - 2 c_j sum r^2 a +
            // c_j^2 sum r^2, the rows without a stored entry contributing
            // r_i^2 c_j^2 each (r = 1 without a row weight).
            const double c = A.center[j];
            // With n = 4, stored entries 2 and 4, c = 1.5 and no row weight, squares is 20 and sum
            // is 6, giving 20 - 18 + 9 = 11, the same as 0.25 + 6.25 + 2 * 2.25 taken row by row.
            squares = A.rowWeight != nullptr
                          ? squares - 2.0 * c * sum + out.weightSquares * c * c
                          : squares - 2.0 * c * sum + static_cast<double>(n) * c * c;
            // For a nearly constant column the three terms almost cancel, and rounding could leave
            // a tiny negative number where a squared norm is expected.
            squares = std::max(squares, 0.0);
        }
        const double s = A.scaleOf(j);
        out.squaredNorm[j] = A.scale != nullptr ? squares / (s * s) : squares;
    }
}

// Resets all three parts together, because columnDot reads shift and storedTotal as well as stored
// for a sparse centred design.
void zeroShiftedVector(const Design& A, ShiftedVector& v)
{
    v.stored.assign(A.n, 0.0);
    v.shift = 0.0;
    v.storedTotal = 0.0;
}

void shiftedVectorValues(const Design& A, const ShiftedVector& v, double* out)
{
    for (std::uint64_t i = 0; i < A.n; ++i) {
        out[i] = v.shift != 0.0 ? v.stored[i] + v.shift * A.rowWeightOf(i) : v.stored[i];
    }
}

namespace {

// column'values over n entries in four running sums: one sum would make
// each addition wait for the last (the loop's cost is its latency), and the
// compiler may not reorder a floating-point sum on its own.
double denseDot(const double* column, const double* values, std::uint64_t n)
{
    double s0 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    std::uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += column[i] * values[i];
        s1 += column[i + 1] * values[i + 1];
        s2 += column[i + 2] * values[i + 2];
        s3 += column[i + 3] * values[i + 3];
    }
    // Takes the up to three entries left when n is not a multiple of four: for n = 10 the loop
    // above covers 0 to 7 and this one 8 and 9.
    for (; i < n; ++i) {
        s0 += column[i] * values[i];
    }
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

double columnDot(const Design& A, const ColumnMoments& moments, std::uint64_t j,
                 const ShiftedVector& v)
{
    if (!A.sparse) {
        const double* column = A.dense + j * A.n;
        const double* values = v.stored.data();
        double sum = 0.0;
        if (!A.transformed()) {
            // Reading stored alone is enough for a dense design, since columnAxpy leaves shift
            // untouched there.
            return denseDot(column, values, A.n);
        }
        const double c = A.centerOf(j);
        if (A.rowWeight != nullptr) {
            for (std::uint64_t i = 0; i < A.n; ++i) {
                sum += A.rowWeight[i] * (column[i] - c) * values[i];
            }
        } else {
            for (std::uint64_t i = 0; i < A.n; ++i) {
                sum += (column[i] - c) * values[i];
            }
        }
        return sum / A.scaleOf(j);
    }
    double sum = 0.0;
    if (A.rowWeight == nullptr) {
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            sum += A.values[t] * v.stored[A.rowind[t]];
        }
    } else {
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            sum += A.rowWeight[A.rowind[t]] * A.values[t] * v.stored[A.rowind[t]];
        }
    }
    if (A.center != nullptr) {
        // (r*(a_j - c_j*1))'(stored + shift*r), r = 1 without a row weight.
        const double n = A.rowWeight != nullptr ? moments.weightSquares : static_cast<double>(A.n);
        // The shift meets the column's stored entries through their precomputed sum, and the
        // centre meets the whole vector through storedTotal + n * shift, so rows without a stored
        // entry cost nothing.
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
        if (!A.transformed()) {
            for (std::uint64_t i = 0; i < A.n; ++i) {
                values[i] += alpha * column[i];
            }
            return;
        }
        const double c = A.centerOf(j);
        const double step = alpha / A.scaleOf(j);
        if (A.rowWeight != nullptr) {
            for (std::uint64_t i = 0; i < A.n; ++i) {
                values[i] += step * A.rowWeight[i] * (column[i] - c);
            }
        } else {
            for (std::uint64_t i = 0; i < A.n; ++i) {
                values[i] += step * (column[i] - c);
            }
        }
        return;
    }
    const double step = A.scale != nullptr ? alpha / A.scale[j] : alpha;
    if (A.rowWeight == nullptr) {
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            v.stored[A.rowind[t]] += step * A.values[t];
        }
    } else {
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            v.stored[A.rowind[t]] += step * A.rowWeight[A.rowind[t]] * A.values[t];
        }
    }
    // The update step * r * (a - c) is split: the stored entries have taken step * r * a, and the
    // rest, -step * c * r, goes into shift. With alpha = 8, s = 4 and c = 2, step is 2 and shift
    // falls by 4. storedTotal has to grow by step * storedSum at the same time, or the next
    // columnDot would work from a stale total.
    if (A.center != nullptr) {
        v.storedTotal += step * moments.storedSum[j];
        v.shift -= step * A.center[j];
    }
}
