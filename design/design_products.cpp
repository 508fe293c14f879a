/*
 * Multiplies a whole design, dense or sparse, by vectors and matrices, and also forms its Gram
 * matrix, its squared sums, blocks of its rows and copies of chosen columns. An entry of the
 * design is r_i * (a_ij - c_j) / s_j, but the products run on the stored values: the scale is
 * divided out of the input or the result, the centring becomes one number per product, and the row
 * weight is applied to the rows. The small helpers at the top supply these pieces, and their order
 * matters, since the centring has to be subtracted before the rows are weighted. Dense products go
 * through BLAS except where zero coefficients are worth skipping.
 */
#include "design_products.h"

#include <algorithm>

#include "blas_lapack.h"
#include "host_hooks.h"
#include "working_storage.h"

namespace {
// BLAS takes its arguments by address, so these constants have to be objects that can be pointed
// to.
const blas_int kUnitStride = 1;
const double kOne = 1.0;
const double kZero = 0.0;
// Columns of Y per BLAS call in the product of a transformed dense A with Y.
constexpr std::uint64_t kProductBlock = 64;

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

// out *= rowWeight, row by row: the weighting's part of a product A*x.
void weightRows(const Design& A, double* out)
{
    if (A.rowWeight == nullptr) {
        return;
    }
    for (std::uint64_t i = 0; i < A.n; ++i) {
        out[i] *= A.rowWeight[i];
    }
}

// y weighted by the rows (into `weighted`), or y itself without a row weight.
const double* rowWeighted(const Design& A, const double* y, std::vector<double>& weighted)
{
    // The result points either at y or into `weighted`, so the caller has to keep both alive and
    // unchanged while using it.
    if (A.rowWeight == nullptr) {
        return y;
    }
    weighted.resize(A.n);
    for (std::uint64_t i = 0; i < A.n; ++i) {
        weighted[i] = A.rowWeight[i] * y[i];
    }
    return weighted.data();
}

// The sum of column j's stored values, each times the squared row weight
// when there is one.
double columnSum(const Design& A, std::uint64_t j)
{
    double sum = 0.0;
    for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
        const double r = A.rowWeightOf(A.rowind[t]);
        sum += A.rowWeight != nullptr ? r * r * A.values[t] : A.values[t];
    }
    return sum;
}

// The sum of the squared row weights (n without them).
double squaredWeightSum(const Design& A)
{
    if (A.rowWeight == nullptr) {
        return static_cast<double>(A.n);
    }
    double sum = 0.0;
    for (std::uint64_t i = 0; i < A.n; ++i) {
        sum += A.rowWeight[i] * A.rowWeight[i];
    }
    return sum;
}

// Entry (i, j) of the design as the solvers see it, from A's stored value a.
double transformedValue(const Design& A, std::uint64_t i, std::uint64_t j, double a)
{
    // The row weight multiplies the centred and scaled value, not a alone: a = 5, c = 1, s = 2 and
    // r = 3 give 3 * (5 - 1) / 2 = 6.
    const double value = A.shifted() ? (a - A.centerOf(j)) / A.scaleOf(j) : a;
    return A.rowWeight != nullptr ? A.rowWeight[i] * value : value;
}

// The gathered columns `out` keep A's transforms: the centres and scales of
// those columns, the same row weight.
void keepTransforms(const Design& A, const std::vector<std::uint64_t>& features,
                    DesignColumns& store, Design& out)
{
    const std::uint64_t size = features.size();
    if (A.center != nullptr) {
        store.center.resize(size);
        for (std::uint64_t k = 0; k < size; ++k) {
            store.center[k] = A.center[features[k]];
        }
        // The design holds a pointer into store, so store has to outlive `out`, and resizing its
        // vectors later would leave that pointer dangling. The row weight below is shared with A
        // instead, as the rows are unchanged.
        out.center = store.center.data();
    }
    if (A.scale != nullptr) {
        store.scale.resize(size);
        for (std::uint64_t k = 0; k < size; ++k) {
            store.scale[k] = A.scale[features[k]];
        }
        out.scale = store.scale.data();
    }
    out.rowWeight = A.rowWeight;
    out.identity = out.identity && !out.transformed();
}

}  // namespace

