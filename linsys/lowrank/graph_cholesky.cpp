/*
 * Factors the graph matrix as L*D*L' under a fill-reducing ordering and solves with the result.
 * The analysis comes first and yields the size and cost of the factor, which a caller can read
 * before it pays for the numeric step. That step takes over the handle and copies the numbers into
 * a plain record, so CHOLMOD's storage goes with the handle and the solves read the record alone.
 * Without CHOLMOD the analysis gives null and the factorisation false, while the solve code is the
 * same.
 */
#include "graph_cholesky.h"

#include <algorithm>
#include <cmath>
#include <new>

#if !defined(EDGEDIFF_NO_CHOLMOD)
#include <suitesparse/cholmod.h>

struct GraphAnalysis {
    cholmod_common common;
    cholmod_factor* symbolic = nullptr;
    double factorEntries = 0.0;
    double factorFlops = 0.0;
};

// The factor is freed first because that call needs the common, which cholmod_l_finish then
// closes. The symbolic pointer is still null after a failed analysis and is skipped.
void GraphAnalysisDeleter::operator()(GraphAnalysis* analysis) const
{
    if (analysis->symbolic != nullptr) {
        cholmod_l_free_factor(&analysis->symbolic, &analysis->common);
    }
    cholmod_l_finish(&analysis->common);
    delete analysis;
}

namespace {

// A CHOLMOD view of the graph matrix (no copy): being symmetric, its rows
// are its columns; stype 1 tells CHOLMOD to read the upper triangle only.
cholmod_sparse viewOf(const GraphMatrix& matrix)
{
    cholmod_sparse view{};
    view.nrow = matrix.order;
    view.ncol = matrix.order;
    view.nzmax = matrix.column.size();
    // The casts are there because CHOLMOD's fields are not const. The view owns none of these
    // arrays, so the matrix must outlive it and the view must not be freed through CHOLMOD.
    view.p = const_cast<std::int64_t*>(matrix.rowStart.data());
    view.i = const_cast<std::int64_t*>(matrix.column.data());
    view.nz = nullptr;
    view.x = const_cast<double*>(matrix.value.data());
    view.z = nullptr;
    view.stype = 1;
    view.itype = CHOLMOD_LONG;
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    // These two are promises to CHOLMOD: row indices ascend within each column, and column j ends
    // where column j + 1 starts, which is why nz can be null.
    view.sorted = 1;
    view.packed = 1;
    return view;
}

// Turns the two size failures into an exception and leaves other statuses to the caller. The
// handle owns the analysis by then, so unwinding releases it.
void throwIfOutOfMemory(const cholmod_common& common)
{
    if (common.status == CHOLMOD_OUT_OF_MEMORY || common.status == CHOLMOD_TOO_LARGE) {
        throw std::bad_alloc();
    }
}

}  // namespace

GraphAnalysisHandle analyseGraphMatrix(const GraphMatrix& matrix)
{
    GraphAnalysisHandle analysis(new GraphAnalysis);
    cholmod_common& common = analysis->common;
    cholmod_l_start(&common);
    common.print = 0;               // nothing on the console
    common.error_handler = nullptr;
    common.supernodal = CHOLMOD_SIMPLICIAL;  // the path that calls no BLAS
    common.final_ll = 0;                     // keep L*D*L'
    common.nmethods = 1;                     // AMD only: no METIS, no trials
    common.method[0].ordering = CHOLMOD_AMD;
    common.postorder = 1;

    cholmod_sparse view = viewOf(matrix);
    analysis->symbolic = cholmod_l_analyze(&view, &common);
    throwIfOutOfMemory(common);
    // CHOLMOD's errors are negative and its warnings positive, so a warning passes here; the
    // numeric step accepts CHOLMOD_OK alone.
    if (analysis->symbolic == nullptr || common.status < CHOLMOD_OK) {
        return nullptr;
    }
    analysis->factorEntries = common.lnz;
    analysis->factorFlops = common.fl;
    return analysis;
}

