// The stop rule of the difference-of-convex outer loops.
#pragma once

#include <cmath>

// True when the objective has settled: |f - fPrev| < scale*tol, the scale being
// fPrev when that is at least 1 and 1 below (relative test for large
// objectives, absolute for small ones). Strict, so a NaN never settles.
inline bool objectiveSettled(double f, double fPrev, double tol)
{
    const double scale = fPrev < 1 ? 1.0 : fPrev;
    return scale * tol > std::fabs(f - fPrev);
}
