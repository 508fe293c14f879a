#include "low_rank_solve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "available_memory.h"
#include "blas_lapack.h"
#include "design_products.h"
#include "graph_cg.h"
#include "host_hooks.h"
#include "polled_products.h"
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

// c := the identity (n-by-n) that the capacitance I + A G^-1 A' starts
// from, or zeros for the spectral form's K = A G0^-1 A'.
void setCapacitanceStart(std::vector<double>& c, std::uint64_t n, bool spectral)
{
    polledZeros(c, matrixElementCount(n, n));
    for (std::uint64_t i = 0; !spectral && i < n; ++i) {
        c[i + i * n] = 1.0;
    }
}

// Factorises C = R'R in place (upper triangle), with the dense route's
// checks and message, then turns the p-by-n z into z R^-1. With
// Z = G^-1 A' R^-1, M^-1 = G^-1 - Z Z', so an iteration reads Z alone, not A.
bool finishLowRank(std::vector<double>& c, std::uint64_t n, std::vector<double>& z,
                   std::uint64_t p)
{
    if (!factorizeSystemMatrix(c.data(), n)) {
        return false;
    }
    if (n > 0 && p > 0) {
        polledSolveRightUpper(p, n, c.data(), n, z.data(), p);
    }
    return true;
}

// The spectral form for an adaptive rho: c holds K = A G0^-1 A' (n-by-n,
// upper triangle), z holds G0^-1 A'. K = Q diag(sigma) Q' by dsyevd, and z
// becomes W = G0^-1 A' Q, row block by row block (one block of scratch, not
// a second p-by-n array). Then for M(rho) = A'A + rho*G0,
//   M(rho)^-1 = (G0^-1 - W (rho*I + diag(sigma))^-1 W') / rho,
// so a new rho costs nothing but its n divisors. False, after the failure
// message, when the decomposition fails or is not finite.
bool finishSpectral(std::vector<double>& c, std::uint64_t n, std::vector<double>& z,
                    std::uint64_t p, std::vector<double>& sigma)
{
    sigma.assign(n, 0.0);
    if (n == 0) {
        return true;
    }
    const blas_int order = static_cast<blas_int>(n);
    const blas_int ldC = leadingDimension(n);
    blas_int info = 0;
    double workSize = 0.0;
    blas_int iworkSize = 0;
    const blas_int query = -1;
    dsyevd("V", "U", &order, c.data(), &ldC, sigma.data(), &workSize, &query, &iworkSize, &query,
           &info, 1, 1);
    std::vector<double> work(static_cast<std::size_t>(std::max(1.0, workSize)));
    std::vector<blas_int> iwork(static_cast<std::size_t>(std::max<blas_int>(1, iworkSize)));
    const blas_int lwork = static_cast<blas_int>(work.size());
    const blas_int liwork = static_cast<blas_int>(iwork.size());
    dsyevd("V", "U", &order, c.data(), &ldC, sigma.data(), work.data(), &lwork, iwork.data(),
           &liwork, &info, 1, 1);
    bool usable = info == 0;
    for (std::uint64_t i = 0; usable && i < n; ++i) {
        usable = std::isfinite(sigma[i]);
        // K is positive semi-definite: a rounding below zero is zero.
        sigma[i] = std::max(0.0, sigma[i]);
    }
    if (!usable) {
        hostPrint(kCholeskyFailureMessage);
        return false;
    }
    if (p == 0) {
        return true;
    }
    constexpr std::uint64_t kRowBlock = 2048;
    std::vector<double> block(matrixElementCount(std::min(p, kRowBlock), n));
    const blas_int ldZ = leadingDimension(p);
    for (std::uint64_t first = 0; first < p; first += kRowBlock) {
        stopIfInterrupted();
        const std::uint64_t rows = std::min(kRowBlock, p - first);
        const blas_int m = static_cast<blas_int>(rows);
        const blas_int ldBlock = leadingDimension(rows);
        dgemm("N", "N", &m, &order, &order, &kOne, z.data() + first, &ldZ, c.data(), &ldC, &kZero,
              block.data(), &ldBlock, 1, 1);
        for (std::uint64_t col = 0; col < n; ++col) {
            std::copy(block.data() + col * rows, block.data() + (col + 1) * rows,
                      z.data() + first + col * p);
        }
    }
    return true;
}

