/*
 * Derives the scales that make the stop test independent of the data's units. The column scale is
 * computed once from A, then relativeControl combines it with each linear term.
 */
#include "data_scale.h"

#include <algorithm>
#include <cmath>

#include "design_products.h"

double meanSquaredColumnNorm(const double* A, std::uint64_t n, std::uint64_t p)
{
    if (n == 0 || p == 0) {
        return 1.0;
    }
    double sum = 0.0;
    const std::uint64_t count = n * p;
    for (std::uint64_t k = 0; k < count; ++k) {
        sum += A[k] * A[k];
    }
    const double mean = sum / static_cast<double>(p);
    return mean > 0.0 && std::isfinite(mean) ? mean : 1.0;
}

double meanSquaredColumnNorm(const Design& A)
{
    if (A.n == 0 || A.p == 0) {
        return 1.0;
    }
    const double mean = designSquaredSum(A) / static_cast<double>(A.p);
    // NaN fails the first comparison and overflow the second; both fall back to 1, keeping later
    // divisions by the scale finite.
    return mean > 0.0 && std::isfinite(mean) ? mean : 1.0;
}

AdmmControl relativeControl(double relTol, bool adaptiveRho, const double* c, std::uint64_t p,
                            double columnScale)
{
    double largest = 0.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        largest = std::max(largest, std::fabs(c[i]));
    }
    AdmmControl control;
    control.relTol = relTol;
    control.adaptiveRho = adaptiveRho;
    control.dualScale = largest;
    // Multiplying A by 10 makes c = A'y 10 times larger and columnScale 100 times, so this shrinks
    // tenfold, as x does.
    control.primalScale = largest / columnScale;
    return control;
}
