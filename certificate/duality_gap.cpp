#include "duality_gap.h"

#include <algorithm>
#include <cmath>

std::uint64_t gapRows(const GapEdges& edges)
{
    return edges.family == GapFamily::pairSplit ? 2 * edges.nEdges : edges.nEdges;
}

double gapCoefficientWeight(const GapProblem& problem, std::uint64_t i)
{
    if (problem.factor != nullptr) {
        return problem.a * problem.factor[i] + (problem.extra != nullptr ? problem.extra[i] : 0.0);
    }
    return problem.extra != nullptr ? problem.a + problem.extra[i] : problem.a;
}

namespace {

double coefficientWeight(const GapProblem& problem, std::uint64_t i)
{
    return gapCoefficientWeight(problem, i);
}

double shiftAt(const double* shift, std::uint64_t i)
{
    return shift != nullptr ? shift[i] : 0.0;
}

// (D x)_row for one row of either family.
double rowValue(const GapEdges& edges, std::uint64_t row, const double* x)
{
    if (edges.family == GapFamily::pairSplit) {
        const std::uint64_t k = row / 2;
        const double xi = x[edges.edges[k].i];
        const double xj = x[edges.edges[k].j];
        const double scaled = edges.rowScale * edges.weight[k];
        return (row % 2 == 0 ? xi - xj : xi + xj) * scaled;
    }
    const double s = static_cast<double>(edges.sign[row]);
    return (x[edges.edges[row].i] + s * x[edges.edges[row].j]) * edges.weight[row];
}

// out += D' theta, theta clipped to [-b, b] (null: nothing); size (if not
// null) += |D'||theta|.
void addAdjoint(const GapEdges& edges, const double* theta, double b, double* out,
                double* size)
{
    if (theta == nullptr) {
        return;
    }
    const std::uint64_t rows = gapRows(edges);
    for (std::uint64_t row = 0; row < rows; ++row) {
        const double value = std::min(b, std::max(-b, theta[row]));
        std::uint64_t i = 0;
        std::uint64_t j = 0;
        double atI = 0.0;
        double atJ = 0.0;
        if (edges.family == GapFamily::pairSplit) {
            const std::uint64_t k = row / 2;
            i = edges.edges[k].i;
            j = edges.edges[k].j;
            atI = edges.rowScale * edges.weight[k] * value;
            atJ = row % 2 == 0 ? -atI : atI;
        } else {
            i = edges.edges[row].i;
            j = edges.edges[row].j;
            atI = edges.weight[row] * value;
            atJ = static_cast<double>(edges.sign[row]) * atI;
        }
        out[i] += atI;
        out[j] += atJ;
        if (size != nullptr) {
            size[i] += std::fabs(atI);
            size[j] += std::fabs(atJ);
        }
    }
}

// The penalties with their linear parts: each term a_i|x_i| - h_i x_i and
// b|m| - e m is at least 0, so the sum has no cancellation.
double penaltyTerms(const GapProblem& problem, const double* x)
{
    double sum = 0.0;
    for (std::uint64_t i = 0; i < problem.p; ++i) {
        sum += coefficientWeight(problem, i) * std::fabs(x[i]) -
               shiftAt(problem.coefficientShift, i) * x[i];
    }
    if (problem.b != 0.0) {
        const std::uint64_t rows = gapRows(problem.edges);
        for (std::uint64_t row = 0; row < rows; ++row) {
            const double m = rowValue(problem.edges, row, x);
            sum += problem.b * std::fabs(m) - shiftAt(problem.rowShift, row) * m;
        }
    }
    return sum;
}

// The box [-a, a] around the anchor h has room beyond rounding.
bool hasRoom(double a, double h, double roundoff)
{
    return a - std::fabs(h) > roundoff;
}

}  // namespace

