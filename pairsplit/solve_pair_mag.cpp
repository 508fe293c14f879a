#include "solve_pair_mag.h"

#include <vector>

#include "admm_pair_split.h"
#include "dense_products.h"
#include "magnitude_terms.h"
#include "objective_settled.h"
#include "pair_system.h"

void solvePairMag(const double* A, const double* y, double* x, EdgeList edges,
                  double lambda1, double lambda2, const SolveParams& params,
                  MagnitudePenalty penalty, std::uint64_t* passesRun)
{
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    const std::uint64_t nEdges = params.nEdges;
    if (passesRun != nullptr) {
        *passesRun = 0;
    }

    // r is written in full by dgemv (beta = 0) before it is read.
    std::vector<double> r(n);
    PairSystem system;
    if (!buildPairSystem(A, y, edges, 1.0, params, system)) {
        return;  // x keeps its starting contents
    }

    std::vector<double> c(p, 0.0);
    const MagnitudeWeights weights = magnitudeWeights(penalty, lambda1, lambda2, params);

    // Only the previous pass's objective is ever read by the stop test.
    double previousObjective = 0.0;
    std::uint64_t pass = 0;
    while (pass < params.maxIter) {
        // The linear term reads x from before this pass's solve.
        buildMagnitudeLinearTerm(weights, x, system.aty.data(), edges, p, nEdges, params.wt,
                                 c.data());
        const SolveParams solverParams = params;
        admmPairSplit(x, system.factor.data(), c.data(), edges, 1.0, weights.b, weights.cc,
                      solverParams);
        if (passesRun != nullptr) {
            *passesRun = pass + 1;
        }

        multiply(A, n, p, x, r.data());
        const double objective =
            magnitudeObjective(weights, r.data(), y, x, edges, n, p, nEdges, params.wt);

        // The first pass is never tested; a NaN objective never settles.
        if (pass >= 1 && objectiveSettled(objective, previousObjective, params.tol)) {
            break;
        }
        previousObjective = objective;
        ++pass;
    }
    releasePairSystem(system);
}