// What a low-rank solve holds for an adaptive rho: the eigenvalues of K and
// the current rho. Off for the fixed-rho form.
struct SpectralPart {
    bool on = false;
    std::vector<double> sigma;
    double rho = 0.0;

    // t := (rho*I + diag(sigma))^-1 t.
    void scale(double* t) const
    {
        for (std::size_t i = 0; i < sigma.size(); ++i) {
            t[i] = t[i] / (rho + sigma[i]);
        }
    }

    // b := b / rho.
    void finish(double* b, std::uint64_t p) const
    {
        for (std::uint64_t i = 0; i < p; ++i) {
            b[i] = b[i] / rho;
        }
    }

    bool change(double newRho)
    {
        if (!on || !(newRho > 0.0) || !std::isfinite(newRho)) {
            return false;
        }
        rho = newRho;
        return true;
    }
};

// What the signed low-rank solve holds for an adaptive rho: K = A S0^-1 A'
// (n-by-n) and the Cholesky factor of rho*I + K at the current rho. With
// Y = S0^-1 A' kept as it is,
//   M(rho)^-1 = (S0^-1 - Y (rho*I + K)^-1 Y') / rho,
// so a new rho costs one factorisation of the n-by-n core (n^3/3 flops) and
// a solve two triangular solves with it (2n^2), instead of the set-up's
// eigendecomposition of K (about 9n^3) and its product Y Q (2pn^2), which
// cost more than the core's factorisations at all the rhos a solve visits
// (at most kCheapRhoChanges). Off for the fixed-rho form.
struct CorePart {
    bool on = false;
    std::uint64_t n = 0;
    // One n-by-n array, as the dense refactorising route keeps A'A: K's
    // strict upper triangle mirrored in the strict lower one (and its
    // diagonal apart), the factor R'R = rho*I + K in the upper triangle.
    std::vector<double> matrix;
    std::vector<double> diagonal;
    double rho = 0.0;

    // Takes K (n-by-n, its upper triangle read) into the lower triangle.
    void keep(std::vector<double>&& k)
    {
        matrix = std::move(k);
        diagonal.resize(n);
        for (std::uint64_t j = 0; j < n; ++j) {
            diagonal[j] = matrix[j + j * n];
            for (std::uint64_t i = 0; i < j; ++i) {
                matrix[j + i * n] = matrix[i + j * n];
            }
        }
    }

    // The upper triangle := the Cholesky factor of newRho*I + K; false where
    // it fails or is not finite, and then the factor at the previous rho is
    // made again (rho unchanged).
    bool factorise(double newRho)
    {
        if (!(newRho > 0.0) || !std::isfinite(newRho)) {
            return false;
        }
        for (std::uint64_t j = 0; j < n; ++j) {
            for (std::uint64_t i = 0; i < j; ++i) {
                matrix[i + j * n] = matrix[j + i * n];
            }
            matrix[j + j * n] = diagonal[j] + newRho;
        }
        const blas_int order = static_cast<blas_int>(n);
        const blas_int ld = leadingDimension(n);
        blas_int info = 0;
        if (n > 0) {
            dpotrf("U", &order, matrix.data(), &ld, &info, 1);
        }
        bool usable = info == 0;
        for (std::uint64_t i = 0; usable && i < n; ++i) {
            usable = std::isfinite(matrix[i + i * n]);
        }
        if (!usable) {
            if (rho > 0.0 && rho != newRho) {
                factorise(rho);
            }
            return false;
        }
        rho = newRho;
        return true;
    }

