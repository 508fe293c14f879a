/*
 * Builds, factorises and solves the Newton matrix H by the route fixed at construction. The
 * constructor does the work that does not depend on the flags: A'A for the dense route, the
 * sparsity pattern of G and the slot of each penalty row for the Woodbury route. Each factorise
 * call then refills the values for the current flags and overwrites the previous factor, and
 * solveInPlace uses whatever factor is held. A solve is therefore valid only after a factorise
 * that returned true.
 */
#include "newton_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "available_memory.h"
#include "blas_lapack.h"
#include "blocked_cholesky.h"
#include "dense_products.h"
#include "host_hooks.h"

double denseNewtonStepFlops(std::uint64_t /*n*/, std::uint64_t p)
{
    const double pp = static_cast<double>(p);
    return pp * pp * pp / 3.0;
}

double woodburyNewtonStepFlops(std::uint64_t n, std::uint64_t p)
{
    const double nn = static_cast<double>(n);
    const double pp = static_cast<double>(p);
    return nn * nn * pp + nn * nn * nn / 3.0 + 10.0 * nn * pp;
}

// With n = p the Woodbury count exceeds the dense one by p^3 + 10*p^2, so it wins only for n well
// below p: n = 100, p = 1000 gives 1.13e7 against 3.33e8.
NewtonRoute chooseNewtonRoute(std::uint64_t n, std::uint64_t p)
{
    // Built without CHOLMOD (the MATLAB build) the graph part has no sparse
    // factor: the dense route then.
    int version[3] = {0, 0, 0};
    if (!sparseFactorLibraryVersion(version)) {
        return NewtonRoute::dense;
    }
    return woodburyNewtonStepFlops(n, p) < denseNewtonStepFlops(n, p) ? NewtonRoute::woodbury
                                                                       : NewtonRoute::dense;
}

namespace {

// Binary search within one row of the pattern, so the columns of each row must be sorted. An
// absent entry would yield its insertion position, not an error; callers ask only for entries the
// constructor has put in.
std::int64_t slotOf(const GraphMatrix& graph, std::uint64_t r, std::uint64_t c)
{
    const auto begin = graph.column.begin() + graph.rowStart[r];
    const auto end = graph.column.begin() + graph.rowStart[r + 1];
    const auto found = std::lower_bound(begin, end, static_cast<std::int64_t>(c));
    return static_cast<std::int64_t>(found - graph.column.begin());
}

}  // namespace

NewtonSystem::NewtonSystem(const NewtonProblem& problem, NewtonRoute route)
    : A_(problem.A), n_(problem.n), p_(problem.p), rows_(problem.rows), route_(route)
{
    const std::uint64_t p = p_;
    const std::uint64_t n = n_;
    if (route_ == NewtonRoute::dense) {
        // A'A and the matrix each step factorises.
        requireMatrixMemory(2 * p, p, "Newton system matrices");
        gram_.assign(p * p, 0.0);
        addGramMatrix(A_, n, p, gram_.data());
        matrix_.resize(p * p);
        return;
    }
    // The pattern of G: the whole diagonal and both entries of every row
    // joining two coefficients, whatever the flags (a row outside its
    // threshold stores zeros).
    const PenaltyRows& rows = *rows_;
    std::vector<std::pair<std::int64_t, std::int64_t>> entries;
    entries.reserve(p + 2 * rows.count());
    for (std::uint64_t i = 0; i < p; ++i) {
        entries.emplace_back(i, i);
    }
    for (std::uint64_t k = 0; k < rows.count(); ++k) {
        const std::int64_t i = static_cast<std::int64_t>(rows.first[k]);
        const std::int64_t j = static_cast<std::int64_t>(rows.second[k]);
        // A self-loop or a row with sign 0 touches the diagonal alone and needs no off-diagonal
        // entry.
        if (i != j && rows.sign[k] != 0.0) {
            entries.emplace_back(i, j);
            entries.emplace_back(j, i);
        }
    }
    // Sorting pairs orders them by row, then column, which is the storage order slotOf relies on.
    // Rows sharing the same two coefficients, such as the difference and sum of one edge, collapse
    // to one entry and later add into it together.
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    graph_.order = p;
    graph_.rowStart.assign(p + 1, 0);
    graph_.column.resize(entries.size());
    graph_.value.assign(entries.size(), 0.0);
    graph_.diagonal.assign(p, 0.0);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        // Counts go one place ahead so that the running sum below turns them into row starts: a
        // chain of 3 coefficients has 2, 3 and 2 entries, giving 0, 2, 5, 7.
        ++graph_.rowStart[entries[e].first + 1];
        graph_.column[e] = entries[e].second;
    }
    for (std::uint64_t i = 0; i < p; ++i) {
        graph_.rowStart[i + 1] += graph_.rowStart[i];
    }
    diagonalSlot_.resize(p);
    for (std::uint64_t i = 0; i < p; ++i) {
        diagonalSlot_[i] = slotOf(graph_, i, i);
    }
    upperSlot_.assign(rows.count(), -1);
    lowerSlot_.assign(rows.count(), -1);
    for (std::uint64_t k = 0; k < rows.count(); ++k) {
        const std::uint64_t i = rows.first[k];
        const std::uint64_t j = rows.second[k];
        if (i != j && rows.sign[k] != 0.0) {
            upperSlot_[k] = slotOf(graph_, i, j);
            lowerSlot_[k] = slotOf(graph_, j, i);
        }
    }
    requireMatrixMemory(n, p, "Woodbury factor of the Newton systems");
    correction_.resize(p);
    work_.resize(n * p);
    core_.resize(n * n);
    small_.resize(n);
}