double gapPrimal(const GapProblem& problem, const double* x, const double* Ax)
{
    double rss = 0.0;
    for (std::uint64_t i = 0; i < problem.n; ++i) {
        const double r = problem.y[i] - Ax[i];
        rss += r * r;
    }
    return 0.5 * rss + penaltyTerms(problem, x);
}

GapResult dualityGap(const GapProblem& problem, const GapPoint& point, double* scratch,
                     double* sizes)
{
    GapResult result;
    const std::uint64_t p = problem.p;
    double rss = 0.0;
    double fitted = 0.0;  // (A x)'r
    for (std::uint64_t i = 0; i < problem.n; ++i) {
        const double r = problem.y[i] - point.Ax[i];
        rss += r * r;
        fitted += point.Ax[i] * r;
    }
    const double penalties = penaltyTerms(problem, point.x);
    result.primal = 0.5 * rss + penalties;

    // sigma^ = g - D'theta^; the largest s for which every
    // |s*sigma^_i + (1 - s)*h_i| <= a_i.
    double* sigma = scratch;
    std::fill(sigma, sigma + p, 0.0);
    std::fill(sizes, sizes + p, 0.0);
    addAdjoint(problem.edges, point.theta, problem.b, sigma, sizes);
    // Each box with room around its anchor h_i bounds s. A box without
    // (a_i = 0 at lambda1 = 0, where sigma_i must be exactly 0; |h_i| = a_i,
    // a capped coefficient of a DC pass) would force s = 0 on any violation
    // at all, which no point but the minimum avoids; there what sigma_i(s)
    // has beyond a_i is charged at |x_i| instead (x standing in for the
    // minimiser: a first-order bound, exact as the violation goes to 0).
    double sMax = 1.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        const double s1 = point.g[i] - sigma[i];
        const double h = shiftAt(problem.coefficientShift, i);
        sizes[i] = kGapRoundoff * (sizes[i] + (point.gScale != nullptr ? point.gScale[i] : 0.0));
        if (!hasRoom(coefficientWeight(problem, i), h, sizes[i]) && std::isfinite(s1)) {
            continue;
        }
        const double bound = coefficientWeight(problem, i) + sizes[i];
        const double slope = s1 - h;
        double limit = INFINITY;
        if (slope > 0.0) {
            limit = (bound - h) / slope;
        } else if (slope < 0.0) {
            limit = (bound + h) / -slope;
        } else if (!(std::fabs(h) <= bound)) {
            limit = 0.0;  // NaN or an anchor outside the box
        }
        if (!(limit >= 0.0)) {
            limit = 0.0;
        }
        sMax = std::min(sMax, limit);
    }
    // The dual along nu = s*r is s*y'r - 0.5*s^2*||r||^2, largest at
    // s = 1 + (Ax)'r/||r||^2; at most sMax.
    double s = sMax;
    if (rss > 0.0) {
        s = std::min(sMax, std::max(0.0, 1.0 + fitted / rss));
    }
    result.scale = s;
    double charged = 0.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        const double h = shiftAt(problem.coefficientShift, i);
        if (point.x[i] != 0.0 && !hasRoom(coefficientWeight(problem, i), h, sizes[i])) {
            const double value = s * (point.g[i] - sigma[i]) + (1.0 - s) * h;
            const double excess = std::fabs(value) - coefficientWeight(problem, i);
            if (excess > 0.0) {
                charged += excess * std::fabs(point.x[i]);
            }
        }
    }
    // primal - dual = penalties - s*(Ax)'r + 0.5*(1 - s)^2*||r||^2, plus
    // the charge.
    result.gap = (penalties - s * fitted + 0.5 * (1.0 - s) * (1.0 - s) * rss) + charged;
    result.gap = std::max(0.0, result.gap);
    result.dual = result.primal - result.gap;
    if (result.gap == 0.0) {
        result.relative = 0.0;
    } else {
        result.relative = result.gap / std::fabs(result.primal);
    }
    if (!std::isfinite(result.primal) || std::isnan(result.gap)) {
        result.relative = INFINITY;
    }
    return result;
}
