/*
 * Applies M^-1 for M = A'A + G while factorising just the n-by-n capacitance C, never a p-by-p
 * matrix. Each builder prepares G^-1, adds A G^-1 A' to the identity, factorises that sum and
 * returns an object only if this succeeds; solveInPlace then turns b into G^-1 b and subtracts a
 * correction that passes through n values. For the signed family, planSignedLowRank comes first
 * and buildSignedLowRank uses the plan up. The solve objects borrow A, which must outlive them,
 * and write to mutable scratch in const calls, so two threads must not share one object.
 */
#include "low_rank_solve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "blas_lapack.h"
#include "graph_cg.h"
#include "host_hooks.h"
#include "system_factor.h"
#include "working_storage.h"

namespace {

const blas_int kUnitStride = 1;
const double kOne = 1.0;
const double kMinusOne = -1.0;
const double kZero = 0.0;

// Right-hand sides solved together in the signed set-up: one pass over S (or
// its factor) serves them all.
constexpr std::uint64_t kSetUpBlock = 16;

// Columns of A scaled and added to C by one dsyrk in the pair set-up: about
// 8 MiB of A at a time, at least 64 columns.
std::uint64_t pairChunkColumns(std::uint64_t n, std::uint64_t p)
{
    // 2^20 doubles make the 8 MiB: n = 1000 gives 1048 columns, while n = 100000 gives 10, which
    // the floor raises to 64. The inner max avoids dividing by zero at n = 0.
    const std::uint64_t byMemory = (std::uint64_t(1) << 20) / std::max<std::uint64_t>(n, 1);
    return std::min(p, std::max<std::uint64_t>(64, byMemory));
}

// C := identity (n-by-n).
void setIdentity(std::vector<double>& c, std::uint64_t n)
{
    c.assign(matrixElementCount(n, n), 0.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        c[i + i * n] = 1.0;
    }
}

// The n-by-n capacitance factorised in place (upper triangle), with the same
// checks and message as the dense route's factorisation.
bool factorizeCapacitance(std::vector<double>& c, std::uint64_t n)
{
    return factorizeSystemMatrix(c.data(), n);
}

// t := C^-1 t by two triangular solves with the upper factor. The factor must come from a
// successful factorizeCapacitance of the same n.
void solveCapacitance(const std::vector<double>& factor, std::uint64_t n, double* t)
{
    if (n == 0) {
        return;
    }
    const blas_int order = static_cast<blas_int>(n);
    const blas_int ld = leadingDimension(n);
    const blas_int oneColumn = 1;
    blas_int info = 0;
    dpotrs("U", &order, &oneColumn, factor.data(), &ld, t, &ld, &info, 1);
}

// t (n) := A*u.
void multiplyA(const double* A, std::uint64_t n, std::uint64_t p, const double* u, double* t)
{
    const blas_int rows = static_cast<blas_int>(n);
    const blas_int cols = static_cast<blas_int>(p);
    const blas_int ld = leadingDimension(n);
    // With beta zero the old contents of t are not read, so scratch left from an earlier call does
    // no harm.
    dgemv("N", &rows, &cols, &kOne, A, &ld, u, &kUnitStride, &kZero, t, &kUnitStride, 1);
}

// Low-rank solve for a diagonal G. The constructor leaves capacitance_ empty and diagonal_ zero,
// so the object can solve only once buildDiagonalLowRank has filled both.
class DiagonalLowRankSolve : public SystemSolve {
public:
    DiagonalLowRankSolve(const double* A, std::uint64_t n, std::uint64_t p)
        : A_(A), n_(n), p_(p), diagonal_(p), t_(n), s_(p)
    {
    }

    // Computes u = b/d, then u - D^-1 A' C^-1 A u. With n = p = 1, A = 2, d = 4: C = 1 + 4/4 = 2
    // and M = 8; b = 8 gives u = 2, A*u = 4, C^-1 makes it 2, A' makes it 4, and 2 - 4/4 = 1 =
    // 8/8.
    void solveInPlace(double* b) const override
    {
        const double* d = diagonal_.data();
        for (std::uint64_t i = 0; i < p_; ++i) {
            b[i] = b[i] / d[i];
        }
        // Without rows M is the diagonal alone, so b already holds the answer.
        if (n_ == 0) {
            return;
        }
        multiplyA(A_, n_, p_, b, t_.data());
        solveCapacitance(capacitance_, n_, t_.data());
        const blas_int rows = static_cast<blas_int>(n_);
        const blas_int cols = static_cast<blas_int>(p_);
        const blas_int ld = leadingDimension(n_);
        dgemv("T", &rows, &cols, &kOne, A_, &ld, t_.data(), &kUnitStride, &kZero, s_.data(),
              &kUnitStride, 1);
        for (std::uint64_t i = 0; i < p_; ++i) {
            b[i] = b[i] - s_[i] / d[i];
        }
    }

