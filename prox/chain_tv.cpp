#include "chain_tv.h"

#include <algorithm>
#include <vector>

namespace {

// A caller weight as the algorithm uses it: below zero or NaN is 0.
double usableWeight(double lambda)
{
    return lambda > 0.0 ? lambda : 0.0;
}

// The edge weights the walk reads, with lambda_{-1} = lambda_{p-1} = 0 at the
// two free ends. A weight above 2*min(k+1, p-1-k)*(max y - min y) is lowered
// to that bound: the optimum lies in [min y, max y], so its dual at edge k is
// at most half the bound in magnitude and the edge stays fused either way.
// The bound keeps vmin and vmax within a few multiples of the data, so a huge
// or infinite weight costs no accuracy.
struct WalkWeights {
    const double* lambda;
    std::uint64_t p;
    double twiceRange;

    double at(std::uint64_t k) const  // k = p - 1 stands for the right end
    {
        if (k + 1 >= p) {
            return 0.0;
        }
        const double bound = twiceRange * static_cast<double>(std::min(k + 1, p - 1 - k));
        return std::min(usableWeight(lambda[k]), bound);
    }
};

// The walk. uc is the dual in the walk's own sign, the running sum of y - x;
// a segment that ends by a step down has uc = +lambda at its last sample, one
// that ends by a step up has uc = -lambda, and uc = 0 after the last sample.
// Each segment's value is set when it closes, from the sum of its samples and
// the duals at its two ends, (sum y + uc_before - uc_end)/length, rather than
// from the walk's running bound, whose updates round at every sample.
void walkChain(const double* y, const WalkWeights& weights, std::uint64_t p, double* x,
               double* u)
{
    std::uint64_t k0 = 0;      // first sample of the open segment
    std::uint64_t k = 0;       // last sample looked at
    std::uint64_t kMinus = 0;  // last sample where the lower bound vmin was tight
    std::uint64_t kPlus = 0;   // and the upper bound vmax
    double ucBefore = 0.0;     // uc at sample k0 - 1 (0 before the first)
    double vMin = 0.0;
    double vMax = 0.0;
    double ucMin = 0.0;  // uc at k with the segment at vmin
    double ucMax = 0.0;  // and at vmax

    const auto restart = [&]() {
        k = kMinus = kPlus = k0;
        const double lambda = weights.at(k0);
        vMin = y[k0] + ucBefore - lambda;
        vMax = y[k0] + ucBefore + lambda;
        ucMin = lambda;
        ucMax = -lambda;
    };
    const auto closeSegment = [&](std::uint64_t last, double ucEnd) {
        double sum = 0.0;
        for (std::uint64_t j = k0; j <= last; ++j) {
            sum += y[j];
        }
        const double value = (sum + ucBefore - ucEnd) / static_cast<double>(last - k0 + 1);
        double running = ucBefore;
        for (std::uint64_t j = k0; j <= last; ++j) {
            x[j] = value;
            if (u != nullptr && j + 1 < p) {
                running += y[j] - value;
                // The exported dual has the opposite sign: x = y - D'u.
                const double lambda = usableWeight(weights.lambda[j]);
                u[j] = j == last ? -ucEnd : std::clamp(-running, -lambda, lambda);
            }
        }
        k0 = last + 1;
        ucBefore = ucEnd;
    };

    restart();
    for (;;) {
        if (k + 1 == p) {
            // The right end: uc must come back to 0.
            if (ucMin < 0.0) {
                closeSegment(kMinus, weights.at(kMinus));  // vmin too high: a step down
                restart();
            } else if (ucMax > 0.0) {
                closeSegment(kPlus, -weights.at(kPlus));  // vmax too low: a step up
                restart();
            } else {
                closeSegment(p - 1, 0.0);
                return;
            }
            continue;
        }
        const double next = weights.at(k + 1);
        ucMin += y[k + 1] - vMin;
        if (ucMin < -next) {
            closeSegment(kMinus, weights.at(kMinus));
            restart();
            continue;
        }
        ucMax += y[k + 1] - vMax;
        if (ucMax > next) {
            closeSegment(kPlus, -weights.at(kPlus));
            restart();
            continue;
        }
        ++k;
        const double length = static_cast<double>(k - k0 + 1);
        if (ucMin >= next) {
            vMin += (ucMin - next) / length;
            ucMin = next;
            kMinus = k;
        }
        if (ucMax <= -next) {
            vMax += (ucMax + next) / length;
            ucMax = -next;
            kPlus = k;
        }
    }
}

}  // namespace

void proxChainTvWithDual(const double* y, const double* lambda, std::uint64_t p, double* x,
                         double* u)
{
    if (p == 0) {
        return;
    }
    if (p == 1) {
        x[0] = y[0];
        return;
    }
    const auto [low, high] = std::minmax_element(y, y + p);
    const WalkWeights weights{lambda, p, 2.0 * (*high - *low)};
    walkChain(y, weights, p, x, u);
}

void proxChainTv(const double* y, const double* lambda, std::uint64_t p, double* x)
{
    proxChainTvWithDual(y, lambda, p, x, nullptr);
}

double chainFusedGap(const double* c, const double* lambda, double lambda1, std::uint64_t p,
                     const double* x, const double* u, const double* v)
{
    // z = c - D'u - v, (D'u)_i = u_{i-1} - u_i.
    double quadratic = 0.0;
    double coefficientTerms = 0.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        const double before = i > 0 ? u[i - 1] : 0.0;
        const double after = i + 1 < p ? u[i] : 0.0;
        const double vi = v != nullptr ? v[i] : 0.0;
        const double z = c[i] - (before - after) - vi;
        quadratic += (x[i] - z) * (x[i] - z);
        if (x[i] != 0.0) {
            coefficientTerms += lambda1 * (x[i] < 0.0 ? -x[i] : x[i]) - vi * x[i];
        }
    }
    double edgeTerms = 0.0;
    for (std::uint64_t k = 0; k + 1 < p; ++k) {
        const double step = x[k + 1] - x[k];
        if (step != 0.0) {  // an infinite weight on a fused edge adds nothing
            edgeTerms += usableWeight(lambda[k]) * (step < 0.0 ? -step : step) - u[k] * step;
        }
    }
    return 0.5 * quadratic + coefficientTerms + edgeTerms;
}

double proxChainFused(const double* c, const double* lambda, double lambda1, std::uint64_t p,
                      double* x)
{
    if (p == 0) {
        return 0.0;
    }
    std::vector<double> u(p - 1);
    std::vector<double> v(p);
    proxChainTvWithDual(c, lambda, p, x, u.data());
    const double a = usableWeight(lambda1);
    for (std::uint64_t i = 0; i < p; ++i) {
        const double t = x[i];
        v[i] = std::clamp(t, -a, a);
        x[i] = t - v[i];  // the soft-threshold of t at a
    }
    return chainFusedGap(c, lambda, a, p, x, u.data(), v.data());
}