    // t := (rho*I + K)^-1 t.
    void solve(double* t) const
    {
        const blas_int order = static_cast<blas_int>(n);
        const blas_int ld = leadingDimension(n);
        const blas_int oneColumn = 1;
        blas_int info = 0;
        dpotrs("U", &order, &oneColumn, matrix.data(), &ld, t, &ld, &info, 1);
    }

    // b := b / rho.
    void finish(double* b, std::uint64_t p) const
    {
        for (std::uint64_t i = 0; i < p; ++i) {
            b[i] = b[i] / rho;
        }
    }
};

// t (n values) := Z' b.
void multiplyZTransposed(const std::vector<double>& z, std::uint64_t p, std::uint64_t n,
                         const double* b, double* t)
{
    const blas_int rows = static_cast<blas_int>(p);
    const blas_int cols = static_cast<blas_int>(n);
    const blas_int ld = leadingDimension(p);
    dgemv("T", &rows, &cols, &kOne, z.data(), &ld, b, &kUnitStride, &kZero, t, &kUnitStride, 1);
}

// b := b - Z t.
void subtractZ(const std::vector<double>& z, std::uint64_t p, std::uint64_t n, const double* t,
               double* b)
{
    const blas_int rows = static_cast<blas_int>(p);
    const blas_int cols = static_cast<blas_int>(n);
    const blas_int ld = leadingDimension(p);
    dgemv("N", &rows, &cols, &kMinusOne, z.data(), &ld, t, &kUnitStride, &kOne, b, &kUnitStride,
          1);
}

class DiagonalLowRankSolve : public SystemSolve {
public:
    DiagonalLowRankSolve(std::uint64_t n, std::uint64_t p) : n_(n), p_(p), diagonal_(p), t_(n) {}

    void solveInPlace(double* b) const override
    {
        if (n_ > 0) {
            multiplyZTransposed(z_, p_, n_, b, t_.data());
            if (spectral_.on) {
                spectral_.scale(t_.data());
            }
        }
        const double* d = diagonal_.data();
        for (std::uint64_t i = 0; i < p_; ++i) {
            b[i] = b[i] / d[i];
        }
        if (n_ > 0) {
            subtractZ(z_, p_, n_, t_.data(), b);
        }
        if (spectral_.on) {
            spectral_.finish(b, p_);
        }
    }

    bool adjustsRho() const override { return spectral_.on; }
    bool changeRhoIsCheap() const override { return spectral_.on; }
    double rho() const override { return spectral_.rho; }
    bool changeRho(double rho) override { return spectral_.change(rho); }

    std::uint64_t n_;
    std::uint64_t p_;
    SpectralPart spectral_;
    std::vector<double> diagonal_;
    std::vector<double> z_;  // p-by-n, diag^-1 A' R^-1
    mutable std::vector<double> t_;
};

class SignedLowRankSolve : public SystemSolve {
public:
    SignedLowRankSolve(std::uint64_t n, std::uint64_t p, GraphSolveMethod method)
        : n_(n), p_(p), method_(method), t_(n)
    {
    }

    // b := S^-1 b for `width` interleaved columns; work holds p*width values
    // (for CG, the start on entry).
    void solveGraph(double* b, std::uint64_t width, double* work, CgWorkspace& cg) const
    {
        if (method_ == GraphSolveMethod::sparseFactor) {
            solveSparseFactor(factor_, b, width, work);
            return;
        }
        const std::uint64_t steps = solveByCg(matrix_, inverseDiagonal_.data(), b, work, cg);
        largestSteps_ = std::max(largestSteps_, steps);
        std::copy(work, work + p_ * width, b);
    }