    const double* A_;
    std::uint64_t n_;
    std::uint64_t p_;
    std::vector<double> diagonal_;
    std::vector<double> capacitance_;  // upper Cholesky factor of C
    mutable std::vector<double> t_;
    mutable std::vector<double> s_;
};

// Low-rank solve for G = S. Storing Y = S^-1 A' means an iteration needs one solve with S instead
// of two. The method decides which members the builder fills: factor_ and work_, or matrix_,
// inverseDiagonal_, previous_ and cg_.
class SignedLowRankSolve : public SystemSolve {
public:
    SignedLowRankSolve(const double* A, std::uint64_t n, std::uint64_t p, GraphSolveMethod method)
        : A_(A), n_(n), p_(p), method_(method), t_(n)
    {
    }

    // b := S^-1 b for `width` interleaved columns, work holding p*width.
    void solveGraph(double* b, std::uint64_t width, double* work, CgWorkspace& cg) const
    {
        // Entry i of column c sits at b[i*width + c]. The factor path overwrites b directly,
        // whereas CG leaves its result in work, hence the copy at the end.
        if (method_ == GraphSolveMethod::sparseFactor) {
            solveSparseFactor(factor_, b, width, work);
            return;
        }
        // work holds the start (and receives the solution).
        const std::uint64_t steps = solveByCg(matrix_, inverseDiagonal_.data(), b, work, cg);
        largestSteps_ = std::max(largestSteps_, steps);
        std::copy(work, work + p_ * width, b);
    }

    void solveInPlace(double* b) const override
    {
        // u = S^-1 b in b. CG starts from the previous call's solution: the
        // ADMM right-hand side changes little from one iteration to the next.
        if (method_ == GraphSolveMethod::sparseFactor) {
            solveSparseFactor(factor_, b, 1, work_.data());
        } else {
            // previous_ is zero after the build, so the first call starts cold. Later results
            // depend slightly on the calls before them, within the tolerance of CG.
            const std::uint64_t steps =
                solveByCg(matrix_, inverseDiagonal_.data(), b, previous_.data(), cg_);
            largestSteps_ = std::max(largestSteps_, steps);
            std::copy(previous_.begin(), previous_.end(), b);
        }
        if (n_ == 0) {
            return;
        }
        // b := u - Y*C^-1*(A*u), Y = S^-1 A'.
        multiplyA(A_, n_, p_, b, t_.data());
        solveCapacitance(capacitance_, n_, t_.data());
        const blas_int rows = static_cast<blas_int>(p_);
        const blas_int cols = static_cast<blas_int>(n_);
        const blas_int ld = leadingDimension(p_);
        // b still holds u, so alpha = -1 and beta = 1 subtract the correction in place.
        dgemv("N", &rows, &cols, &kMinusOne, y_.data(), &ld, t_.data(), &kUnitStride, &kOne, b,
              &kUnitStride, 1);
    }

    const double* A_;
    std::uint64_t n_;
    std::uint64_t p_;
    GraphSolveMethod method_;
    SparseFactor factor_;                  // sparse-factor method
    GraphMatrix matrix_;                   // CG method
    std::vector<double> inverseDiagonal_;  // CG method: 1/S_ii
    std::vector<double> y_;                // p-by-n, S^-1 A'
    std::vector<double> capacitance_;      // upper Cholesky factor of C
    mutable std::vector<double> t_;
    mutable std::vector<double> work_;      // sparse factor: p values
    mutable std::vector<double> previous_;  // CG: the last solution, p values
    mutable CgWorkspace cg_;                // CG: one column
    // Covers the block solves of the set-up as well as the iterations.
    mutable std::uint64_t largestSteps_ = 0;
};

}  // namespace