// Works from u = r * y, because r_i can be moved from the entry to y_i. Each result is then (a_j'u
// - c_j * sum(u)) / s_j, so the centring needs only the one total of u and a sparse column still
// costs just its stored entries.
void designTransposedTimes(const Design& A, const double* y, double* out)
{
    std::vector<double> weighted;
    const double* u = rowWeighted(A, y, weighted);
    double total = 0.0;
    if (A.center != nullptr) {
        for (std::uint64_t i = 0; i < A.n; ++i) {
            total += u[i];
        }
    }
    if (!A.sparse) {
        const blas_int rows = static_cast<blas_int>(A.n);
        const blas_int cols = static_cast<blas_int>(A.p);
        const blas_int ldA = leadingDimension(A.n);
        dgemv("T", &rows, &cols, &kOne, A.dense, &ldA, u, &kUnitStride, &kZero, out,
              &kUnitStride, 1);
        // The shifted() test sits in the loop condition, so a design without centres or scales
        // leaves the BLAS result as it is. The row weight needs nothing here, being already in u.
        for (std::uint64_t j = 0; A.shifted() && j < A.p; ++j) {
            out[j] = (out[j] - A.centerOf(j) * total) / A.scaleOf(j);
        }
        return;
    }
    for (std::uint64_t j = 0; j < A.p; ++j) {
        double sum = 0.0;
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            sum += A.values[t] * u[A.rowind[t]];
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
        if (!A.transformed()) {
            dgemv("N", &rows, &cols, &kOne, A.dense, &ldA, x, &kUnitStride, &kZero, out,
                  &kUnitStride, 1);
            return;
        }
        // Dividing x by the scales first lets BLAS run on the stored matrix. The centring then
        // takes the same amount, the sum of c_j * x_j / s_j, from each row: with c = (1, 2), s =
        // (1, 4) and x = (3, 8), scaled is (3, 2) and shift is 3 + 4 = 7.
        std::vector<double> scaled(A.p);
        double shift = 0.0;
        for (std::uint64_t j = 0; j < A.p; ++j) {
            scaled[j] = x[j] / A.scaleOf(j);
            shift += A.centerOf(j) * scaled[j];
        }
        dgemv("N", &rows, &cols, &kOne, A.dense, &ldA, scaled.data(), &kUnitStride, &kZero,
              out, &kUnitStride, 1);
        subtractShift(A, shift, out);
        weightRows(A, out);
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
    // The shift is the unweighted one, so it has to come off before the rows are weighted; the
    // other way round, row i would lose shift instead of r_i * shift.
    subtractShift(A, shift, out);
    weightRows(A, out);
}

// Gives the same product as designTimes, but passes over columns whose coefficient is zero. The
// dense case uses plain loops for that reason: its cost follows the number of non-zero
// coefficients, where dgemv would read all p columns.
void designTimesSparse(const Design& A, const double* x, double* out)
{
    std::fill(out, out + A.n, 0.0);
    double shift = 0.0;
    for (std::uint64_t j = 0; j < A.p; ++j) {
        const double value = A.shifted() ? x[j] / A.scaleOf(j) : x[j];
        if (value == 0.0) {
            continue;
        }
        shift += A.centerOf(j) * value;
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
    subtractShift(A, shift, out);
    weightRows(A, out);
}

// Multiplies the design by a p-by-r matrix that holds sign[j] at (j, group[j]) and zeros
// elsewhere. Features of the same group add into the same output column, so A is read once however
// many groups there are.
void designTimesGroups(const Design& A, const std::uint64_t* group, const double* sign,
                       std::uint64_t r, double* out)
{
    const std::uint64_t n = A.n;
    std::fill(out, out + n * r, 0.0);
    std::vector<double> shift(A.center != nullptr ? r : 0, 0.0);
    for (std::uint64_t j = 0; j < A.p; ++j) {
        // A group index of r or more marks a feature that belongs to no output column; the test
        // also keeps the write below inside the n * r values of out.
        if (group[j] >= r) {
            continue;
        }
        const double value = A.shifted() ? sign[j] / A.scaleOf(j) : sign[j];
        if (value == 0.0) {
            continue;
        }
        double* column = out + group[j] * n;
        if (A.center != nullptr) {
            shift[group[j]] += A.centerOf(j) * value;
        }
        if (A.sparse) {
            for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
                column[A.rowind[t]] += A.values[t] * value;
            }
            continue;
        }
        const double* stored = A.dense + j * n;
        for (std::uint64_t i = 0; i < n; ++i) {
            column[i] += stored[i] * value;
        }
    }
    // Each group has gathered its own centring shift, so the correction is made per output column
    // once all features are in. An empty group keeps its zeros.
    for (std::uint64_t g = 0; g < r; ++g) {
        subtractShift(A, A.center != nullptr ? shift[g] : 0.0, out + g * n);
        weightRows(A, out + g * n);
    }
}

double designSquaredSum(const Design& A)
{
    // A squaredSum that is zero or more is taken as already known; a negative one means it has to
    // be computed here. The result is not written back to A, so each such call pays for the full
    // pass.
    if (A.squaredSum >= 0.0) {
        return A.squaredSum;
    }
    if (A.sparse && A.transformed()) {
        // Column j: sum r^2*(a - c)^2 = sum r^2*a^2 - 2c sum r^2*a + c^2 sum r^2
        // (the sums over the stored entries, the last over all rows).
        double total = 0.0;
        const double weightSum = squaredWeightSum(A);
        for (std::uint64_t j = 0; j < A.p; ++j) {
            double squares = 0.0;
            for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
                const double r = A.rowWeightOf(A.rowind[t]);
                squares += A.rowWeight != nullptr ? r * r * A.values[t] * A.values[t]
                                                  : A.values[t] * A.values[t];
            }
            const double c = A.centerOf(j);
            const double s = A.scaleOf(j);
            // Clamped per column, before the sum, so that rounding in one nearly constant column
            // cannot take anything away from the total of the others.
            total +=
                std::max(0.0, squares - 2.0 * c * columnSum(A, j) + weightSum * c * c) / (s * s);
        }
        return total;
    }
    if (A.transformed()) {
        // Column j: sum r^2*(a - c)^2 / s^2, the squared row weights once.
        std::vector<double> squaredWeights(A.n, 1.0);
        for (std::uint64_t i = 0; A.rowWeight != nullptr && i < A.n; ++i) {
            squaredWeights[i] = A.rowWeight[i] * A.rowWeight[i];
        }
        double total = 0.0;
        for (std::uint64_t j = 0; j < A.p; ++j) {
            const double* column = A.dense + j * A.n;
            const double c = A.centerOf(j);
            double sum = 0.0;
            for (std::uint64_t i = 0; i < A.n; ++i) {
                const double centred = column[i] - c;
                sum += squaredWeights[i] * centred * centred;
            }
            const double s = A.scaleOf(j);
            total += sum / (s * s);
        }
        return total;
    }
    // Without a transform the layout does not matter: the entries a sparse design leaves out are
    // zeros and add nothing, so one flat pass over the stored values serves both forms.
    const double* values = A.sparse ? A.values : A.dense;
    const std::uint64_t count = A.nonZeros();
    double sum = 0.0;
    for (std::uint64_t k = 0; k < count; ++k) {
        sum += values[k] * values[k];
    }
    return sum;
}