bool NewtonSystem::factorise(const std::uint8_t* coefInside, const std::uint8_t* rowInside,
                             double sigma, double shift)
{
    return route_ == NewtonRoute::dense ? factoriseDense(coefInside, rowInside, sigma, shift)
                                        : factoriseWoodbury(coefInside, rowInside, sigma, shift);
}

bool NewtonSystem::factoriseDense(const std::uint8_t* coefInside, const std::uint8_t* rowInside,
                                  double sigma, double shift)
{
    const std::uint64_t p = p_;
    // The factorisation overwrites matrix_, so each step starts from a fresh copy and gram_ stays
    // intact.
    std::memcpy(matrix_.data(), gram_.data(), p * p * sizeof(double));
    for (std::uint64_t i = 0; i < p; ++i) {
        matrix_[i + i * p] += shift + (coefInside[i] != 0 ? sigma : 0.0);
    }
    const PenaltyRows& rows = *rows_;
    for (std::uint64_t k = 0; k < rows.count(); ++k) {
        if (rowInside[k] == 0) {
            continue;
        }
        const std::uint64_t i = rows.first[k];
        const std::uint64_t j = rows.second[k];
        const double s = rows.sign[k];
        if (i == j) {
            // The row is (1 + s)*e_i here, so its square adds 0 for s = -1, sigma for s = 0 and
            // 4*sigma for s = 1.
            matrix_[i + i * p] += sigma * (1.0 + s) * (1.0 + s);
            continue;
        }
        // Adds sigma times the outer product of e_i + s*e_j with itself: for s = -1, sigma on both
        // diagonal entries and -sigma between them.
        matrix_[i + i * p] += sigma;
        matrix_[j + j * p] += sigma * s * s;
        const std::uint64_t lo = std::min(i, j);
        const std::uint64_t hi = std::max(i, j);
        matrix_[lo + hi * p] += sigma * s;  // the upper triangle is all dpotrf reads
    }
    std::int64_t info = 0;
    blockedCholesky(matrix_.data(), p, info);
    if (info != 0) {
        return false;
    }
    // An overflowed pivot is infinite yet positive, so info alone may not reveal it.
    for (std::uint64_t i = 0; i < p; ++i) {
        if (!std::isfinite(matrix_[i + i * p])) {
            return false;
        }
    }
    return true;
}