    void solveInPlace(double* b) const override
    {
        if (n_ > 0) {
            multiplyZTransposed(z_, p_, n_, b, t_.data());
            if (core_.on) {
                core_.solve(t_.data());
            }
        }
        // b := S^-1 b. CG starts from the previous call's solution: the ADMM
        // right-hand side changes little from one iteration to the next.
        if (method_ == GraphSolveMethod::sparseFactor) {
            solveSparseFactor(factor_, b, 1, work_.data());
        } else {
            const std::uint64_t steps =
                solveByCg(matrix_, inverseDiagonal_.data(), b, previous_.data(), cg_);
            largestSteps_ = std::max(largestSteps_, steps);
            totalSteps_ += steps;
            ++solves_;
            std::copy(previous_.begin(), previous_.end(), b);
        }
        if (n_ > 0) {
            subtractZ(z_, p_, n_, t_.data(), b);
        }
        if (core_.on) {
            core_.finish(b, p_);
        }
    }

    bool adjustsRho() const override { return core_.on; }
    bool changeRhoIsCheap() const override { return core_.on; }
    double rho() const override { return core_.rho; }
    bool changeRho(double rho) override { return core_.on && core_.factorise(rho); }

    std::uint64_t n_;
    std::uint64_t p_;
    GraphSolveMethod method_;
    CorePart core_;
    SparseFactor factor_;                  // sparse-factor method
    GraphMatrix matrix_;                   // CG method
    std::vector<double> inverseDiagonal_;  // CG method: 1/S_ii
    std::vector<double> z_;                // p-by-n, S^-1 A' R^-1 (adaptive rho: S0^-1 A')
    mutable std::vector<double> t_;
    mutable std::vector<double> work_;      // sparse factor: p values
    mutable std::vector<double> previous_;  // CG: the last solution, p values
    mutable CgWorkspace cg_;                // CG: one column
    mutable std::uint64_t largestSteps_ = 0;
    mutable std::uint64_t totalSteps_ = 0;  // over the solves with M
    mutable std::uint64_t solves_ = 0;
};

}  // namespace