double analysedFactorEntries(const GraphAnalysis& analysis)
{
    return analysis.factorEntries;
}

double analysedFactorFlops(const GraphAnalysis& analysis)
{
    return analysis.factorFlops;
}

bool factoriseGraphMatrix(const GraphMatrix& matrix, GraphAnalysisHandle analysis,
                          SparseFactor& factor)
{
    cholmod_common& common = analysis->common;
    cholmod_factor* L = analysis->symbolic;
    cholmod_sparse view = viewOf(matrix);
    // Works in place: the symbolic factor L becomes the numeric one, so its arrays are read only
    // after this call.
    const int done = cholmod_l_factorize(&view, L, &common);
    throwIfOutOfMemory(common);
    // minor equals n when no column failed. The other tests secure the layout that the copy relies
    // on: simplicial, L*D*L' and real.
    if (!done || common.status != CHOLMOD_OK || L->minor < L->n || L->is_super ||
        L->is_ll || L->xtype != CHOLMOD_REAL) {
        return false;
    }

    const std::uint64_t p = L->n;
    const auto* start = static_cast<const std::int64_t*>(L->p);
    const auto* count = static_cast<const std::int64_t*>(L->nz);
    const auto* rows = static_cast<const std::int64_t*>(L->i);
    const auto* values = static_cast<const double*>(L->x);
    const auto* perm = static_cast<const std::int64_t*>(L->Perm);

    // count[j] includes the diagonal, hence the - 1. CHOLMOD may leave gaps between columns, so
    // the end of a column comes from count and not from start[j + 1]; the copy closes the gaps.
    std::uint64_t strictlyLower = 0;
    for (std::uint64_t j = 0; j < p; ++j) {
        strictlyLower += static_cast<std::uint64_t>(count[j] - 1);
    }
    factor.order = p;
    factor.pivotRow.assign(perm, perm + p);
    factor.colStart.assign(p + 1, 0);
    factor.row.assign(strictlyLower, 0);
    factor.value.assign(strictlyLower, 0.0);
    factor.pivot.assign(p, 0.0);
    std::int64_t next = 0;
    bool usable = true;
    for (std::uint64_t j = 0; j < p; ++j) {
        // The diagonal (D) comes first in each column of a simplicial factor.
        const std::int64_t first = start[j];
        factor.pivot[j] = values[first];
        // An L*D*L' factorisation can pass a negative pivot without failing, so positive
        // definiteness is settled here. The matrix with rows (1, 2) and (2, 1) has D = (1, -3) and
        // gives false.
        usable = usable && rows[first] == static_cast<std::int64_t>(j) &&
                 std::isfinite(values[first]) && values[first] > 0.0;
        for (std::int64_t m = first + 1; m < first + count[j]; ++m) {
            factor.row[next] = rows[m];
            factor.value[next] = values[m];
            usable = usable && std::isfinite(values[m]);
            ++next;
        }
        // Columns of 3, 2 and 1 entries, diagonals included, give the offsets 0, 2, 3, 3.
        factor.colStart[j + 1] = next;
    }
    return usable;
}

bool sparseFactorLibraryVersion(int version[3])
{
    cholmod_l_version(version);
    return true;
}

#else

// Built without CHOLMOD (the MATLAB build: MATLAB's process holds its own
// CHOLMOD under the same names). There is no analysis, so the signed
// family's low-rank route takes conjugate gradients.
struct GraphAnalysis {
};

void GraphAnalysisDeleter::operator()(GraphAnalysis* analysis) const
{
    delete analysis;
}

// Without a handle there is nothing to count or factorise, so the functions below have fixed
// answers.
GraphAnalysisHandle analyseGraphMatrix(const GraphMatrix&)
{
    return nullptr;
}

double analysedFactorEntries(const GraphAnalysis&)
{
    return 0.0;
}

double analysedFactorFlops(const GraphAnalysis&)
{
    return 0.0;
}

bool factoriseGraphMatrix(const GraphMatrix&, GraphAnalysisHandle, SparseFactor&)
{
    return false;
}