bool NewtonSystem::factoriseWoodbury(const std::uint8_t* coefInside,
                                     const std::uint8_t* rowInside, double sigma, double shift)
{
    const std::uint64_t p = p_;
    const std::uint64_t n = n_;
    // The pattern is kept from step to step but the values are accumulated, so the previous flags'
    // contributions must be cleared first.
    std::fill(graph_.value.begin(), graph_.value.end(), 0.0);
    for (std::uint64_t i = 0; i < p; ++i) {
        // G lacks A'A, so for a coefficient outside its threshold with no active row the shift is
        // the whole diagonal entry. It must be positive, because the scaling below divides by the
        // square root of each pivot.
        graph_.value[diagonalSlot_[i]] = shift + (coefInside[i] != 0 ? sigma : 0.0);
    }
    const PenaltyRows& rows = *rows_;
    for (std::uint64_t k = 0; k < rows.count(); ++k) {
        if (rowInside[k] == 0) {
            continue;
        }
        const std::uint64_t i = rows.first[k];
        const std::uint64_t j = rows.second[k];
        const double s = rows.sign[k];
        if (i == j) {
            graph_.value[diagonalSlot_[i]] += sigma * (1.0 + s) * (1.0 + s);
            continue;
        }
        graph_.value[diagonalSlot_[i]] += sigma;
        graph_.value[diagonalSlot_[j]] += sigma * s * s;
        if (upperSlot_[k] >= 0) {
            graph_.value[upperSlot_[k]] += sigma * s;
            graph_.value[lowerSlot_[k]] += sigma * s;
        }
    }
    // The graph matrix holds its diagonal a second time; the copy is taken only after every row
    // has added its part.
    for (std::uint64_t i = 0; i < p; ++i) {
        graph_.diagonal[i] = graph_.value[diagonalSlot_[i]];
    }
    GraphAnalysisHandle analysis = analyseGraphMatrix(graph_);
    if (!analysis || !factoriseGraphMatrix(graph_, std::move(analysis), sparse_)) {
        return false;
    }
    stopIfInterrupted();
    // A G^-1 A' = (A P'L^-T D^-1/2)(D^-1/2 L^-1 P A') for P G P' = L D L':
    // the forward substitution with the n columns of A as interleaved
    // right-hand sides (row k of the work array holds column pivotRow[k] of
    // A), each row scaled by D^-1/2, leaves the n-by-p factor of the core
    // column-major in the work array.
    const std::int64_t* start = sparse_.colStart.data();
    const std::int64_t* row = sparse_.row.data();
    const double* value = sparse_.value.data();
    for (std::uint64_t k = 0; k < p; ++k) {
        std::memcpy(work_.data() + k * n,
                    A_ + static_cast<std::uint64_t>(sparse_.pivotRow[k]) * n, n * sizeof(double));
    }
    // Columns run in ascending order because row j of the work array must be final before it is
    // subtracted from the later rows. The inner loop updates all n right-hand sides over
    // contiguous memory.
    for (std::uint64_t j = 0; j < p; ++j) {
        const double* zj = work_.data() + j * n;
        for (std::int64_t e = start[j]; e < start[j + 1]; ++e) {
            const double l = value[e];
            double* zi = work_.data() + static_cast<std::uint64_t>(row[e]) * n;
            for (std::uint64_t c = 0; c < n; ++c) {
                zi[c] -= l * zj[c];
            }
        }
    }
    for (std::uint64_t j = 0; j < p; ++j) {
        const double scale = 1.0 / std::sqrt(sparse_.pivot[j]);
        double* zj = work_.data() + j * n;
        for (std::uint64_t c = 0; c < n; ++c) {
            zj[c] *= scale;
        }
    }
    // core := I + Z Z' (upper triangle), n^2 p flops.
    std::fill(core_.begin(), core_.end(), 0.0);
    for (std::uint64_t r = 0; r < n; ++r) {
        core_[r + r * n] = 1.0;
    }
    const blas_int nn = static_cast<blas_int>(n);
    const blas_int pp = static_cast<blas_int>(p);
    const blas_int ld = leadingDimension(n);
    const double one = 1.0;
    // The last factor of one keeps the identity already in core_ and adds Z Z' to it. Only the
    // upper triangle is filled, matching the "U" of the factorisation and of the later solves.
    dsyrk("U", "N", &nn, &pp, &one, work_.data(), &ld, &one, core_.data(), &ld, 1, 1);
    blas_int info = 0;
    // In exact arithmetic I + Z Z' has no eigenvalue below 1, so a failure here points to overflow
    // or non-finite values.
    dpotrf("U", &nn, core_.data(), &ld, &info, 1);
    if (info != 0) {
        return false;
    }
    for (std::uint64_t r = 0; r < n; ++r) {
        if (!std::isfinite(core_[r + r * n])) {
            return false;
        }
    }
    return true;
}

void NewtonSystem::solveInPlace(double* b)
{
    const std::uint64_t p = p_;
    const std::uint64_t n = n_;
    const blas_int pp = static_cast<blas_int>(p);
    const blas_int one64 = 1;
    blas_int info = 0;
    if (route_ == NewtonRoute::dense) {
        const blas_int ld = leadingDimension(p);
        dpotrs("U", &pp, &one64, matrix_.data(), &ld, b, &ld, &info, 1);
        return;
    }
    // h = G^-1 b; s = A h; s := core^-1 s; b := h - G^-1 (A' s).
    solveSparseFactor(sparse_, b, 1, work_.data());
    const blas_int nn = static_cast<blas_int>(n);
    const blas_int ld = leadingDimension(n);
    const double one = 1.0;
    const double zero = 0.0;
    dgemv("N", &nn, &pp, &one, A_, &ld, b, &one64, &zero, small_.data(), &one64, 1);
    dpotrs("U", &nn, &one64, core_.data(), &ld, small_.data(), &ld, &info, 1);
    dgemv("T", &nn, &pp, &one, A_, &ld, small_.data(), &one64, &zero, correction_.data(), &one64,
          1);
    solveSparseFactor(sparse_, correction_.data(), 1, work_.data());
    // For n = p = 1 with A = 2, G = 1 and b = 10: h = 10, s = 20, the core 5 turns s into 4, the
    // correction is 8 and b becomes 2, which is 10 / (4 + 1).
    for (std::uint64_t i = 0; i < p; ++i) {
        b[i] -= correction_[i];
    }
}
