/*
 * Adds half the squared misfit, the coefficient penalty and the edge maxima for a point whose
 * fitted values r the caller has already computed.
 */
#include "pair_max_objective.h"

#include <algorithm>
#include <cmath>

#include "penalty_factor.h"

double pairMaxObjective(const double* r, const double* y, const double* x, EdgeList edges,
                        const SolveParams& params, double lambda1, double lambda2,
                        const double* factor)
{
    double rss = 0.0;
    for (std::uint64_t i = 0; i < params.nRows; ++i) {
        const double misfit = r[i] - y[i];
        rss += misfit * misfit;
    }
    const double l1 = coefficientPenalty(x, params.nCols, factor, false, 0.0);
    double edgePart = 0.0;
    for (std::uint64_t k = 0; k < params.nEdges; ++k) {
        // An edge of weight 2 with ends 3 and -4 adds 8 here, before lambda2 is applied.
        edgePart += params.wt[k] * std::max(std::fabs(x[edges[k].i]), std::fabs(x[edges[k].j]));
    }
    return (0.5 * rss + lambda1 * l1) + lambda2 * edgePart;
}
