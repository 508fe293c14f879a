/*
 * Computes the relative residuals of an iteration and lets them decide when a solve ends and how
 * its rho moves. The coefficient and edge sums are gathered first, then finishResiduals turns them
 * into two ratios. RelativeStop and RhoBalancer both read those ratios and keep counters across
 * iterations, so each object belongs to one solve.
 */
#include "admm_control.h"

#include <algorithm>
#include <cmath>

double balancedRho(double rho, const RelativeResiduals& residuals, double relTol)
{
    double primal = residuals.primal;
    double dual = residuals.dual;
    // With relTol 1e-6, a primal of 0 and a dual of 1e-4, the ratio becomes 0.01 and rho falls to
    // a tenth.
    if (relTol > 0.0 && primal == 0.0 && dual > relTol) {
        primal = relTol;
    } else if (relTol > 0.0 && dual == 0.0 && primal > relTol) {
        dual = relTol;
    }
    // The negated comparisons also catch NaN, which would otherwise reach the new rho.
    if (!(primal > 0.0) || !(dual > 0.0) || !std::isfinite(primal) || !std::isfinite(dual)) {
        return rho;
    }
    const double ratio = primal / dual;
    if (ratio <= kRhoBalanceFactor && ratio >= 1.0 / kRhoBalanceFactor) {
        return rho;
    }
    // One step moves rho by at most a factor of 100 either way.
    const double step = std::min(100.0, std::max(0.01, std::sqrt(ratio)));
    return rho * step;
}

namespace {
double ratioOrZero(double value, double bound)
{
    if (value == 0.0) {
        return 0.0;
    }
    // A nonzero residual over a zero bound becomes infinite: it fails a finite tolerance, and
    // balancedRho then keeps rho.
    return bound > 0.0 ? value / bound : INFINITY;
}
}  // namespace

RelativeResiduals relativeResiduals(double primal, double iterateNorm, double dual,
                                    double multiplierNorm, const AdmmControl& control)
{
    RelativeResiduals residuals;
    residuals.primal = ratioOrZero(primal, control.primalScale + iterateNorm);
    residuals.dual = ratioOrZero(dual, control.dualScale + multiplierNorm);
    return residuals;
}

void addCoefficientSums(const double* x, const double* z, const double* zPrev, const double* u,
                        std::uint64_t p, double* moved, double* multiplier, ResidualSums& sums)
{
    for (std::uint64_t i = 0; i < p; ++i) {
        sums.primal += (x[i] - z[i]) * (x[i] - z[i]);
        sums.xNorm += x[i] * x[i];
        sums.zNorm += z[i] * z[i];
        moved[i] = z[i] - zPrev[i];
        multiplier[i] = u[i];
    }
}

void addEdgeSums(const double* dx, const double* t, std::size_t rows, ResidualSums& sums)
{
    for (std::size_t m = 0; m < rows; ++m) {
        sums.primal += (dx[m] - t[m]) * (dx[m] - t[m]);
        sums.xNorm += dx[m] * dx[m];
        sums.zNorm += t[m] * t[m];
    }
}

RelativeResiduals finishResiduals(const ResidualSums& sums, const double* moved,
                                  const double* multiplier, std::uint64_t p, double rho,
                                  const AdmmControl& control)
{
    double dual = 0.0;
    double multiplierNorm = 0.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        dual += moved[i] * moved[i];
        multiplierNorm += multiplier[i] * multiplier[i];
    }
    // The sums hold squares, so roots are taken only here. Rho multiplies the dual part because
    // moved holds plain differences of the split variables.
    return relativeResiduals(std::sqrt(sums.primal), std::sqrt(std::max(sums.xNorm, sums.zNorm)),
                             rho * std::sqrt(dual), std::sqrt(multiplierNorm), control);
}

RhoBalancer::RhoBalancer(SystemSolve& system, const AdmmControl& control, double fixedRho)
    : system_(system), relTol_(control.relTol), rho_(fixedRho)
{
    // Otherwise allowed_ stays 0, so look never changes rho and rho() keeps returning fixedRho.
    if (control.relTol > 0.0 && control.adaptiveRho && system.adjustsRho()) {
        rho_ = system.rho();
        allowed_ = system.changeRhoIsCheap() ? kCheapRhoChanges : kCostlyRhoChanges;
    }
}

bool RhoBalancer::look(std::uint64_t iterations, const RelativeResiduals& residuals)
{
    if (made_ >= allowed_ || iterations % kRhoCheckInterval != 0) {
        return false;
    }
    const double balanced = balancedRho(rho_, residuals, relTol_);
    // When the system refuses the change, rho_ still matches it and no budget is spent.
    if (balanced == rho_ || !system_.changeRho(balanced)) {
        return false;
    }
    rho_ = balanced;
    ++made_;
    return true;
}

bool RelativeStop::met(std::uint64_t iterations, const RelativeResiduals& residuals,
                       const double* x, const double* theta)
{
    if (!relativeStopMet(residuals, control_.relTol)) {
        return false;
    }
    if (control_.certifier == nullptr) {
        return true;
    }
    // nextCheck_ starts at 0, so the first iteration that passes the residual test is certified at
    // once.
    if (iterations < nextCheck_) {
        return false;
    }
    gap_ = control_.certifier->relativeGap(x, theta);
    // A NaN gap fails this comparison and counts as not certified.
    if (gap_ <= control_.relTol) {
        return true;
    }
    // The old wait is used before it doubles: a first failure at iteration 12 allows the next
    // certificate at 17, a failure there at 27.
    nextCheck_ = iterations + wait_;
    wait_ = std::min(2 * wait_, kGapLongestWait);
    return false;
}
