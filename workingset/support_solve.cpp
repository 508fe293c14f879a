#include "support_solve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dense_products.h"
#include "design_products.h"

namespace {

// Coordinates that reach 0 within this share of the step of the first one
// leave the support together (they cross at the same point, to rounding).
constexpr double kSameReach = 1e-9;

// Solves the support's system into scratch.beta; false where it is singular.
bool solveSystem(const DescentProblem& problem, const double* x, SupportSolve& scratch)
{
    const Design& A = problem.A;
    const std::uint64_t n = A.n;
    const std::uint64_t r = scratch.support.size();
    scratch.columns.resize(n * r);
    scratch.column.assign(A.p, r);
    scratch.ones.assign(A.p, 1.0);
    scratch.beta.resize(r);
    for (std::uint64_t k = 0; k < r; ++k) {
        scratch.column[scratch.support[k]] = k;
    }
    designTimesGroups(A, scratch.column.data(), scratch.ones.data(), r, scratch.columns.data());
    for (std::uint64_t k = 0; k < r; ++k) {
        const std::uint64_t j = scratch.support[k];
        const double a = problem.weight[j];
        scratch.beta[k] = problem.c[j] - (a > 0.0 ? std::copysign(a, x[j]) : 0.0);
    }
    scratch.system.assign(r * r, 0.0);
    gramUpper(scratch.columns.data(), n, r, scratch.system.data());
    return solvePositiveDefinite(scratch.system.data(), r, scratch.beta.data());
}

}  // namespace

double supportSolveWork(std::uint64_t n, std::uint64_t r)
{
    const double dn = static_cast<double>(n);
    const double dr = static_cast<double>(r);
    return dn * dr * dr + dr * dr * dr / 3.0 + 2.0 * dn * dr;
}

bool solveOnSupport(const DescentProblem& problem, double* x, SupportSolve& scratch,
                    double& work)
{
    const std::uint64_t n = problem.A.n;
    const std::uint64_t m = problem.A.p;
    scratch.support.clear();
    for (std::uint64_t j = 0; j < m; ++j) {
        if (x[j] != 0.0) {
            scratch.support.push_back(j);
        }
    }
    bool moved = false;
    for (std::uint64_t step = 0; step < kSupportSolveSteps; ++step) {
        const std::uint64_t r = scratch.support.size();
        if (r == 0 || r > n || r > kSupportSolveMaxSize) {
            return moved;
        }
        work += supportSolveWork(n, r);
        if (!solveSystem(problem, x, scratch)) {
            return moved;
        }
        // The share of the segment from x to beta where the first signed
        // coordinate reaches 0 (none: 1 and beyond). A coordinate without
        // weight has no sign to keep.
        const double never = std::numeric_limits<double>::infinity();
        double alpha = never;
        for (std::uint64_t k = 0; k < r; ++k) {
            const std::uint64_t j = scratch.support[k];
            if (!(problem.weight[j] > 0.0)) {
                continue;
            }
            const double before = std::fabs(x[j]);
            const double after = std::copysign(1.0, x[j]) * scratch.beta[k];
            if (!(after > 0.0)) {
                alpha = std::min(alpha, before / (before - after));
            }
        }
        if (alpha == never) {
            for (std::uint64_t k = 0; k < r; ++k) {
                x[scratch.support[k]] = scratch.beta[k];
            }
            return true;
        }
        // Step to the first zero; the coordinates that reach it leave.
        const double last = alpha + kSameReach * alpha;
        std::uint64_t kept = 0;
        for (std::uint64_t k = 0; k < r; ++k) {
            const std::uint64_t j = scratch.support[k];
            const double before = x[j];
            const double value = before + alpha * (scratch.beta[k] - before);
            bool leaves = false;
            if (problem.weight[j] > 0.0) {
                const double after = std::copysign(1.0, before) * scratch.beta[k];
                const double magnitude = std::fabs(before);
                leaves = !(after > 0.0) && magnitude / (magnitude - after) <= last;
                leaves = leaves || !(std::copysign(1.0, before) * value > 0.0);
            }
            x[j] = leaves ? 0.0 : value;
            if (!leaves) {
                scratch.support[kept++] = j;
            }
        }
        scratch.support.resize(kept);
        moved = true;
    }
    return moved;
}
