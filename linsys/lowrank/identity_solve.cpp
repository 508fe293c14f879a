/*
 * Solves with the identity plus a sparse graph matrix by factorising the sum. Building a solve
 * assembles the matrix at rho, adds the 1s, checks, analyses and factorises it; each later solve
 * uses only the stored factor. A change of rho repeats that whole path from the borrowed edges,
 * weights and signs.
 */
#include "identity_solve.h"

#include <vector>

#include "graph_cholesky.h"
#include "graph_matrix.h"

namespace {

// M(rho) = I + rho*(I + D'D): the graph matrix at rho with 1 added on its
// diagonal, factorised.
bool factoriseIdentitySystem(std::uint64_t p, EdgeList edges, std::uint64_t nEdges,
                             const double* w, const std::int64_t* edgeSign, double rho,
                             SparseFactor& factor)
{
    GraphMatrix matrix;
    assembleGraphMatrix(p, edges, nEdges, w, edgeSign, rho, matrix);
    // Assembly gives every row a diagonal entry, so each row gets its 1. The separate diagonal
    // copy must follow, since the check below reads it.
    for (std::uint64_t i = 0; i < p; ++i) {
        for (std::int64_t m = matrix.rowStart[i]; m < matrix.rowStart[i + 1]; ++m) {
            if (matrix.column[m] == static_cast<std::int64_t>(i)) {
                matrix.value[m] += 1.0;
                matrix.diagonal[i] = matrix.value[m];
            }
        }
    }
    // rho is tested on its own because the added 1 can hide a bad one: with no edges, rho = -0.5
    // still leaves a diagonal of 0.5.
    if (!(rho > 0.0) || !graphMatrixUsable(matrix)) {
        return false;
    }
    GraphAnalysisHandle analysis = analyseGraphMatrix(matrix);
    if (analysis == nullptr) {
        return false;
    }
    return factoriseGraphMatrix(matrix, std::move(analysis), factor);
}

class IdentityGraphSolve : public SystemSolve {
public:
    IdentityGraphSolve(std::uint64_t p, EdgeList edges, std::uint64_t nEdges, const double* w,
                       const std::int64_t* edgeSign, bool adaptive)
        : p_(p), edges_(edges), nEdges_(nEdges), w_(w), edgeSign_(edgeSign), adaptive_(adaptive),
          work_(p)
    {
    }

    bool factorise(double rho)
    {
        // Built in a local, so a failed attempt leaves the previous factor and rho in place and
        // still matching.
        SparseFactor factor;
        if (!factoriseIdentitySystem(p_, edges_, nEdges_, w_, edgeSign_, rho, factor)) {
            return false;
        }
        factor_ = std::move(factor);
        rho_ = rho;
        return true;
    }

    void solveInPlace(double* b) const override { solveSparseFactor(factor_, b, 1, work_.data()); }
    bool adjustsRho() const override { return adaptive_; }
    double rho() const override { return rho_; }
    bool changeRho(double rho) override { return adaptive_ && factorise(rho); }

private:
    std::uint64_t p_;
    EdgeList edges_;  // borrowed, as are w and the signs: the set-up keeps them
    std::uint64_t nEdges_;
    const double* w_;
    const std::int64_t* edgeSign_;
    bool adaptive_;
    double rho_ = 0.0;
    SparseFactor factor_;
    // Scratch of p values that the const solve writes to, so one object can serve only one solve
    // at a time.
    mutable std::vector<double> work_;
};

}  // namespace

std::unique_ptr<SystemSolve> buildIdentityGraphSolve(std::uint64_t p, EdgeList edges,
                                                     std::uint64_t nEdges, const double* w,
                                                     const std::int64_t* edgeSign, double rho,
                                                     bool adaptive)
{
    auto solve = std::make_unique<IdentityGraphSolve>(p, edges, nEdges, w, edgeSign, adaptive);
    // The first factorisation happens whether or not rho is adaptive; only changeRho is barred
    // otherwise.
    if (!solve->factorise(rho)) {
        return nullptr;
    }
    return solve;
}
