/*
 * Splits a nonconvex penalty on coefficient magnitudes and on their differences along edges into a
 * convex part minus another convex part, and evaluates the pieces at a given x. The weights are
 * built first and passed to the other functions, which branch on the penalty they carry. The
 * linear term folds the slope of the subtracted part into A'y, and the shifts express that same
 * slope as a coefficient part and row duals, so the two must keep identical comparisons and sign
 * rules. The objective measures the undivided penalty. Nothing is kept between calls; results go
 * to arrays the caller owns.
 */
#include "magnitude_terms.h"

#include <algorithm>
#include <cmath>

MagnitudeWeights magnitudeWeights(MagnitudePenalty penalty, double lambda1, double lambda2,
                                  const SolveParams& params)
{
    if (penalty == MagnitudePenalty::capped) {
        const double tau = params.tau;
        // Dividing by tau makes a fully capped term cost its lambda: with lambda1 = 2 and tau =
        // 0.5, b is 4 and b*min(|x_i|, tau) levels off at 2. tau must therefore be non-zero here.
        return MagnitudeWeights{penalty, lambda1 / tau, lambda2 / tau, tau};
    }
    return MagnitudeWeights{penalty, lambda1, lambda2, 0.0};
}

// With gap = |alpha - beta|, min(gap, tau) equals 2*max(alpha, beta) minus max(alpha + beta,
// 2*alpha - tau, 2*beta - tau). The slopes 2 and 1 added here are those of the second max. For tau
// = 1, magnitudes 3 and 1 add 2*cc*w to the first endpoint only; 3 and 2.5 add cc*w to both.
void gatherCappedEdgeMagnitudes(const double* x, EdgeList edges, std::uint64_t nEdges,
                                const double* w, double cc, double tau, double* c)
{
    // All comparisons strict: at |alpha - beta| == tau both branches of the
    // subtracted max are active and nothing is added.
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        const std::uint64_t i = edges[k].i;
        const std::uint64_t j = edges[k].j;
        const double alpha = std::fabs(x[i]);
        const double beta = std::fabs(x[j]);
        if (alpha - beta > tau) {
            c[i] = (2.0 * cc) * w[k] + c[i];
        } else if (beta - alpha > tau) {
            c[j] = (2.0 * cc) * w[k] + c[j];
        }
        if (std::fabs(alpha - beta) < tau) {
            c[i] = cc * w[k] + c[i];
            c[j] = cc * w[k] + c[j];
        }
    }
}

void buildMagnitudeLinearTerm(const MagnitudeWeights& weights, const double* x,
                              const double* aty, EdgeList edges, std::uint64_t p,
                              std::uint64_t nEdges, const double* w, double* c)
{
    if (weights.penalty == MagnitudePenalty::plain) {
        // Gradient of cc*sum w*(|x_i| + |x_j|), sign(0) taken as 0.
        std::copy(aty, aty + p, c);
        const double cc = weights.cc;
        for (std::uint64_t k = 0; k < nEdges; ++k) {
            const std::uint64_t ends[2] = {edges[k].i, edges[k].j};
            for (const std::uint64_t v : ends) {
                if (x[v] > 0.0) {
                    c[v] = cc * w[k] + c[v];
                } else if (x[v] < 0.0) {
                    c[v] = c[v] - cc * w[k];
                }
            }
        }
        return;
    }

    // c holds unsigned magnitudes until the loop below gives them signs, so it starts at zero and
    // A'y can join only at the end; adding it earlier would flip its sign wherever x_i is
    // negative.
    std::fill(c, c + p, 0.0);
    gatherCappedEdgeMagnitudes(x, edges, nEdges, w, weights.cc, weights.tau, c);
    const double tau = weights.tau;
    const double b = weights.b;
    for (std::uint64_t i = 0; i < p; ++i) {
        if (x[i] == 0.0) {
            // Assigning, not adding, discards what the edges gathered here, since |x_i| has no
            // single slope at 0 and 0 is the one taken.
            c[i] = aty[i];
            continue;
        }
        if (x[i] < 0.0) {
            c[i] = -c[i];
        }
        // Gradient of b*max(|x_i| - tau, 0).
        if (x[i] > tau) {
            c[i] = b + c[i];
        } else if (x[i] < -tau) {
            c[i] = c[i] - b;
        }
        c[i] = aty[i] + c[i];
    }
}

