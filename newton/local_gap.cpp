/*
 * Bounds how far x is from optimal for 0.5*||y - Ax||^2 plus anchored absolute-value penalties, by
 * comparing its objective with that of a feasible dual point. The dual point comes from the
 * residual and the clipped v, shrunk towards the anchors until the coefficient bounds hold. ax
 * must equal A*x, since it is not recomputed.
 */
#include "local_gap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dense_products.h"

namespace {

// The largest s in [0, 1] with |s*value + (1 - s)*anchor| <= bound, given
// |anchor| <= bound.
double segmentLimit(double value, double anchor, double bound)
{
    if (std::fabs(value) <= bound) {
        return 1.0;
    }
    // s*(value - anchor) + anchor reaches +-bound on the side value lies.
    const double edge = value > 0.0 ? bound : -bound;
    // For value 5, anchor 1, bound 2 the step is 4 and s = (2 - 1)/4 = 0.25; indeed 0.25*5 +
    // 0.75*1 = 2.
    const double step = value - anchor;
    if (step == 0.0) {
        return 1.0;
    }
    return std::clamp((edge - anchor) / step, 0.0, 1.0);
}

}  // namespace

GapResult certifyGap(const NewtonProblem& problem, const double* x, const double* ax,
                     const double* v, GapScratch& scratch)
{
    const std::uint64_t n = problem.n;
    const std::uint64_t p = problem.p;
    const PenaltyRows& rows = *problem.rows;
    const std::uint64_t m = rows.count();
    scratch.residual.resize(n);
    scratch.coef.resize(p);
    scratch.rowDual.resize(m);
    scratch.dx.resize(m);

    // The primal objective at x.
    double rss = 0.0;
    for (std::uint64_t r = 0; r < n; ++r) {
        scratch.residual[r] = problem.y[r] - ax[r];
        rss += scratch.residual[r] * scratch.residual[r];
    }
    applyRows(rows, x, scratch.dx.data());
    double penalty = 0.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        penalty += problem.coefBound[i] * std::fabs(x[i]);
        if (problem.coefAnchor != nullptr) {
            penalty -= problem.coefAnchor[i] * x[i];
        }
    }
    for (std::uint64_t k = 0; k < m; ++k) {
        penalty += rows.bound[k] * std::fabs(scratch.dx[k]);
        if (problem.rowAnchor != nullptr) {
            penalty -= problem.rowAnchor[k] * scratch.dx[k];
        }
    }
    GapResult result;
    result.primal = 0.5 * rss + penalty;

    // The dual candidate: v clipped, u from the stationarity of x.
    for (std::uint64_t k = 0; k < m; ++k) {
        const double g2 = problem.rowAnchor != nullptr ? problem.rowAnchor[k] : 0.0;
        // Shrinking by s moves the clipped v towards g2, so it stays within its bound only if |g2|
        // does too.
        scratch.rowDual[k] = g2 - std::clamp(v[k], -rows.bound[k], rows.bound[k]);
    }
    multiplyTransposed(problem.A, n, p, scratch.residual.data(), scratch.coef.data());
    addRowsAdjoint(rows, scratch.rowDual.data(), scratch.coef.data());
    double s = 1.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        const double g1 = problem.coefAnchor != nullptr ? problem.coefAnchor[i] : 0.0;
        scratch.coef[i] += g1;
        // One s scales the whole dual point, so the tightest coefficient decides.
        s = std::min(s, segmentLimit(scratch.coef[i], g1, problem.coefBound[i]));
    }
    // theta scaled by s: y'(s*theta) - 0.5*s^2*||theta||^2.
    double yTheta = 0.0;
    for (std::uint64_t r = 0; r < n; ++r) {
        yTheta += problem.y[r] * scratch.residual[r];
    }
    result.dual = s * yTheta - 0.5 * s * s * rss;
    // The floor avoids dividing by zero when the primal is 0.
    const double scale = std::max(std::fabs(result.primal), std::numeric_limits<double>::min());
    // Rounding can push the dual just above the primal, hence the max. Primal 10 and dual 9.5 give
    // 0.05.
    result.relative = std::max(0.0, result.primal - result.dual) / scale;
    return result;
}
