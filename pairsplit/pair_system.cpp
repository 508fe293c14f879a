#include "pair_system.h"

#include "available_memory.h"
#include "dense_products.h"
#include "system_factor.h"
#include "weighted_degree.h"
#include "working_storage.h"

bool buildPairSystem(const double* A, const double* y, EdgeList edges, double a,
                     const SolveParams& params, PairSystem& system, SolverRoute /*route*/)
{
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;

    system.degree.assign(p, 0.0);
    addWeightedDegree(edges, system.degree.data(), params.nEdges, params.wt);

    system.aty.assign(p, 0.0);
    multiplyTransposed(A, n, p, y, system.aty.data());

    // The pair operator's D'D is diagonal (its off-diagonal parts cancel edge
    // by edge), so the graph enters M only as rho*(1 + 2*a^2*d_i) on the
    // diagonal; A'A is then added on top.
    // Refused before the zero-fill when it cannot fit (see available_memory.h).
    const std::size_t entries = matrixElementCount(p, p);
    requireMatrixMemory(p, p, "system matrix");
    system.factor.assign(entries, 0.0);
    const double g = 2.0 * (a * a);
    for (std::uint64_t i = 0; i < p; ++i) {
        system.factor[i + i * p] = (system.degree[i] * g + 1.0) * params.rho;
    }
    addGramMatrix(A, n, p, system.factor.data());

    if (!factorizeSystemMatrix(system.factor.data(), p)) {
        releasePairSystem(system);
        return false;
    }
    system.route = SolverRoute::dense;
    system.solve = std::make_unique<DenseFactorSolve>(system.factor.data(), p);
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