void magnitudeShifts(const MagnitudeWeights& weights, const double* x, EdgeList edges,
                     std::uint64_t p, std::uint64_t nEdges, double* coefficientShift,
                     double* rowShift)
{
    const bool capped = weights.penalty != MagnitudePenalty::plain;
    const double tau = weights.tau;
    for (std::uint64_t i = 0; i < p; ++i) {
        double h = 0.0;
        if (capped && x[i] > tau) {
            h = weights.b;
        } else if (capped && x[i] < -tau) {
            h = -weights.b;
        }
        coefficientShift[i] = h;
    }
    auto sign = [](double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); };
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        const double xi = x[edges[k].i];
        const double xj = x[edges[k].j];
        // Multiplier 1 at both ends is the plain case; the capped branch replaces both values.
        double mi = 1.0;
        double mj = 1.0;
        if (capped) {
            const double alpha = std::fabs(xi);
            const double beta = std::fabs(xj);
            mi = alpha - beta > tau ? 2.0 : 0.0;
            mj = beta - alpha > tau ? 2.0 : 0.0;
            if (std::fabs(alpha - beta) < tau) {
                mi += 1.0;
                mj += 1.0;
            }
        }
        const double atI = mi * sign(xi);
        const double atJ = mj * sign(xj);
        // Applying D' to the two rows restores the endpoint terms: with cc = 1, atI = 2 and atJ =
        // 0 both rows are 1, giving w*(1 + 1) = 2w at i and w*(1 - 1) = 0 at j. The weight w is
        // left out because the rows already carry it.
        rowShift[2 * k] = weights.cc * (atI - atJ) / 2.0;
        rowShift[2 * k + 1] = weights.cc * (atI + atJ) / 2.0;
    }
}

double magnitudeObjective(const MagnitudeWeights& weights, const double* r, const double* y,
                          const double* x, EdgeList edges, std::uint64_t n, std::uint64_t p,
                          std::uint64_t nEdges, const double* w)
{
    double rss = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double misfit = r[i] - y[i];
        rss += misfit * misfit;
    }

    if (weights.penalty == MagnitudePenalty::plain) {
        double l1 = 0.0;
        for (std::uint64_t i = 0; i < p; ++i) {
            l1 += std::fabs(x[i]);
        }
        double pairPart = 0.0;        // S
        double subtractedPart = 0.0;  // T
        for (std::uint64_t k = 0; k < nEdges; ++k) {
            const double xi = x[edges[k].i];
            const double xj = x[edges[k].j];
            // The two absolute values sum to 2*max(|x_i|, |x_j|), so subtracting |x_i| + |x_j|
            // leaves the magnitude gap: x = (3, -1) gives 4 + 2 - 4 = 2.
            pairPart = (pairPart + std::fabs(xi - xj) * w[k]) + std::fabs(xi + xj) * w[k];
            subtractedPart = subtractedPart + (std::fabs(xi) + std::fabs(xj)) * w[k];
        }
        return (weights.cc * pairPart + (0.5 * rss + weights.b * l1)) -
               weights.cc * subtractedPart;
    }

    const double tau = weights.tau;
    double cappedCoefficients = 0.0;  // P1
    for (std::uint64_t i = 0; i < p; ++i) {
        cappedCoefficients += std::min(std::fabs(x[i]), tau);
    }
    double cappedEdges = 0.0;  // P2
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        const double gap = std::fabs(std::fabs(x[edges[k].i]) - std::fabs(x[edges[k].j]));
        cappedEdges += w[k] * std::min(gap, tau);
    }
    return (0.5 * rss + weights.b * cappedCoefficients) + weights.cc * cappedEdges;
}
