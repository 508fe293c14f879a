#include "chain_tv.h"

#include <algorithm>
#include <cmath>

namespace {

// A caller weight as the algorithm uses it: below zero or NaN is 0.
double usableWeight(double lambda)
{
    return lambda > 0.0 ? lambda : 0.0;
}

// Edge weights read from an array as given. raw(k) is the weight before
// usableWeight, at(k) after it.
struct PlainWeights {
    const double* lambda;

    double raw(std::uint64_t k) const { return lambda[k]; }
    double at(std::uint64_t k) const { return usableWeight(lambda[k]); }
    double magnitude(std::uint64_t k) const { return usableWeight(lambda[k]); }
    double scale() const { return 1.0; }
};

// Edge weights scale*|w_k|, read from signed weights without a copy; a scale
// below zero or NaN makes every weight 0, as it would the product.
struct ScaledMagnitudes {
    const double* w;
    double factor;  // usableWeight(scale)

    double raw(std::uint64_t k) const { return factor * std::fabs(w[k]); }
    double at(std::uint64_t k) const { return usableWeight(factor * std::fabs(w[k])); }
    double magnitude(std::uint64_t k) const { return usableWeight(std::fabs(w[k])); }
    double scale() const { return factor; }
};

// One weight scale*|w| on every edge, read without touching memory.
struct UniformWeights {
    double weight;     // usableWeight(scale)*|w|
    double magnitudeOfAll;  // |w|
    double factor;     // usableWeight(scale)

    double raw(std::uint64_t) const { return weight; }
    double at(std::uint64_t) const { return usableWeight(weight); }
    double magnitude(std::uint64_t) const { return magnitudeOfAll; }
    double scale() const { return factor; }
};

// The edge weights the walk reads, with lambda_{-1} = lambda_{p-1} = 0 at the
// two free ends. A weight above 2*min(k+1, p-1-k)*(max y - min y) is lowered
// to that bound: the optimum lies in [min y, max y], so its dual at edge k is
// at most half the bound in magnitude and the edge stays fused either way.
// The bound keeps vmin and vmax within a few multiples of the data, so a huge
// or infinite weight costs no accuracy. Every bound is at least twiceRange,
// so a positive weight below it is taken as it is without forming its bound
// (the walk reads a weight at every step).
template <typename Weights>
struct WalkWeights {
    const Weights& weights;
    std::uint64_t p;
    double twiceRange;

    double at(std::uint64_t k) const  // k = p - 1 stands for the right end
    {
        if (k + 1 >= p) {
            return 0.0;
        }
        const double lambda = weights.raw(k);
        if (lambda > 0.0 && lambda <= twiceRange) {
            return lambda;
        }
        const double bound = twiceRange * static_cast<double>(std::min(k + 1, p - 1 - k));
        return std::min(usableWeight(lambda), bound);
    }
};

// One positive weight on every edge, below every bound: the walk reads it
// without a test.
struct UniformBelowBounds : UniformWeights {
};

template <>
double WalkWeights<UniformBelowBounds>::at(std::uint64_t k) const
{
    return k + 1 >= p ? 0.0 : weights.weight;
}

double twiceRangeOf(const double* y, std::uint64_t p)
{
    const auto [low, high] = std::minmax_element(y, y + p);
    return 2.0 * (*high - *low);
}

// The walk. uc is the dual in the walk's own sign, the running sum of y - x;
// a segment that ends by a step down has uc = +lambda at its last sample, one
// that ends by a step up has uc = -lambda, and uc = 0 after the last sample.
// Each segment's value is set when it closes, from the sum of its samples and
// the duals at its two ends, (sum y + uc_before - uc_end)/length, rather than
// from the walk's running bound, whose updates round at every sample; the
// sums up to k, kMinus and kPlus are kept as the walk goes, added in sample
// order from the segment's start. The segment goes to
// segments.close(k0, last, value, ucBefore, ucEnd), which writes x[k0..last];
// the walk reads y only beyond a closed segment afterwards, so x may be y as
// long as close reads y[j] before it writes x[j].
template <typename Weights, typename Segments>
void walkChain(const double* y, const WalkWeights<Weights>& weights, std::uint64_t p,
               Segments& segments)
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
    double sum = 0.0;       // y[k0] + ... + y[k]
    double sumMinus = 0.0;  // ... + y[kMinus]
    double sumPlus = 0.0;   // ... + y[kPlus]
    double length = 1.0;    // k - k0 + 1, counted in floating point (exact below 2^53)