std::unique_ptr<SystemSolve> buildDiagonalLowRank(const Design& A, const double* diagonal,
                                                  double spectralRho)
{
    const std::uint64_t n = A.n;
    const std::uint64_t p = A.p;
    auto solve = std::make_unique<DiagonalLowRankSolve>(n, p);
    solve->spectral_.on = spectralRho > 0.0;
    solve->spectral_.rho = spectralRho;
    bool usable = true;
    for (std::uint64_t i = 0; i < p; ++i) {
        solve->diagonal_[i] = diagonal[i];
        usable = usable && std::isfinite(diagonal[i]) && diagonal[i] > 0.0;
    }
    if (!usable) {
        hostPrint(kCholeskyFailureMessage);
        return nullptr;
    }

    // W = diag^-1/2 A' (p-by-n, transposed in tiles for the caches), C = I + W'W
    // by dsyrk, then Z = diag^-1/2 W R^-1.
    // Refused before the zero-fill when it cannot fit (see available_memory.h).
    std::vector<double>& z = solve->z_;
    const std::size_t entries = matrixElementCount(p, n);
    requireMatrixMemory(p, n, "low-rank working array");
    polledZeros(z, entries);
    constexpr std::uint64_t kTile = 64;
    if (A.sparse) {
        // Only the stored entries: the zeros are there from the fill.
        // A centred column is dense: -center/scale everywhere first.
        for (std::uint64_t i = 0; i < p; ++i) {
            if (i % kTile == 0) {
                stopIfInterrupted();
            }
            const double scale = std::sqrt(diagonal[i]);
            const double c = A.centerOf(i);
            const double s = A.scaleOf(i);
            if (c != 0.0) {
                for (std::uint64_t r = 0; r < n; ++r) {
                    z[i + r * p] = A.rowWeightOf(r) * (-c / s / scale);
                }
            }
            for (std::uint64_t t = A.colptr[i]; t < A.colptr[i + 1]; ++t) {
                const double value =
                    A.shifted() ? (A.values[t] - c) / s / scale : A.values[t] / scale;
                z[i + A.rowind[t] * p] =
                    A.rowWeight != nullptr ? A.rowWeight[A.rowind[t]] * value : value;
            }
        }
    }
    for (std::uint64_t i0 = 0; !A.sparse && i0 < p; i0 += kTile) {
        stopIfInterrupted();
        const std::uint64_t i1 = std::min(p, i0 + kTile);
        for (std::uint64_t r0 = 0; r0 < n; r0 += kTile) {
            const std::uint64_t r1 = std::min(n, r0 + kTile);
            for (std::uint64_t i = i0; i < i1; ++i) {
                const double scale = std::sqrt(diagonal[i]);
                for (std::uint64_t r = r0; !A.transformed() && r < r1; ++r) {
                    z[i + r * p] = A.dense[r + i * n] / scale;
                }
                // A transformed A: r_r*((a - c)/s)/scale.
                for (std::uint64_t r = r0; A.transformed() && r < r1; ++r) {
                    const double value = A.shifted()
                                             ? (A.dense[r + i * n] - A.centerOf(i)) / A.scaleOf(i)
                                             : A.dense[r + i * n];
                    z[i + r * p] = A.rowWeightOf(r) * value / scale;
                }
            }
        }
    }
    std::vector<double> c;
    setCapacitanceStart(c, n, solve->spectral_.on);
    if (n > 0 && p > 0) {
        polledSyrkUpper(n, p, kOne, z.data(), p, kOne, c.data(), n);
    }
    if (!(solve->spectral_.on ? finishSpectral(c, n, z, p, solve->spectral_.sigma)
                              : finishLowRank(c, n, z, p))) {
        return nullptr;
    }
    for (std::uint64_t r = 0; r < n; ++r) {
        stopIfInterrupted();
        double* column = z.data() + r * p;
        for (std::uint64_t i = 0; i < p; ++i) {
            column[i] = column[i] / std::sqrt(diagonal[i]);
        }
    }
    return solve;
}

