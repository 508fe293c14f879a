/*
 * Solves with A'A + rho*G0 from a stored Cholesky factor, and rebuilds that factor from the kept
 * A'A when rho changes. The builder forms A'A once, saves its diagonal and makes the first
 * factorisation; after that, changeRho calls factorAt, and solveInPlace uses whatever factor is in
 * place.
 */
#include "dense_refactor_solve.h"

#include <cmath>

#include "available_memory.h"
#include "blas_lapack.h"
#include "blocked_cholesky.h"
#include "dense_products.h"
#include "polled_products.h"
#include "host_hooks.h"
#include "system_factor.h"
#include "working_storage.h"

namespace {

// The two triangles of matrix_ share one diagonal, which the factor takes over, so the diagonal of
// A'A lives apart in gramDiagonal_. Between calls, the upper triangle holds the factor at rho_.
class DenseRefactorSolve : public SystemSolve {
public:
    DenseRefactorSolve(std::uint64_t p, DenseGraphPart graph)
        : p_(p), graph_(std::move(graph)), gramDiagonal_(p)
    {
    }

    void solveInPlace(double* b) const override
    {
        const blas_int order = static_cast<blas_int>(p_);
        const blas_int ld = leadingDimension(p_);
        const blas_int oneColumn = 1;
        blas_int info = 0;
        dpotrs("U", &order, &oneColumn, matrix_.data(), &ld, b, &ld, &info, 1);
    }

    bool adjustsRho() const override { return true; }
    bool changeRhoIsCheap() const override { return false; }
    double rho() const override { return rho_; }

    bool changeRho(double rho) override
    {
        // Written as a negated comparison so that a NaN is refused too, before the current factor
        // is touched.
        if (!(rho > 0.0) || !std::isfinite(rho)) {
            return false;
        }
        if (factorAt(rho)) {
            rho_ = rho;
            return true;
        }
        // The old rho was factorised before: it factorises again.
        factorAt(rho_);
        // False means that rho_ is unchanged; the failed attempt had overwritten the factor, hence
        // the second factorisation above.
        return false;
    }

    // The upper triangle := A'A + rho*G0, then its Cholesky factor.
    bool factorAt(double rho)
    {
        double* m = matrix_.data();
        for (std::uint64_t col = 0; col < p_; ++col) {
            for (std::uint64_t row = 0; row < col; ++row) {
                m[row + col * p_] = m[col + row * p_];
            }
            m[col + col * p_] = gramDiagonal_[col] + rho * graph_.diagonal[col];
        }
        // Runs after the copy, which would otherwise overwrite these terms. Each entry needs row <
        // col: one below the diagonal would alter the kept A'A and spoil every later
        // factorisation.
        for (const DenseGraphPart::Entry& entry : graph_.offDiagonal) {
            m[entry.row + entry.col * p_] += rho * entry.value;
        }
        // Blocked from kBlockedCholeskyFrom on, so that Ctrl-C is seen within
        // a block's time.
        std::int64_t info = 0;
        blockedCholesky(m, p_, info);
        bool usable = info == 0;
        // Success by info alone is not enough: a diagonal entry of the factor that is infinite or
        // NaN also makes it unusable.
        for (std::uint64_t i = 0; usable && i < p_; ++i) {
            usable = std::isfinite(m[i + i * p_]);
        }
        return usable;
    }

    std::uint64_t p_;
    DenseGraphPart graph_;
    std::vector<double> gramDiagonal_;
    std::vector<double> matrix_;
    double rho_ = 0.0;
};

}  // namespace

std::unique_ptr<SystemSolve> buildDenseRefactorSolve(const Design& A, DenseGraphPart graph,
                                                     double rho)
{
    const std::uint64_t p = A.p;
    auto solve = std::make_unique<DenseRefactorSolve>(p, std::move(graph));
    requireMatrixMemory(p, p, "system matrix");
    polledZeros(solve->matrix_, matrixElementCount(p, p));
    // addGramMatrix adds to what the array holds, so the zeros must come first. The diagonal is
    // saved next, before factorAt overwrites it.
    addGramMatrix(A, solve->matrix_.data());
    for (std::uint64_t i = 0; i < p; ++i) {
        solve->gramDiagonal_[i] = solve->matrix_[i + i * p];
    }
    bool usable = rho > 0.0 && std::isfinite(rho);
    for (std::uint64_t i = 0; usable && i < p; ++i) {
        usable = std::isfinite(solve->graph_.diagonal[i]);
    }
    if (!usable || !solve->factorAt(rho)) {
        hostPrint(kCholeskyFailureMessage);
        return nullptr;
    }
    // Set only after a successful factorisation, so changeRho has a working rho to go back to.
    solve->rho_ = rho;
    return solve;
}