    const auto restart = [&]() {
        k = kMinus = kPlus = k0;
        const double lambda = weights.at(k0);
        vMin = y[k0] + ucBefore - lambda;
        vMax = y[k0] + ucBefore + lambda;
        ucMin = lambda;
        ucMax = -lambda;
        sum = sumMinus = sumPlus = 0.0 + y[k0];
        length = 1.0;
    };
    const auto closeSegment = [&](std::uint64_t last, double segmentSum, double ucEnd) {
        const double value =
            (segmentSum + ucBefore - ucEnd) / static_cast<double>(last - k0 + 1);
        segments.close(k0, last, value, ucBefore, ucEnd);
        k0 = last + 1;
        ucBefore = ucEnd;
    };

    restart();
    for (;;) {
        if (k + 1 == p) {
            // The right end: uc must come back to 0.
            if (ucMin < 0.0) {
                closeSegment(kMinus, sumMinus, weights.at(kMinus));  // vmin too high: a step down
                restart();
            } else if (ucMax > 0.0) {
                closeSegment(kPlus, sumPlus, -weights.at(kPlus));  // vmax too low: a step up
                restart();
            } else {
                closeSegment(p - 1, sum, 0.0);
                return;
            }
            continue;
        }
        const double next = weights.at(k + 1);
        ucMin += y[k + 1] - vMin;
        if (ucMin < -next) {
            closeSegment(kMinus, sumMinus, weights.at(kMinus));
            restart();
            continue;
        }
        ucMax += y[k + 1] - vMax;
        if (ucMax > next) {
            closeSegment(kPlus, sumPlus, -weights.at(kPlus));
            restart();
            continue;
        }
        ++k;
        sum += y[k];
        length += 1.0;
        if (ucMin >= next) {
            vMin += (ucMin - next) / length;
            ucMin = next;
            kMinus = k;
            sumMinus = sum;
        }
        if (ucMax <= -next) {
            vMax += (ucMax + next) / length;
            ucMax = -next;
            kPlus = k;
            sumPlus = sum;
        }
    }
}

// Closed segments as the TV prox and its dual: x = the segment's value,
// u_j = sum_{i <= j} (x_i - y_i) clipped to [-lambda_j, lambda_j].
template <typename Weights>
struct TvSegments {
    const double* y;
    const Weights& weights;
    std::uint64_t p;
    double* x;
    double* u;

    void close(std::uint64_t k0, std::uint64_t last, double value, double ucBefore, double ucEnd)
    {
        double running = ucBefore;
        for (std::uint64_t j = k0; j <= last; ++j) {
            const double yj = y[j];
            x[j] = value;
            if (u != nullptr && j + 1 < p) {
                running += yj - value;
                // The exported dual has the opposite sign: x = y - D'u.
                const double lambda = weights.at(j);
                u[j] = j == last ? -ucEnd : std::clamp(-running, -lambda, lambda);
            }
        }
    }
};

// Closed segments as the fused prox: x = the soft-threshold at a of the
// segment's value, and the terms of its duality gap for the dual pair u (the
// TV dual of TvSegments) and v = the value clipped to [-a, a], each added in
// sample order as chainFusedGap adds them (so the two give the same bits):
//     0.5*||x - z||^2 + sum_i (a*|x_i| - v_i*x_i) + sum_k (lambda_k*|(Dx)_k| - u_k*(Dx)_k)
// with z = c - D'u - v, and the terms of the primal objective
//     0.5*||x - c||^2 + a*||x||_1 + scale*sum_k |w_k|*|(Dx)_k|.
// Inside a segment Dx is 0: the edge terms come only where segments meet.
template <typename Weights>
struct FusedSegments {
    const double* c;
    const Weights& weights;
    std::uint64_t p;
    double a;
    double* x;
    double quadratic = 0.0;         // sum (x_i - z_i)^2
    double coefficientTerms = 0.0;  // sum a*|x_i| - v_i*x_i
    double edgeTerms = 0.0;         // sum lambda_k*|(Dx)_k| - u_k*(Dx)_k
    double squares = 0.0;           // sum (x_i - c_i)^2
    double absolute = 0.0;          // sum |x_i|
    double steps = 0.0;             // sum |w_k|*|(Dx)_k|
    double uBefore = 0.0;           // u at the sample before the segment
    double xBefore = 0.0;           // x there