// Uses the stored values only: no centre, scale or row weight enters, so a caller that needs the
// transformed product has to correct for them. Y is n-by-m and out is p-by-m, both column-major.
void storedTransposedTimes(const Design& A, std::uint64_t m, const double* Y, double* out)
{
    if (!A.sparse) {
        // One dgemv per column of Y (measured: as fast as one pass with three
        // columns in a loop of our own, and faster than a dgemm this thin,
        // which packs a copy of A first).
        const blas_int rows = static_cast<blas_int>(A.n);
        const blas_int cols = static_cast<blas_int>(A.p);
        const blas_int ldA = leadingDimension(A.n);
        for (std::uint64_t c = 0; c < m; ++c) {
            dgemv("T", &rows, &cols, &kOne, A.dense, &ldA, Y + c * A.n, &kUnitStride, &kZero,
                  out + c * A.p, &kUnitStride, 1);
        }
        return;
    }
    std::vector<double> sums(m);
    for (std::uint64_t j = 0; j < A.p; ++j) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            const double value = A.values[t];
            // Points at row i of Y in its first column; stepping by n reaches the same row in the
            // others. All m sums therefore come from one pass over the sparse column instead of m
            // passes.
            const double* row = Y + A.rowind[t];
            for (std::uint64_t c = 0; c < m; ++c) {
                sums[c] += value * row[c * A.n];
            }
        }
        for (std::uint64_t c = 0; c < m; ++c) {
            out[j + c * A.p] = sums[c];
        }
    }
}

