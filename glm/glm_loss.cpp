#include "glm_loss.h"

#include <algorithm>
#include <cmath>

namespace {

double weightAt(const GlmModel& model, std::uint64_t i)
{
    return model.weights != nullptr ? model.weights[i] : 1.0;
}

double offsetAt(const GlmModel& model, std::uint64_t i)
{
    return model.offset != nullptr ? model.offset[i] : 0.0;
}

// log(1 + exp(t)) without overflow.
double softplus(double t)
{
    return std::max(t, 0.0) + std::log1p(std::exp(-std::fabs(t)));
}

// The loss of one sample at eta.
double sampleLoss(GlmFamily family, double y, double eta)
{
    switch (family) {
    case GlmFamily::binomial:
        return softplus(eta) - y * eta;
    case GlmFamily::poisson:
        return std::exp(eta) - y * eta;
    case GlmFamily::gaussian:
        break;
    }
    const double misfit = y - eta;
    return 0.5 * misfit * misfit;
}

}  // namespace

double glmMean(GlmFamily family, double eta)
{
    switch (family) {
    case GlmFamily::binomial:
        return eta >= 0.0 ? 1.0 / (1.0 + std::exp(-eta)) : std::exp(eta) / (1.0 + std::exp(eta));
    case GlmFamily::poisson:
        return std::exp(eta);
    case GlmFamily::gaussian:
        break;
    }
    return eta;
}

double glmLoss(const GlmModel& model, const double* y, const double* eta, std::uint64_t n)
{
    double sum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double w = weightAt(model, i);
        if (w != 0.0) {
            sum += w * sampleLoss(model.family, y[i], eta[i]);
        }
    }
    return sum;
}

double saturatedLoss(const GlmModel& model, const double* y, std::uint64_t n)
{
    if (model.family != GlmFamily::poisson) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double w = weightAt(model, i);
        if (w != 0.0 && y[i] > 0.0) {
            sum += w * (y[i] - y[i] * std::log(y[i]));
        }
    }
    return sum;
}

void workingProblem(const GlmModel& model, const double* y, const double* eta, std::uint64_t n,
                    double* v, double* z)
{
    for (std::uint64_t i = 0; i < n; ++i) {
        const double w = weightAt(model, i);
        const double linear = eta[i] - offsetAt(model, i);
        // The slope mu'(eta) is taken at the clipped mean, the residual at the
        // mean itself: the model's gradient v*(z - linear) = w*(y - mu) is the
        // loss's own, so the outer loop's fixed point is the true optimum.
        const double mu = glmMean(model.family, eta[i]);
        double slope = 1.0;
        if (model.family == GlmFamily::binomial) {
            const double clipped = std::min(std::max(mu, kMuFloor), 1.0 - kMuFloor);
            slope = clipped * (1.0 - clipped);
        } else if (model.family == GlmFamily::poisson) {
            slope = std::max(mu, kMuFloor);
        }
        v[i] = w * slope;
        z[i] = linear + (y[i] - mu) / slope;
    }
}

double nullIntercept(const GlmModel& model, const double* y, std::uint64_t n)
{
    double weightSum = 0.0;
    double ySum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double w = weightAt(model, i);
        weightSum += w;
        ySum += w * y[i];
    }
    const double mean = ySum / weightSum;
    if (model.family == GlmFamily::gaussian) {
        double offsetSum = 0.0;
        for (std::uint64_t i = 0; i < n; ++i) {
            offsetSum += weightAt(model, i) * offsetAt(model, i);
        }
        return mean - offsetSum / weightSum;
    }
    // Newton's method on the one-dimensional problem, from the link of the
    // mean (exact without an offset); the loss is convex in a.
    double a = model.family == GlmFamily::binomial ? std::log(mean / (1.0 - mean)) : std::log(mean);
    if (model.offset == nullptr) {
        return a;
    }
    a -= [&] {
        double offsetSum = 0.0;
        for (std::uint64_t i = 0; i < n; ++i) {
            offsetSum += weightAt(model, i) * offsetAt(model, i);
        }
        return offsetSum / weightSum;
    }();
    for (int step = 0; step < 100; ++step) {
        double gradient = 0.0;
        double curvature = 0.0;
        for (std::uint64_t i = 0; i < n; ++i) {
            const double w = weightAt(model, i);
            if (w == 0.0) {
                continue;
            }
            const double mu = glmMean(model.family, offsetAt(model, i) + a);
            gradient += w * (mu - y[i]);
            curvature += w * (model.family == GlmFamily::binomial ? mu * (1.0 - mu) : mu);
        }
        if (!(curvature > 0.0) || !std::isfinite(gradient)) {
            break;
        }
        const double move = gradient / curvature;
        // Newton steps on a convex function of one variable, damped to at
        // most 1 in the link's units so that a far start cannot overshoot.
        a -= std::max(-1.0, std::min(1.0, move));
        if (std::fabs(move) <= 1e-15 * std::max(1.0, std::fabs(a))) {
            break;
        }
    }
    return a;
}
