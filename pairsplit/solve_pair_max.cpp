#include "solve_pair_max.h"

#include "admm_pair_split.h"
#include "pair_system.h"

void solvePairMax(const double* A, const double* y, double* x, EdgeList edges,
                  double lambda1, double lambda2, const SolveParams& params)
{
    // Pair scale 0.5 turns the solver's cc*(|x_i - x_j| + |x_i + x_j|)/2 per
    // unit weight into cc*max(|x_i|, |x_j|).
    const double pairScale = 0.5;
    PairSystem system;
    if (!buildPairSystem(A, y, edges, pairScale, params, system)) {
        return;  // x keeps its starting contents
    }
    const SolveParams solverParams = params;
    admmPairSplit(x, system.factor.data(), system.aty.data(), edges, pairScale, lambda1,
                  lambda2, solverParams);
    releasePairSystem(system);
}