std::unique_ptr<SystemSolve> buildDiagonalLowRank(const double* A, std::uint64_t n,
                                                  std::uint64_t p, const double* diagonal)
{
    auto solve = std::make_unique<DiagonalLowRankSolve>(A, n, p);
    bool usable = true;
    for (std::uint64_t i = 0; i < p; ++i) {
        solve->diagonal_[i] = diagonal[i];
        // The square roots and divisions by these entries need them positive and finite; one bad
        // entry rejects the whole diagonal.
        usable = usable && std::isfinite(diagonal[i]) && diagonal[i] > 0.0;
    }
    if (!usable) {
        hostPrint(kCholeskyFailureMessage);
        return nullptr;
    }

    // C = I + sum over chunks of (A_chunk D^-1/2)(A_chunk D^-1/2)'.
    setIdentity(solve->capacitance_, n);
    if (n > 0 && p > 0) {
        const std::uint64_t chunk = pairChunkColumns(n, p);
        std::vector<double> scaled(matrixElementCount(n, chunk));
        const blas_int order = static_cast<blas_int>(n);
        const blas_int ld = leadingDimension(n);
        // With n = 1000 and p = 2500 the chunks hold 1048, 1048 and 404 columns; the last one uses
        // just the front of scaled.
        for (std::uint64_t first = 0; first < p; first += chunk) {
            const std::uint64_t count = std::min(chunk, p - first);
            for (std::uint64_t c = 0; c < count; ++c) {
                // Splitting D^-1 evenly over both factors makes the product symmetric, so dsyrk
                // can compute one triangle instead of a full dgemm.
                const double scale = 1.0 / std::sqrt(diagonal[first + c]);
                const double* from = A + (first + c) * n;
                double* to = scaled.data() + c * n;
                for (std::uint64_t r = 0; r < n; ++r) {
                    to[r] = from[r] * scale;
                }
            }
            const blas_int k = static_cast<blas_int>(count);
            dsyrk("U", "N", &order, &k, &kOne, scaled.data(), &ld, &kOne,
                  solve->capacitance_.data(), &ld, 1, 1);
        }
    }
    // Nothing is printed here because the factorisation reports its own failure; a second message
    // would break the promise of printing once.
    if (!factorizeCapacitance(solve->capacitance_, n)) {
        return nullptr;
    }
    return solve;
}

void planSignedLowRank(std::uint64_t n, std::uint64_t p, EdgeList edges, std::uint64_t nEdges,
                       const double* w, const std::int64_t* edgeSign, double rho,
                       SignedLowRankPlan& plan)
{
    assembleGraphMatrix(p, edges, nEdges, w, edgeSign, rho, plan.matrix);
    plan.usable = rho > 0.0 && graphMatrixUsable(plan.matrix);
    RouteCostInputs inputs;
    inputs.n = n;
    inputs.p = p;
    // estimateRouteCosts takes zero entries to mean the pair-split family, so an empty S is
    // counted as one entry to get the signed costs.
    inputs.graphEntries = static_cast<double>(std::max<std::size_t>(plan.matrix.value.size(), 1));
    // When S is unusable, factorEntries stays negative and the factor route costs infinity, but
    // the CG cost is still finite. Check plan.usable before trusting the costs.
    if (plan.usable) {
        plan.analysis = analyseGraphMatrix(plan.matrix);
        if (plan.analysis) {
            inputs.factorEntries = analysedFactorEntries(*plan.analysis);
            inputs.factorFlops = analysedFactorFlops(*plan.analysis);
        }
    }
    plan.costs = estimateRouteCosts(inputs);
}

namespace {
// Atomic because one thread may set it while another chooses. A change affects later choices, not
// solves already built.
std::atomic<GraphSolveChoice> processGraphSolveChoice{GraphSolveChoice::byCost};
}  // namespace

void setGraphSolveChoice(GraphSolveChoice choice)
{
    processGraphSolveChoice.store(choice);
}

GraphSolveMethod chooseGraphMethod(const SignedLowRankPlan& plan)
{
    switch (processGraphSolveChoice.load()) {
    case GraphSolveChoice::sparseFactor:
        // Returned even when the plan has no analysis; buildSignedLowRank then falls back to CG.
        return GraphSolveMethod::sparseFactor;
    case GraphSolveChoice::conjugateGradient:
        return GraphSolveMethod::conjugateGradient;
    case GraphSolveChoice::byCost:
        break;
    }
    if (plan.analysis && plan.costs.lowRankFactor <= plan.costs.lowRankCg) {
        return GraphSolveMethod::sparseFactor;
    }
    return GraphSolveMethod::conjugateGradient;
}

