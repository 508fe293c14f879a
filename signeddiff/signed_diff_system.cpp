#include "signed_diff_system.h"

#include "available_memory.h"
#include "dense_products.h"
#include "system_factor.h"
#include "working_storage.h"

namespace {

// Splits each caller weight into a sign and a magnitude: a positive weight
// pulls x_i and x_j together (sign -1, term |x_i - x_j|), a negative one pulls
// x_i towards -x_j (sign +1, term |x_i + x_j|), zero leaves the edge inert.
void splitEdgeSigns(double* wt, std::uint64_t nEdges, std::int64_t* edgeSign)
{
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        const double w = wt[k];
        if (w < 0) {
            edgeSign[k] = +1;
            wt[k] = -w;
        } else if (w > 0) {
            edgeSign[k] = -1;
        } else {
            edgeSign[k] = 0;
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

}  // namespace

bool buildSignedDiffSystem(const double* A, const double* y, EdgeList edges,
                           const SolveParams& params, SignedDiffSystem& system,
                           SolverRoute /*route*/)
{
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    const std::uint64_t nEdges = params.nEdges;

    system.edgeSign.assign(nEdges, 0);
    splitEdgeSigns(params.wt, nEdges, system.edgeSign.data());

    system.aty.assign(p, 0.0);
    multiplyTransposed(A, n, p, y, system.aty.data());

    // Refused before the zero-fill when it cannot fit: under overcommit the
    // fill, not the allocation, is what fails, and it fails by the kernel
    // killing the host process.
    const std::size_t entries = matrixElementCount(p, p);
    requireMatrixMemory(p, p, "system matrix");
    system.factor.assign(entries, 0.0);
    double* matrix = system.factor.data();
    addGraphPart(matrix, p, edges, nEdges, params.wt, system.edgeSign.data(), params.rho);
    addGramMatrix(A, n, p, matrix);

    if (!factorizeSystemMatrix(matrix, p)) {
        releaseSignedDiffSystem(system);
        return false;
    }
    system.route = SolverRoute::dense;
    system.solve = std::make_unique<DenseFactorSolve>(matrix, p);
    return true;
}

void releaseSignedDiffSystem(SignedDiffSystem& system)
{
    system.solve.reset();
    std::vector<double>().swap(system.factor);
    std::vector<double>().swap(system.aty);
    std::vector<std::int64_t>().swap(system.edgeSign);
}