    void close(std::uint64_t k0, std::uint64_t last, double value, double ucBefore, double ucEnd)
    {
        const double v = std::clamp(value, -a, a);
        const double fused = value - v;  // the soft-threshold of the value at a
        if (k0 > 0) {
            const double step = fused - xBefore;
            if (step != 0.0) {  // an infinite weight on a fused edge adds nothing
                edgeTerms += weights.at(k0 - 1) * std::fabs(step) - uBefore * step;
                steps += weights.magnitude(k0 - 1) * std::fabs(step);
            }
        }
        const double absFused = std::fabs(fused);
        // a*|x_i| - v_i*x_i is the same for every sample of the segment.
        const double coefficientTerm = a * absFused - v * fused;
        const bool nonZero = fused != 0.0;
        double running = ucBefore;
        const auto addSample = [&](double cj, double u) {
            const double z = cj - (uBefore - u) - v;
            quadratic += (fused - z) * (fused - z);
            if (nonZero) {
                coefficientTerms += coefficientTerm;
            }
            squares += (fused - cj) * (fused - cj);
            absolute += absFused;
            uBefore = u;
        };
        for (std::uint64_t j = k0; j < last; ++j) {  // j + 1 < p inside a segment
            const double cj = c[j];
            x[j] = fused;
            running += cj - value;
            const double lambda = weights.at(j);
            addSample(cj, std::clamp(-running, -lambda, lambda));
        }
        const double cLast = c[last];
        x[last] = fused;
        addSample(cLast, last + 1 < p ? -ucEnd : 0.0);
        xBefore = fused;
    }
};

template <typename Weights>
ChainFusedSolution fusedProx(const double* c, const Weights& weights, double lambda1,
                             std::uint64_t p, double* x, double twiceRange)
{
    if (p == 0) {
        return {};
    }
    const WalkWeights<Weights> walk{weights, p, twiceRange};
    FusedSegments<Weights> segments{c, weights, p, usableWeight(lambda1), x};
    walkChain(c, walk, p, segments);
    ChainFusedSolution solution;
    solution.gap = 0.5 * segments.quadratic + segments.coefficientTerms + segments.edgeTerms;
    solution.primal = (0.5 * segments.squares + segments.a * segments.absolute) +
                      weights.scale() * segments.steps;
    return solution;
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
    const PlainWeights plain{lambda};
    const WalkWeights<PlainWeights> weights{plain, p, twiceRangeOf(y, p)};
    TvSegments<PlainWeights> segments{y, plain, p, x, u};
    walkChain(y, weights, p, segments);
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
    return fusedProx(c, PlainWeights{lambda}, lambda1, p, x, p > 0 ? twiceRangeOf(c, p) : 0.0)
        .gap;
}

ChainFusedSolution proxChainFusedScaled(const double* c, const double* w, double scale,
                                        double lambda1, std::uint64_t p, double* x)
{
    return fusedProx(c, ScaledMagnitudes{w, usableWeight(scale)}, lambda1, p, x,
                     p > 0 ? twiceRangeOf(c, p) : 0.0);
}

ChainFusedSolution proxChainFusedUniform(const double* c, double w, double scale, double lambda1,
                                         std::uint64_t p, double* x)
{
    const double factor = usableWeight(scale);
    const double magnitude = usableWeight(std::fabs(w));
    const UniformWeights uniform{factor * magnitude, magnitude, factor};
    const double twiceRange = p > 0 ? twiceRangeOf(c, p) : 0.0;
    if (uniform.weight > 0.0 && uniform.weight <= twiceRange) {
        return fusedProx(c, UniformBelowBounds{uniform}, lambda1, p, x, twiceRange);
    }
    return fusedProx(c, uniform, lambda1, p, x, twiceRange);
}