bool sparseFactorLibraryVersion(int*)
{
    return false;
}

#endif

namespace {

// One right-hand side: the arithmetic of one column of the block solve.
void solveOne(const SparseFactor& factor, double* b, double* z)
{
    const std::uint64_t p = factor.order;
    const std::int64_t* start = factor.colStart.data();
    const std::int64_t* row = factor.row.data();
    const double* value = factor.value.data();
    const std::int64_t* pivotRow = factor.pivotRow.data();
    // Gathers b in pivot order. The last loop scatters with the same index, which undoes the
    // permutation.
    for (std::uint64_t k = 0; k < p; ++k) {
        z[k] = b[pivotRow[k]];
    }
    // L's unit diagonal is not stored, so z[j] is final when column j is reached. Take D = (4, 2),
    // a single entry 0.5 in L, no permutation and b = (4, 4): this loop gives (4, 2), the division
    // (1, 1) and the backward loop (0.5, 1).
    for (std::uint64_t j = 0; j < p; ++j) {
        const double zj = z[j];
        for (std::int64_t m = start[j]; m < start[j + 1]; ++m) {
            z[row[m]] -= value[m] * zj;
        }
    }
    for (std::uint64_t j = 0; j < p; ++j) {
        z[j] /= factor.pivot[j];
    }
    // Column j of L is row j of L', so z[j] gathers from later entries, which are final because
    // the loop runs backwards. The test precedes the decrement, so j = 0 is handled and p = 0
    // skips the loop.
    for (std::uint64_t j = p; j-- > 0;) {
        double zj = z[j];
        for (std::int64_t m = start[j]; m < start[j + 1]; ++m) {
            zj -= value[m] * z[row[m]];
        }
        z[j] = zj;
    }
    for (std::uint64_t k = 0; k < p; ++k) {
        b[pivotRow[k]] = z[k];
    }
}

}  // namespace

void solveSparseFactor(const SparseFactor& factor, double* b, std::uint64_t width, double* work)
{
    if (width == 1) {
        solveOne(factor, b, work);
        return;
    }
    const std::uint64_t p = factor.order;
    const std::int64_t* start = factor.colStart.data();
    const std::int64_t* row = factor.row.data();
    const double* value = factor.value.data();

    // One row of the block is width consecutive values, so whole rows are moved. work must not
    // overlap b.
    for (std::uint64_t k = 0; k < p; ++k) {
        const double* from = b + static_cast<std::uint64_t>(factor.pivotRow[k]) * width;
        std::copy(from, from + width, work + k * width);
    }
    // L z = P b, column by column.
    for (std::uint64_t j = 0; j < p; ++j) {
        const double* zj = work + j * width;
        for (std::int64_t m = start[j]; m < start[j + 1]; ++m) {
            const double l = value[m];
            // The stored rows of column j lie below j, so zi and zj are different rows of work.
            double* zi = work + static_cast<std::uint64_t>(row[m]) * width;
            for (std::uint64_t c = 0; c < width; ++c) {
                zi[c] -= l * zj[c];
            }
        }
    }
    for (std::uint64_t j = 0; j < p; ++j) {
        const double d = factor.pivot[j];
        double* zj = work + j * width;
        for (std::uint64_t c = 0; c < width; ++c) {
            zj[c] /= d;
        }
    }
    // L' y = z, from the last column back.
    for (std::uint64_t j = p; j-- > 0;) {
        double* zj = work + j * width;
        for (std::int64_t m = start[j]; m < start[j + 1]; ++m) {
            const double l = value[m];
            const double* zi = work + static_cast<std::uint64_t>(row[m]) * width;
            for (std::uint64_t c = 0; c < width; ++c) {
                zj[c] -= l * zi[c];
            }
        }
    }
    // b has not been written since the gather, and this loop replaces all of it, since pivotRow is
    // a permutation.
    for (std::uint64_t k = 0; k < p; ++k) {
        const double* from = work + k * width;
        std::copy(from, from + width, b + static_cast<std::uint64_t>(factor.pivotRow[k]) * width);
    }
}
