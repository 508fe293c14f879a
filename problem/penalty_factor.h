// Penalty factors: coefficient i's L1 weight is the plug-in's coefficient
// weight times factor_i (null: 1 for every coefficient). The sums here are
// the coefficient terms of the objectives with them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// factor_i, or 1 without factors.
inline double factorAt(const double* factor, std::uint64_t i)
{
    return factor != nullptr ? factor[i] : 1.0;
}

// sum factor_i*|x_i|, capped at tau where `capped`. Without factors the plain
// sum, added in index order as the objectives always added it.
inline double coefficientPenalty(const double* x, std::uint64_t p, const double* factor,
                                 bool capped, double tau)
{
    double sum = 0.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        const double magnitude = capped ? std::min(std::fabs(x[i]), tau) : std::fabs(x[i]);
        sum += factor != nullptr ? factor[i] * magnitude : magnitude;
    }
    return sum;
}
