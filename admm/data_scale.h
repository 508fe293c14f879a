// The data's own units, for the relative ADMM test and the starting rho of
// an adaptive solve: both must give the same decisions when A or y is
// measured in other units.
#pragma once

#include <cstdint>

#include "admm_control.h"
#include "design.h"

// ||A||_F^2 / p, the mean squared column norm of the n-by-p A: the units of
// A'A, hence of rho. 1 when A is all zeros or empty.
double meanSquaredColumnNorm(const double* A, std::uint64_t n, std::uint64_t p);
// The same for either form of A (a sparse A's stored entries in the same
// order: the same bits as its dense copy).
double meanSquaredColumnNorm(const Design& A);

// The rho an adaptive solve starts from. Measured on standardised lasso and
// graph problems at n = 200 (the best fixed rho was near 10 times the mean
// squared column norm for p = 2 000 to 20 000) and on A = I (near 5).
constexpr double kStartingRhoFactor = 10.0;
inline double startingRho(double columnScale)
{
    return kStartingRhoFactor * columnScale;
}

// The control of one solve with linear term c (p values): the relative test
// at relTol, with the absolute parts taken from the largest |c_i|: that
// value for the multipliers (units of A'y) and that value over the column
// scale for the coefficients (units of x).
AdmmControl relativeControl(double relTol, bool adaptiveRho, const double* c, std::uint64_t p,
                            double columnScale);
