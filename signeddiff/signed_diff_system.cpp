#include "signed_diff_system.h"

#include <algorithm>
#include <new>

#include "available_memory.h"
#include "dense_refactor_solve.h"
#include "dense_products.h"
#include "design_products.h"
#include "identity_gram.h"
#include "identity_solve.h"
#include "low_rank_solve.h"
#include "polled_products.h"
#include "system_factor.h"
#include "working_storage.h"

namespace {

// Splits each caller weight into a sign and a magnitude (signedEdgeSign).
void splitEdgeSigns(double* wt, std::uint64_t nEdges, std::int64_t* edgeSign)
{
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        const double w = wt[k];
        edgeSign[k] = signedEdgeSign(w);
        if (w < 0) {
            wt[k] = -w;
        }
    }
}

// rho*(I + D'D) into the zero-filled p-by-p matrix, both triangles. Each edge
// adds s*e to the two off-diagonal entries and e to the two diagonal entries,
// in that order, so self-loops and repeated edges accumulate.
void addGraphPart(double* matrix, std::uint64_t p, EdgeList edges, std::uint64_t nEdges,
                  const double* w, const std::int64_t* edgeSign, double rho)
{
    for (std::uint64_t i = 0; i < p; ++i) {
        matrix[i + i * p] = rho;
    }
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        const std::uint64_t i = edges[k].i;
        const std::uint64_t j = edges[k].j;
        const double s = static_cast<double>(edgeSign[k]);
        const double e = (w[k] * rho) * w[k];
        matrix[j + i * p] += s * e;
        matrix[i + j * p] += s * e;
        matrix[i + i * p] += e;
        matrix[j + j * p] += e;
    }
}

// The dense route: M = S + A'A as a p-by-p array and its Cholesky factor.
bool buildDense(const Design& A, EdgeList edges, const SolveParams& params,
                SignedDiffSystem& system)
{
    const std::uint64_t p = params.nCols;
    // Refused before the zero-fill when it cannot fit: under overcommit the
    // fill, not the allocation, is what fails, and it fails by the kernel
    // killing the host process.
    const std::size_t entries = matrixElementCount(p, p);
    requireMatrixMemory(p, p, "system matrix");
    polledZeros(system.factor, entries);
    double* matrix = system.factor.data();
    addGraphPart(matrix, p, edges, params.nEdges, params.wt, system.edgeSign.data(), params.rho);
    addGramMatrix(A, matrix);
    if (!factorizeSystemMatrix(matrix, p)) {
        return false;
    }
    system.solve = std::make_unique<DenseFactorSolve>(matrix, p);
    return true;
}

// The dense route for an adaptive rho: A'A and G0 = I + D'D kept apart, so
// that a change of rho refactorises (dense_refactor_solve.h).
bool buildAdaptiveDense(const Design& A, EdgeList edges, const SolveParams& params,
                        double adaptiveRho, SignedDiffSystem& system)
{
    const std::uint64_t p = params.nCols;
    DenseGraphPart graph;
    graph.diagonal.assign(p, 1.0);
    graph.offDiagonal.reserve(params.nEdges);
    const double* w = params.wt;
    for (std::uint64_t k = 0; k < params.nEdges; ++k) {
        const std::uint64_t i = edges[k].i;
        const std::uint64_t j = edges[k].j;
        const double s = static_cast<double>(system.edgeSign[k]);
        const double e = w[k] * w[k];
        if (i == j) {
            graph.diagonal[i] += 2.0 * e + 2.0 * (s * e);
            continue;
        }
        graph.diagonal[i] += e;
        graph.diagonal[j] += e;
        graph.offDiagonal.push_back({std::min(i, j), std::max(i, j), s * e});
    }
    system.solve = buildDenseRefactorSolve(A, std::move(graph), adaptiveRho);
    return system.solve != nullptr;
}

