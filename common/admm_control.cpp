/*
 * Turns absolute ADMM residuals into relative ones and rescales rho when the primal and dual ones
 * drift apart.
 */
#include "admm_control.h"

#include <algorithm>
#include <cmath>

double balancedRho(double rho, const RelativeResiduals& residuals)
{
    const double primal = residuals.primal;
    const double dual = residuals.dual;
    // The negated tests also catch NaN; an infinite residual from ratioOrZero leaves rho alone
    // too.
    if (!(primal > 0.0) || !(dual > 0.0) || !std::isfinite(primal) || !std::isfinite(dual)) {
        return rho;
    }
    // A large primal residual raises rho, a large dual one lowers it: outside the band, a ratio of
    // 400 multiplies rho by 20.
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
    // Tested first so that 0 over a zero bound is 0, not infinite.
    if (value == 0.0) {
        return 0.0;
    }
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
