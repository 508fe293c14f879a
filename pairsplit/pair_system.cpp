#include "pair_system.h"

#include "blas_lapack.h"
#include "system_factor.h"
#include "weighted_degree.h"
#include "working_storage.h"

bool buildPairSystem(const double* A, const double* y, EdgeList edges, double a,
                     const SolveParams& params, PairSystem& system)
{
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;

    system.degree.assign(p, 0.0);
    addWeightedDegree(edges, system.degree.data(), params.nEdges, params.wt);

    const blas_int rows = static_cast<blas_int>(n);
    const blas_int cols = static_cast<blas_int>(p);
    const blas_int ldA = leadingDimension(n);
    const blas_int ldM = leadingDimension(p);
    const blas_int one = 1;
    const double unit = 1.0;
    const double zero = 0.0;

    system.aty.assign(p, 0.0);
    dgemv("T", &rows, &cols, &unit, A, &ldA, y, &one, &zero, system.aty.data(), &one, 1);

    // The pair operator's D'D is diagonal (its off-diagonal parts cancel edge
    // by edge), so the graph enters M only as rho*(1 + 2*a^2*d_i) on the
    // diagonal; dgemm then adds A'A on top with beta = 1.
    system.factor.assign(matrixElementCount(p, p), 0.0);
    const double g = 2.0 * (a * a);
    for (std::uint64_t i = 0; i < p; ++i) {
        system.factor[i + i * p] = (system.degree[i] * g + 1.0) * params.rho;
    }
    dgemm("T", "N", &cols, &cols, &rows, &unit, A, &ldA, A, &ldA, &unit, system.factor.data(),
          &ldM, 1, 1);

    if (!factorizeSystemMatrix(system.factor.data(), p)) {
        releasePairSystem(system);
        return false;
    }
    return true;
}

void releasePairSystem(PairSystem& system)
{
    // clear() keeps the capacity; swapping with empty vectors returns it.
    std::vector<double>().swap(system.factor);
    std::vector<double>().swap(system.aty);
    std::vector<double>().swap(system.degree);
}