// The low-rank route from a plan made beforehand (for an adaptive rho, a
// plan of S0 = I + D'D and the spectral form).
bool buildLowRank(const Design& A, SignedLowRankPlan& plan, double adaptiveRho,
                  SignedDiffSystem& system)
{
    system.solve = buildSignedLowRank(A, plan, chooseGraphMethod(plan), adaptiveRho);
    return system.solve != nullptr;
}

}  // namespace

void prepareSignedTerms(const Design& A, const double* y, const SolveParams& params,
                        SignedDiffSystem& system, const double* knownAty)
{
    system.edgeSign.assign(params.nEdges, 0);
    splitEdgeSigns(params.wt, params.nEdges, system.edgeSign.data());
    if (knownAty != nullptr) {
        system.aty.assign(knownAty, knownAty + params.nCols);
        return;
    }
    system.aty.assign(params.nCols, 0.0);
    designTransposedTimes(A, y, system.aty.data());
}

bool buildSignedDiffSystem(const Design& A, const double* y, EdgeList edges,
                           const SolveParams& params, SignedDiffSystem& system,
                           SolverRoute route, double adaptiveRho, bool identityRoute)
{
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    const std::uint64_t nEdges = params.nEdges;
    prepareSignedTerms(A, y, params, system);

    if (identityRoute && route == SolverRoute::automatic && hasIdentityGram(A)) {
        const bool adaptive = adaptiveRho > 0.0;
        system.solve = buildIdentityGraphSolve(p, edges, nEdges, params.wt, system.edgeSign.data(),
                                               adaptive ? adaptiveRho : params.rho, adaptive);
        if (system.solve != nullptr) {
            system.route = SolverRoute::identity;
            return true;
        }
    }

    // With p <= n the dense factor is never larger than the capacitance, so
    // the automatic choice stays dense without looking further.
    const bool automatic = (route == SolverRoute::automatic);
    SignedLowRankPlan plan;
    bool planned = false;
    if (route == SolverRoute::lowRank || (automatic && p > n)) {
        try {
            planSignedLowRank(n, p, edges, nEdges, params.wt, system.edgeSign.data(),
                              adaptiveRho > 0.0 ? 1.0 : params.rho, plan, adaptiveRho > 0.0,
                              A.sparse ? static_cast<double>(A.nonZeros()) : -1.0);
            planned = true;
        } catch (const std::bad_alloc&) {
            if (!automatic) {
                throw;
            }
        }
    }
    SolverRoute chosen = route;
    if (automatic) {
        const double lowRank = std::min(plan.costs.lowRankFactor, plan.costs.lowRankCg);
        chosen = (planned && plan.usable && lowRank < plan.costs.dense) ? SolverRoute::lowRank
                                                                         : SolverRoute::dense;
    }

    // The automatic choice falls back to the other route only when the first
    // does not fit in memory.
    system.route = chosen;
    const auto buildRoute = [&](SolverRoute which) {
        if (which == SolverRoute::lowRank) {
            return buildLowRank(A, plan, adaptiveRho, system);
        }
        return adaptiveRho > 0.0 ? buildAdaptiveDense(A, edges, params, adaptiveRho, system)
                                 : buildDense(A, edges, params, system);
    };
    bool built = false;
    try {
        built = buildRoute(chosen);
    } catch (const std::bad_alloc&) {
        // The signs and A'y stay: the weights have been split already.
        system.solve.reset();
        std::vector<double>().swap(system.factor);
        if (!automatic || !planned || !plan.usable) {
            throw;
        }
        system.route = chosen = (chosen == SolverRoute::lowRank) ? SolverRoute::dense
                                                                 : SolverRoute::lowRank;
        built = buildRoute(chosen);
    }
    if (!built) {
        releaseSignedDiffSystem(system);
        return false;
    }
    return true;
}

void releaseSignedDiffSystem(SignedDiffSystem& system)
{
    system.solve.reset();
    std::vector<double>().swap(system.factor);
    std::vector<double>().swap(system.aty);
    std::vector<std::int64_t>().swap(system.edgeSign);
}