// Sums a_ij^2 / s_j^2 along each row. The scale is included, but the centres and the row weights
// are not.
void storedRowSquares(const Design& A, double* out)
{
    std::fill(out, out + A.n, 0.0);
    for (std::uint64_t j = 0; j < A.p; ++j) {
        const double s = A.scaleOf(j);
        const double inverse = 1.0 / (s * s);
        if (A.sparse) {
            for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
                out[A.rowind[t]] += A.values[t] * A.values[t] * inverse;
            }
            continue;
        }
        const double* column = A.dense + j * A.n;
        for (std::uint64_t i = 0; i < A.n; ++i) {
            out[i] += column[i] * column[i] * inverse;
        }
    }
}

// Adds the Gram matrix of the transformed design to `matrix`, which keeps what it already held, so
// the caller has to initialise it. Both triangles are filled.
void sparseAddGram(const Design& A, double* matrix)
{
    // Column j of A (times the squared row weights) scattered into a dense
    // n-vector; entry (i, j) for i <= j is then one pass over column i's
    // entries, mirrored to (j, i).
    const std::uint64_t p = A.p;
    std::vector<double> scattered(A.n, 0.0);
    std::vector<double> sums(A.center != nullptr ? p : 0);
    for (std::uint64_t j = 0; j < sums.size(); ++j) {
        sums[j] = columnSum(A, j);
    }
    const double weightSum = squaredWeightSum(A);
    for (std::uint64_t j = 0; j < p; ++j) {
        stopIfInterrupted();
        const std::uint64_t begin = A.colptr[j];
        const std::uint64_t end = A.colptr[j + 1];
        // An empty column gives only zeros without a centring. With one it stands for the constant
        // -c_j, whose products with the other columns are generally not zero, so it cannot be
        // skipped.
        if (begin == end && A.center == nullptr) {
            continue;
        }
        for (std::uint64_t t = begin; t < end; ++t) {
            const double r = A.rowWeightOf(A.rowind[t]);
            // The whole squared weight goes on column j here, so the pass over column i can use
            // its plain values. The entry is assigned, not added, which relies on a row appearing
            // at most once in a column.
            scattered[A.rowind[t]] = A.rowWeight != nullptr ? r * r * A.values[t] : A.values[t];
        }
        for (std::uint64_t i = 0; i <= j; ++i) {
            double sum = 0.0;
            for (std::uint64_t t = A.colptr[i]; t < A.colptr[i + 1]; ++t) {
                sum += A.values[t] * scattered[A.rowind[t]];
            }
            // With n = 4, no row weight, a single stored entry in row 0 of each column, 2 and 3,
            // and centres 0.5 and 0.75, the sum is 6 - 1.5 - 1.5 + 1.5 = 4.5, which equals 1.5 *
            // 2.25 + 3 * 0.375.
            if (A.center != nullptr) {
                // (a_i - c_i 1)'R^2(a_j - c_j 1).
                sum += -A.center[i] * sums[j] - A.center[j] * sums[i] +
                       weightSum * A.center[i] * A.center[j];
            }
            if (A.scale != nullptr) {
                sum /= A.scale[i] * A.scale[j];
            }
            matrix[i + j * p] += sum;
            // The diagonal entry is its own mirror and would be added twice without this test.
            if (i != j) {
                matrix[j + i * p] += sum;
            }
        }
        // Clears only the rows this column touched, which restores the all-zero vector the next
        // column expects without a pass over all n rows.
        for (std::uint64_t t = begin; t < end; ++t) {
            scattered[A.rowind[t]] = 0.0;
        }
    }
}

