/*
 * Evaluates the penalty at one x as a coefficient part, taken from coefficientPenalty, plus an
 * edge part summed here. Both parts are gathered without their lambdas, which are applied once at
 * the end together with the division by tau for capped terms.
 */
#include "glm_penalty.h"

#include <algorithm>
#include <cmath>

#include "penalty_factor.h"

double penaltyValue(const GlmPenalty& penalty, const double* x, EdgeList edges,
                    const SolveParams& params, double lambda1, double lambda2,
                    const double* factor)
{
    const double tau = params.tau;
    const double coefficients =
        coefficientPenalty(x, params.nCols, factor, penalty.coefficientCapped, tau);
    double edgeSum = 0.0;
    // With nEdges 0 neither edges nor params.wt is read, so the edge list may be null, as it is
    // for the working sets.
    for (std::uint64_t k = 0; k < params.nEdges; ++k) {
        const double xi = x[edges[k].i];
        const double xj = x[edges[k].j];
        const double w = params.wt[k];
        double term = 0.0;
        switch (penalty.edge) {
        case GlmEdgeTerm::signedEdges:
            // A positive weight pulls x_i and x_j together, a negative one
            // x_i towards -x_j; a zero weight leaves the edge out.
            term = w > 0 ? std::fabs(xi - xj) : (w < 0 ? std::fabs(xi + xj) : 0.0);
            break;
        case GlmEdgeTerm::pairMax:
            term = std::max(std::fabs(xi), std::fabs(xj));
            break;
        case GlmEdgeTerm::magnitude:
            term = std::fabs(std::fabs(xi) - std::fabs(xj));
            break;
        }
        if (penalty.edgeCapped) {
            term = std::min(term, tau);
        }
        // The sign of w has already chosen the term, so only its size counts here: w = -2, xi = 3,
        // xj = -1 gives |3 - 1| = 2 and adds 4, or 1 when capped at tau = 0.5.
        edgeSum += std::fabs(w) * term;
    }
    // A capped part needs a nonzero tau.
    const double a = penalty.coefficientCapped ? lambda1 / tau : lambda1;
    const double b = penalty.edgeCapped ? lambda2 / tau : lambda2;
    return a * coefficients + b * edgeSum;
}
