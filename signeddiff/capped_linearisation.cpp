/*
 * Supplies the pieces for solving a penalty with capped terms as a sequence of convex problems,
 * using min(|x|, tau) = |x| - max(|x| - tau, 0). cappedWeights fixes the weights the other
 * functions take, and its tau must equal params.tau. buildCappedLinearTerm and cappedShifts apply
 * the same threshold tests to x, one summing the gradient into c, the other keeping coefficient
 * and edge parts apart. cappedObjective evaluates the capped penalty itself.
 */
#include "capped_linearisation.h"

#include <algorithm>
#include <cmath>

// Dividing by tau makes a capped term level off at its lambda: lambda1 = 2 and tau = 0.5 give a =
// 4, and 4 * min(|x|, 0.5) never exceeds 2. A capped term therefore needs a non-zero tau.
CappedWeights cappedWeights(CappedTerms capped, double lambda1, double lambda2, double tau)
{
    CappedWeights weights{};
    weights.coefficientCapped = (capped == CappedTerms::coefficient || capped == CappedTerms::both);
    weights.edgeCapped = (capped == CappedTerms::edge || capped == CappedTerms::both);
    weights.a = weights.coefficientCapped ? lambda1 / tau : lambda1;
    weights.b = weights.edgeCapped ? lambda2 / tau : lambda2;
    return weights;
}

// The linear term c = A'y + g, g being the gradient, at the current x, of the
// convex parts a*max(|x_i| - tau, 0) and b*w_k*max(|m_k| - tau, 0) that the
// capped terms subtract. Reads x from before the pass's solve.
void buildCappedLinearTerm(double* c, const double* aty, const double* x, EdgeList edges,
                           const std::int64_t* edgeSign, const SolveParams& params,
                           const CappedWeights& weights)
{
    const std::uint64_t p = params.nCols;
    const double tau = params.tau;
    const double a = weights.a;
    const double b = weights.b;

    if (weights.coefficientCapped) {
        for (std::uint64_t i = 0; i < p; ++i) {
            // The comparisons are strict, so at exactly tau the gradient is taken as zero, a valid
            // subgradient at the kink.
            if (x[i] > tau) {
                c[i] = aty[i] + a;
            } else if (x[i] < -tau) {
                c[i] = aty[i] - a;
            } else {
                c[i] = aty[i];
            }
        }
    } else {
        // Both branches overwrite all of c, which must happen before the edge loop adds to it.
        std::copy(aty, aty + p, c);
    }

    if (!weights.edgeCapped) {
        return;
    }
    const double* w = params.wt;
    for (std::uint64_t k = 0; k < params.nEdges; ++k) {
        const std::uint64_t i = edges[k].i;
        const std::uint64_t j = edges[k].j;
        const double s = static_cast<double>(edgeSign[k]);
        // The cap is tested on the unweighted combination; w[k] only scales the step.
        const double m = s * x[j] + x[i];
        if (m > tau) {
            // The derivative of m is 1 in x[i] and s in x[j]. With s = -1 and m above tau, c[i]
            // rises by b * w[k] and c[j] falls by the same amount.
            c[i] = c[i] + b * w[k];
            c[j] = c[j] + s * b * w[k];
        } else if (m < -tau) {
            c[i] = c[i] - b * w[k];
            c[j] = c[j] - s * b * w[k];
        }
    }
}

// Writes every entry of both arrays, zero where nothing is capped. Row shifts leave out w[k]:
// multiplying by it, and by s for the j end, gives the edge steps of buildCappedLinearTerm.
void cappedShifts(double* coefficientShift, double* rowShift, const double* x, EdgeList edges,
                  const std::int64_t* edgeSign, const SolveParams& params,
                  const CappedWeights& weights)
{
    const double tau = params.tau;
    for (std::uint64_t i = 0; i < params.nCols; ++i) {
        double h = 0.0;
        if (weights.coefficientCapped && x[i] > tau) {
            h = weights.a;
        } else if (weights.coefficientCapped && x[i] < -tau) {
            h = -weights.a;
        }
        coefficientShift[i] = h;
    }
    for (std::uint64_t k = 0; k < params.nEdges; ++k) {
        const double s = static_cast<double>(edgeSign[k]);
        const double m = s * x[edges[k].j] + x[edges[k].i];
        double e = 0.0;
        if (weights.edgeCapped && m > tau) {
            e = weights.b;
        } else if (weights.edgeCapped && m < -tau) {
            e = -weights.b;
        }
        rowShift[k] = e;
    }
}

// f = (0.5*RSS + a*P1) + b*P2 with r = A*x already formed.
double cappedObjective(const double* r, const double* y, const double* x, EdgeList edges,
                       const std::int64_t* edgeSign, const SolveParams& params,
                       const CappedWeights& weights)
{
    const double tau = params.tau;
    double rss = 0.0;
    for (std::uint64_t i = 0; i < params.nRows; ++i) {
        const double residual = r[i] - y[i];
        rss += residual * residual;
    }
    double p1 = 0.0;
    for (std::uint64_t i = 0; i < params.nCols; ++i) {
        const double magnitude = std::fabs(x[i]);
        p1 += weights.coefficientCapped ? std::min(magnitude, tau) : magnitude;
    }
    double p2 = 0.0;
    for (std::uint64_t k = 0; k < params.nEdges; ++k) {
        const double s = static_cast<double>(edgeSign[k]);
        const double magnitude = std::fabs(s * x[edges[k].j] + x[edges[k].i]);
        // The weight multiplies after the cap, matching the unweighted threshold test used for the
        // gradient.
        p2 += params.wt[k] * (weights.edgeCapped ? std::min(magnitude, tau) : magnitude);
    }
    return (0.5 * rss + weights.a * p1) + weights.b * p2;
}