// Adds the product to C instead of overwriting it. Y has p rows spaced ldy apart per column, and C
// has n rows spaced ldc apart.
void designTimesDense(const Design& A, std::uint64_t m, const double* Y, std::uint64_t ldy,
                      double* C, std::uint64_t ldc)
{
    if (!A.sparse) {
        // Y's columns in blocks: the block divided by the scales, one dgemm,
        // then the centring and the row weights folded into the result.
        const std::uint64_t width = std::min(m, kProductBlock);
        std::vector<double> scaled(matrixElementCount(A.p, width));
        std::vector<double> product(matrixElementCount(A.n, width));
        // With m = 150 the blocks start at 0, 64 and 128 and hold 64, 64 and 22 columns. For m = 0
        // the width is 0 as well, but the loop is never entered.
        for (std::uint64_t c0 = 0; c0 < m; c0 += width) {
            stopIfInterrupted();
            const std::uint64_t count = std::min(width, m - c0);
            std::vector<double> shift(count, 0.0);
            for (std::uint64_t c = 0; c < count; ++c) {
                const double* y = Y + (c0 + c) * ldy;
                for (std::uint64_t j = 0; j < A.p; ++j) {
                    scaled[j + c * A.p] = y[j] / A.scaleOf(j);
                    shift[c] += A.centerOf(j) * scaled[j + c * A.p];
                }
            }
            const blas_int rows = static_cast<blas_int>(A.n);
            const blas_int cols = static_cast<blas_int>(count);
            const blas_int inner = static_cast<blas_int>(A.p);
            const blas_int ldA = leadingDimension(A.n);
            const blas_int ldS = leadingDimension(A.p);
            // The zero factor on the old result makes dgemm overwrite product, so the buffer can
            // be reused from block to block without clearing.
            dgemm("N", "N", &rows, &cols, &inner, &kOne, A.dense, &ldA, scaled.data(), &ldS,
                  &kZero, product.data(), &ldA, 1, 1);
            for (std::uint64_t c = 0; c < count; ++c) {
                double* out = product.data() + c * A.n;
                subtractShift(A, shift[c], out);
                weightRows(A, out);
                double* target = C + (c0 + c) * ldc;
                // The product is corrected in its own buffer and added last, because the shift and
                // the row weights belong to A*Y and must not change what C already held.
                for (std::uint64_t i = 0; i < A.n; ++i) {
                    target[i] += out[i];
                }
            }
        }
        return;
    }
    std::vector<double> part(A.rowWeight != nullptr ? A.n : 0);
    for (std::uint64_t c = 0; c < m; ++c) {
        stopIfInterrupted();
        const double* y = Y + c * ldy;
        // Without a row weight the product adds straight into C's column.
        double* out = A.rowWeight != nullptr ? part.data() : C + c * ldc;
        std::fill(part.begin(), part.end(), 0.0);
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
        // Taking the shift straight from C's column is correct without a row weight, since a
        // subtraction leaves the old contents intact. A weighting would multiply them too, which
        // is why that case gathers its product in `part` first.
        subtractShift(A, shift, out);
        if (A.rowWeight != nullptr) {
            double* target = C + c * ldc;
            for (std::uint64_t i = 0; i < A.n; ++i) {
                target[i] += A.rowWeight[i] * part[i];
            }
        }
    }
}

