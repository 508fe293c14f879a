#include "pair_system.h"

#include <new>

#include "available_memory.h"
#include "dense_refactor_solve.h"
#include "dense_products.h"
#include "design_products.h"
#include "low_rank_solve.h"
#include "polled_products.h"
#include "route_cost.h"
#include "system_factor.h"
#include "weighted_degree.h"
#include "working_storage.h"

namespace {

// The pair operator's D'D is diagonal (its off-diagonal parts cancel edge by
// edge), so the graph enters M only as rho*(1 + 2*a^2*d_i) on the diagonal.
double graphDiagonal(double degree, double a, double rho)
{
    const double g = 2.0 * (a * a);
    return (degree * g + 1.0) * rho;
}

// The dense route: that diagonal, then A'A added on top, factorised.
bool buildDense(const Design& A, double a, const SolveParams& params, PairSystem& system)
{
    const std::uint64_t p = params.nCols;
    // Refused before the zero-fill when it cannot fit (see available_memory.h).
    const std::size_t entries = matrixElementCount(p, p);
    requireMatrixMemory(p, p, "system matrix");
    polledZeros(system.factor, entries);
    for (std::uint64_t i = 0; i < p; ++i) {
        system.factor[i + i * p] = graphDiagonal(system.degree[i], a, params.rho);
    }
    addGramMatrix(A, system.factor.data());
    if (!factorizeSystemMatrix(system.factor.data(), p)) {
        return false;
    }
    system.solve = std::make_unique<DenseFactorSolve>(system.factor.data(), p);
    return true;
}

// The low-rank route: Woodbury with the same diagonal (for an adaptive rho,
// the spectral form with G0, the diagonal at rho = 1).
bool buildLowRank(const Design& A, double a, const SolveParams& params, double adaptiveRho,
                  PairSystem& system)
{
    const std::uint64_t p = params.nCols;
    std::vector<double> diagonal(p);
    const double rho = adaptiveRho > 0.0 ? 1.0 : params.rho;
    for (std::uint64_t i = 0; i < p; ++i) {
        diagonal[i] = graphDiagonal(system.degree[i], a, rho);
    }
    system.solve = buildDiagonalLowRank(A, diagonal.data(), adaptiveRho);
    return system.solve != nullptr;
}

// The dense route for an adaptive rho: A'A and G0 kept apart, so that a change
// of rho refactorises (dense_refactor_solve.h).
bool buildAdaptiveDense(const Design& A, double a, const SolveParams& params,
                        double adaptiveRho, PairSystem& system)
{
    const std::uint64_t p = params.nCols;
    DenseGraphPart graph;
    graph.diagonal.resize(p);
    for (std::uint64_t i = 0; i < p; ++i) {
        graph.diagonal[i] = graphDiagonal(system.degree[i], a, 1.0);
    }
    system.solve = buildDenseRefactorSolve(A, std::move(graph), adaptiveRho);
    return system.solve != nullptr;
}

bool buildRoute(SolverRoute route, const Design& A, double a, const SolveParams& params,
                double adaptiveRho, PairSystem& system)
{
    if (route == SolverRoute::lowRank) {
        return buildLowRank(A, a, params, adaptiveRho, system);
    }
    return adaptiveRho > 0.0 ? buildAdaptiveDense(A, a, params, adaptiveRho, system)
                             : buildDense(A, a, params, system);
}

}  // namespace

void preparePairTerms(const Design& A, const double* y, EdgeList edges,
                      const SolveParams& params, PairSystem& system, const double* knownAty)
{
    system.degree.assign(params.nCols, 0.0);
    addWeightedDegree(edges, system.degree.data(), params.nEdges, params.wt);
    if (knownAty != nullptr) {
        system.aty.assign(knownAty, knownAty + params.nCols);
        return;
    }
    system.aty.assign(params.nCols, 0.0);
    designTransposedTimes(A, y, system.aty.data());
}

bool buildPairSystem(const Design& A, const double* y, EdgeList edges, double a,
                     const SolveParams& params, PairSystem& system, SolverRoute route,
                     double adaptiveRho)
{
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;

    preparePairTerms(A, y, edges, params, system);

    // p <= n stays dense: the capacitance would be no smaller than M.
    const bool automatic = (route == SolverRoute::automatic);
    SolverRoute chosen = route;
    if (automatic) {
        chosen = SolverRoute::dense;
        if (p > n) {
            RouteCostInputs inputs;
            inputs.n = n;
            inputs.p = p;
            inputs.spectral = adaptiveRho > 0.0;
            inputs.nonZeros = A.sparse ? static_cast<double>(A.nonZeros()) : -1.0;
            const RouteCosts costs = estimateRouteCosts(inputs);
            if (costs.lowRankDiagonal < costs.dense) {
                chosen = SolverRoute::lowRank;
            }
        }
    }

    // The automatic choice falls back to the other route only when the first
    // does not fit in memory.
    system.route = chosen;
    bool built = false;
    try {
        built = buildRoute(chosen, A, a, params, adaptiveRho, system);
    } catch (const std::bad_alloc&) {
        system.solve.reset();
        std::vector<double>().swap(system.factor);
        if (!automatic || p <= n) {
            throw;
        }
        system.route = chosen =
            (chosen == SolverRoute::lowRank) ? SolverRoute::dense : SolverRoute::lowRank;
        built = buildRoute(chosen, A, a, params, adaptiveRho, system);
    }
    if (!built) {
        releasePairSystem(system);
        return false;
    }
    return true;
}

void releasePairSystem(PairSystem& system)
{
    // clear() keeps the capacity; swapping with empty vectors returns it.
    system.solve.reset();
    std::vector<double>().swap(system.factor);
    std::vector<double>().swap(system.aty);
    std::vector<double>().swap(system.degree);
}