std::unique_ptr<SystemSolve> buildSignedLowRank(const double* A, std::uint64_t n,
                                                std::uint64_t p, SignedLowRankPlan& plan,
                                                GraphSolveMethod method)
{
    if (!plan.usable) {
        hostPrint(kCholeskyFailureMessage);
        return nullptr;
    }
    // Changed before the object is constructed, so that method_ records the method really used.
    if (method == GraphSolveMethod::sparseFactor && !plan.analysis) {
        method = GraphSolveMethod::conjugateGradient;
    }
    auto solve = std::make_unique<SignedLowRankSolve>(A, n, p, method);
    // n = 40 gives blocks of 16, 16 and 8 rows; n = 0 still gives a width of 1, though the block
    // loop does not run.
    const std::uint64_t width = std::max<std::uint64_t>(1, std::min(kSetUpBlock, n));
    CgWorkspace blockCg;
    if (method == GraphSolveMethod::sparseFactor) {
        if (!factoriseGraphMatrix(plan.matrix, std::move(plan.analysis), solve->factor_)) {
            hostPrint(kCholeskyFailureMessage);
            return nullptr;
        }
        // The factor now stands in for S, so S is released before the large Y is allocated. Either
        // branch empties the plan, and another build needs a new one.
        plan.matrix = GraphMatrix();
        solve->work_.assign(p, 0.0);
    } else {
        plan.analysis.reset();
        solve->matrix_ = std::move(plan.matrix);
        solve->inverseDiagonal_.resize(p);
        for (std::uint64_t i = 0; i < p; ++i) {
            // A usable plan has rho > 0, and D'D adds nothing negative to the diagonal, so S_ii is
            // at least rho and the division is defined.
            solve->inverseDiagonal_[i] = 1.0 / solve->matrix_.diagonal[i];
        }
        solve->previous_.assign(p, 0.0);
        prepareCgWorkspace(solve->cg_, p, 1);
        prepareCgWorkspace(blockCg, p, width);
    }

    // Y = S^-1 A', `width` rows of A at a time.
    solve->y_.assign(matrixElementCount(p, n), 0.0);
    std::vector<double> block(matrixElementCount(p, width));
    std::vector<double> work(matrixElementCount(p, width));
    for (std::uint64_t first = 0; first < n; first += width) {
        const std::uint64_t count = std::min(width, n - first);
        // The interleaving stride is count, so a narrower last block needs a workspace of its own
        // width.
        if (count != blockCg.width && method == GraphSolveMethod::conjugateGradient) {
            prepareCgWorkspace(blockCg, p, count);
        }
        // Row first + c of A becomes column c of the block, with the values for one i side by
        // side: for count = 2, i = 3, c = 1 the index is 7.
        for (std::uint64_t i = 0; i < p; ++i) {
            for (std::uint64_t c = 0; c < count; ++c) {
                block[i * count + c] = A[(first + c) + i * n];
            }
        }
        // CG reads work as its starting point, and the previous block's solutions belong to other
        // rows of A.
        std::fill(work.begin(), work.end(), 0.0);
        solve->solveGraph(block.data(), count, work.data(), blockCg);
        for (std::uint64_t c = 0; c < count; ++c) {
            double* column = solve->y_.data() + (first + c) * p;
            for (std::uint64_t i = 0; i < p; ++i) {
                column[i] = block[i * count + c];
            }
        }
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do, before C is
    // allocated.
    std::vector<double>().swap(block);
    std::vector<double>().swap(work);
    blockCg = CgWorkspace();

    // C = I + A*Y.
    setIdentity(solve->capacitance_, n);
    if (n > 0 && p > 0) {
        const blas_int order = static_cast<blas_int>(n);
        const blas_int inner = static_cast<blas_int>(p);
        const blas_int ldA = leadingDimension(n);
        const blas_int ldY = leadingDimension(p);
        dgemm("N", "N", &order, &order, &inner, &kOne, A, &ldA, solve->y_.data(), &ldY, &kOne,
              solve->capacitance_.data(), &ldA, 1, 1);
    }
    if (!factorizeCapacitance(solve->capacitance_, n)) {
        return nullptr;
    }
    return solve;
}

bool describeSignedLowRank(const SystemSolve& solve, GraphSolveMethod& method,
                           std::uint64_t& largestCgSteps)
{
    // The pointer form of dynamic_cast yields null for another kind of solve instead of throwing;
    // the outputs are then left untouched.
    const auto* signedSolve = dynamic_cast<const SignedLowRankSolve*>(&solve);
    if (signedSolve == nullptr) {
        return false;
    }
    method = signedSolve->method_;
    largestCgSteps = signedSolve->largestSteps_;
    return true;
}