// Writes rows first to first + count - 1 of the transformed design, with the count values of one
// feature next to each other. For a sparse design, cursor holds for each column how many entries
// earlier blocks have passed, so it needs p values that start at zero, the blocks have to be asked
// for in increasing row order, and the row indices have to increase within a column.
void designRowBlock(const Design& A, std::uint64_t first, std::uint64_t count, double* block,
                    std::vector<std::uint64_t>& cursor)
{
    const std::uint64_t last = first + count;
    if (!A.sparse) {
        for (std::uint64_t i = 0; i < A.p; ++i) {
            const double* column = A.dense + i * A.n;
            for (std::uint64_t c = 0; c < count; ++c) {
                block[i * count + c] = transformedValue(A, first + c, i, column[first + c]);
            }
        }
        return;
    }
    for (std::uint64_t i = 0; i < A.p; ++i) {
        const double c = A.centerOf(i);
        const double s = A.scaleOf(i);
        double* row = block + i * count;
        // A row without a stored entry still has the value -c/s under a centring, times its row
        // weight. The block is filled with that first, and the stored entries then replace it.
        std::fill(row, row + count, -c / s);
        if (A.rowWeight != nullptr && c != 0.0) {
            for (std::uint64_t k = 0; k < count; ++k) {
                row[k] *= A.rowWeight[first + k];
            }
        }
        std::uint64_t t = A.colptr[i] + cursor[i];
        const std::uint64_t end = A.colptr[i + 1];
        // Passes over entries above the block, which are there when the caller skipped some rows.
        // With entries in rows 1, 4 and 9, cursor 1 and a block of rows 4 to 7, nothing is
        // skipped, row 4 lands in row[0] and cursor becomes 2.
        while (t < end && A.rowind[t] < first) {
            ++t;
        }
        while (t < end && A.rowind[t] < last) {
            row[A.rowind[t] - first] = transformedValue(A, A.rowind[t], i, A.values[t]);
            ++t;
        }
        cursor[i] = t - A.colptr[i];
    }
}

// Column k of the result is column features[k] of A. The returned design points into store, so
// store has to live as long as the design and must not be refilled while it is in use.
Design gatherColumns(const Design& A, const std::vector<std::uint64_t>& features,
                     DesignColumns& store)
{
    const std::uint64_t n = A.n;
    const std::uint64_t size = features.size();
    if (!A.sparse) {
        // The columns as the solvers see them: a transformed design's
        // columns are formed (once per working set; the restricted solves
        // then read plain columns, coordinate descent many times over).
        store.dense.resize(matrixElementCount(n, size));
        for (std::uint64_t k = 0; k < size; ++k) {
            const std::uint64_t j = features[k];
            const double* column = A.dense + j * n;
            double* out = store.dense.data() + k * n;
            if (!A.transformed()) {
                std::copy(column, column + n, out);
                continue;
            }
            for (std::uint64_t i = 0; i < n; ++i) {
                out[i] = transformedValue(A, i, j, column[i]);
            }
        }
        // The transforms are already in the copied values, so the result is a plain design;
        // carrying them along would apply them twice.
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
    // Row weights without a centring keep the columns sparse: they are
    // formed (scaled and weighted), and the gathered design is a plain one.
    const bool formed = A.rowWeight != nullptr && A.center == nullptr;
    for (std::uint64_t k = 0; k < size; ++k) {
        const std::uint64_t j = features[k];
        std::copy(A.rowind + A.colptr[j], A.rowind + A.colptr[j + 1],
                  store.rowind.begin() + static_cast<std::ptrdiff_t>(store.colptr[k]));
        std::copy(A.values + A.colptr[j], A.values + A.colptr[j + 1],
                  store.values.begin() + static_cast<std::ptrdiff_t>(store.colptr[k]));
        for (std::uint64_t t = store.colptr[k]; formed && t < store.colptr[k + 1]; ++t) {
            // A missing entry stays zero under a scale and a row weight alone, so rewriting the
            // stored entries is enough.
            store.values[t] = transformedValue(A, store.rowind[t], j, store.values[t]);
        }
    }
    Design out =
        sparseDesign(n, size, store.colptr.data(), store.rowind.data(), store.values.data());
    if (formed) {
        return out;
    }
    keepTransforms(A, features, store, out);
    return out;
}

// Estimates the storage of the matrix itself: 16 bytes for each stored entry (value and row index)
// and 8 for each column pointer, so 1000 entries in 10 columns give 16000 + 88 = 16088. Working in
// double keeps the product n * p from overflowing an integer. Centres, scales and row weights are
// not counted.
double designBytes(const Design& A)
{
    if (!A.sparse) {
        return 8.0 * static_cast<double>(A.n) * static_cast<double>(A.p);
    }
    return 16.0 * static_cast<double>(A.nonZeros()) + 8.0 * static_cast<double>(A.p + 1);
}
