// Scalar helpers shared by both ADMM solvers.
#pragma once

// Shrinks a towards zero by kappa. Both comparisons are strict, so a value
// equal to +-kappa, and a NaN, give 0. The test against -kappa comes first;
// it decides when kappa is negative.
inline double softThreshold(double a, double kappa)
{
    if (a < -kappa) {
        return a + kappa;
    }
    if (a > kappa) {
        return a - kappa;
    }
    return 0.0;
}

// max(1, v) as the stop tests read it: 1 when 1 > v, else v (a NaN stays NaN).
inline double atLeastOne(double v)
{
    return 1.0 > v ? 1.0 : v;
}