void planSignedLowRank(std::uint64_t n, std::uint64_t p, EdgeList edges, std::uint64_t nEdges,
                       const double* w, const std::int64_t* edgeSign, double rho,
                       SignedLowRankPlan& plan, bool spectral, double nonZeros)
{
    assembleGraphMatrix(p, edges, nEdges, w, edgeSign, rho, plan.matrix);
    plan.usable = rho > 0.0 && graphMatrixUsable(plan.matrix);
    RouteCostInputs inputs;
    inputs.n = n;
    inputs.p = p;
    inputs.spectral = spectral;
    inputs.nonZeros = nonZeros;
    inputs.graphEntries = static_cast<double>(std::max<std::size_t>(plan.matrix.value.size(), 1));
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

std::unique_ptr<SystemSolve> buildSignedLowRank(const Design& A, SignedLowRankPlan& plan,
                                                GraphSolveMethod method, double spectralRho)
{
    const std::uint64_t n = A.n;
    const std::uint64_t p = A.p;
    if (!plan.usable) {
        hostPrint(kCholeskyFailureMessage);
        return nullptr;
    }
    if (method == GraphSolveMethod::sparseFactor && !plan.analysis) {
        method = GraphSolveMethod::conjugateGradient;
    }
    auto solve = std::make_unique<SignedLowRankSolve>(n, p, method);
    solve->core_.on = spectralRho > 0.0;
    solve->core_.n = n;
    const std::uint64_t width = std::max<std::uint64_t>(1, std::min(kSetUpBlock, n));
    CgWorkspace blockCg;
    if (method == GraphSolveMethod::sparseFactor) {
        if (!factoriseGraphMatrix(plan.matrix, std::move(plan.analysis), solve->factor_)) {
            hostPrint(kCholeskyFailureMessage);
            return nullptr;
        }
        plan.matrix = GraphMatrix();
        solve->work_.assign(p, 0.0);
    } else {
        plan.analysis.reset();
        solve->matrix_ = std::move(plan.matrix);
        solve->inverseDiagonal_.resize(p);
        for (std::uint64_t i = 0; i < p; ++i) {
            solve->inverseDiagonal_[i] = 1.0 / solve->matrix_.diagonal[i];
        }
        solve->previous_.assign(p, 0.0);
        prepareCgWorkspace(solve->cg_, p, 1);
        prepareCgWorkspace(blockCg, p, width);
    }

    // Y = S^-1 A' into z_, `width` rows of A at a time.
    std::vector<double>& y = solve->z_;
    const std::size_t entries = matrixElementCount(p, n);
    requireMatrixMemory(p, n, "low-rank working array");
    polledZeros(y, entries);
    {
        std::vector<double> block(matrixElementCount(p, width));
        std::vector<double> work(matrixElementCount(p, width));
        std::vector<std::uint64_t> cursor(A.sparse ? p : 0, 0);
        const bool plainDense = !A.sparse && !A.transformed();
        for (std::uint64_t first = 0; first < n; first += width) {
            stopIfInterrupted();
            const std::uint64_t count = std::min(width, n - first);
            if (count != blockCg.width && method == GraphSolveMethod::conjugateGradient) {
                prepareCgWorkspace(blockCg, p, count);
            }
            if (!plainDense) {
                designRowBlock(A, first, count, block.data(), cursor);
            }
            for (std::uint64_t i = 0; plainDense && i < p; ++i) {
                for (std::uint64_t c = 0; c < count; ++c) {
                    block[i * count + c] = A.dense[(first + c) + i * n];
                }
            }
            std::fill(work.begin(), work.end(), 0.0);
            solve->solveGraph(block.data(), count, work.data(), blockCg);
            for (std::uint64_t c = 0; c < count; ++c) {
                double* column = y.data() + (first + c) * p;
                for (std::uint64_t i = 0; i < p; ++i) {
                    column[i] = block[i * count + c];
                }
            }
        }
    }
    blockCg = CgWorkspace();

    // C = I + A*Y, then Z = Y R^-1 in place (adaptive rho: K = A*Y, and Y
    // kept).
    std::vector<double> c;
    setCapacitanceStart(c, n, solve->core_.on);
    if (n > 0 && p > 0 && (A.sparse || A.transformed())) {
        designTimesDense(A, n, y.data(), p, c.data(), n);
    } else if (n > 0 && p > 0) {
        polledGemm("N", n, n, p, kOne, A.dense, n, y.data(), p, kOne, c.data(), n);
    }
    if (solve->core_.on) {
        solve->core_.keep(std::move(c));
        if (!solve->core_.factorise(spectralRho)) {
            hostPrint(kCholeskyFailureMessage);
            return nullptr;
        }
        return solve;
    }
    if (!finishLowRank(c, n, y, p)) {
        return nullptr;
    }
    return solve;
}

bool describeSignedLowRank(const SystemSolve& solve, SignedLowRankDescription& description)
{
    const auto* signedSolve = dynamic_cast<const SignedLowRankSolve*>(&solve);
    if (signedSolve == nullptr) {
        return false;
    }
    description.method = signedSolve->method_;
    description.largestCgSteps = signedSolve->largestSteps_;
    description.cgStepsPerSolve =
        signedSolve->solves_ > 0 ? static_cast<double>(signedSolve->totalSteps_) /
                                       static_cast<double>(signedSolve->solves_)
                                 : 0.0;
    description.factorEntries =
        signedSolve->method_ == GraphSolveMethod::sparseFactor
            ? signedSolve->factor_.value.size() + signedSolve->factor_.order
            : 0;
    description.graphEntries = signedSolve->matrix_.value.size();
    return true;
}
