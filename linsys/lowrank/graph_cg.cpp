/*
 * Solves S X = B by preconditioned conjugate gradients, improving the caller's X in place. The
 * workspace must be prepared first, because the solver takes the number of columns from it. A
 * single column goes through a fused loop of its own; a wider block shares one matrix product per
 * step while each column keeps its own step length, bound and active flag. The returned count does
 * not tell whether a column met its bound, lost its positive curvature or ran out of steps.
 */
#include "graph_cg.h"

#include <algorithm>
#include <cmath>

void prepareCgWorkspace(CgWorkspace& workspace, std::uint64_t p, std::uint64_t width)
{
    workspace.width = width;
    workspace.residual.assign(p * width, 0.0);
    workspace.direction.assign(p * width, 0.0);
    workspace.product.assign(p * width, 0.0);
    workspace.preconditioned.assign(p * width, 0.0);
    workspace.alpha.assign(width, 0.0);
    workspace.beta.assign(width, 0.0);
    workspace.rz.assign(width, 0.0);
    workspace.bound.assign(width, 0.0);
    workspace.residualSquared.assign(width, 0.0);
    workspace.active.assign(width, 0);
}

namespace {

// Four partial sums, combined at the end: the dot products of one column run
// at the speed of the loads rather than of a chain of dependent additions.
struct Sum4 {
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    // i & 3 is i mod 4, so the indices 0, 4, 8 go to part[0] and 1, 5, 9 to part[1]. The grouping
    // changes the rounding, so the last bits can differ from those of a plain running sum.
    void add(std::uint64_t i, double v) { part[i & 3] += v; }
    double total() const { return (part[0] + part[1]) + (part[2] + part[3]); }
};

// One right-hand side, with the loops fused as far as the method allows:
// q = S d together with d'q, then x, r, z and the two norms in one pass,
// then the new direction.
std::uint64_t solveOneByCg(const GraphMatrix& matrix, const double* inverseDiagonal,
                           const double* b, double* x, CgWorkspace& workspace)
{
    const std::uint64_t p = matrix.order;
    const std::int64_t* start = matrix.rowStart.data();
    const std::int64_t* column = matrix.column.data();
    const double* value = matrix.value.data();
    double* r = workspace.residual.data();
    double* d = workspace.direction.data();
    double* q = workspace.product.data();
    double* z = workspace.preconditioned.data();

    multiplyGraphMatrix(matrix, x, q, 1);
    Sum4 bb, rzSum, rrSum;
    for (std::uint64_t i = 0; i < p; ++i) {
        r[i] = b[i] - q[i];
        z[i] = r[i] * inverseDiagonal[i];
        d[i] = z[i];
        bb.add(i, b[i] * b[i]);
        rzSum.add(i, r[i] * z[i]);
        rrSum.add(i, r[i] * r[i]);
    }
    // Squared norms are compared, which saves the root: for ||b||^2 = 4 the bound is 1e-28 * 4 =
    // 4e-28.
    const double bound = kCgRelativeResidual * kCgRelativeResidual * bb.total();
    // This also takes a b so small that its squares underflow. A bound of 0 could otherwise be met
    // only by a residual of exactly 0.
    if (bound == 0.0) {
        std::fill(x, x + p, 0.0);
        return 0;
    }
    double rz = rzSum.total();
    std::uint64_t steps = 0;
    // A guess that already meets the bound is kept and 0 steps are returned. A NaN makes the
    // comparison false, so it starts no step either.
    bool active = rrSum.total() > bound;
    while (active && steps < kCgMaxSteps) {
        ++steps;
        Sum4 dq;
        // Row i reads d, which this pass does not change, so q[i] is final at once and its share
        // of d'q can be added in the same pass.
        for (std::uint64_t i = 0; i < p; ++i) {
            double sum = 0.0;
            for (std::int64_t m = start[i]; m < start[i + 1]; ++m) {
                sum += value[m] * d[column[m]];
            }
            q[i] = sum;
            dq.add(i, d[i] * sum);
        }
        const double curvature = dq.total();
        // For a positive definite S and a nonzero d, d'Sd is positive. The test comes before the
        // update, so x keeps its last iterate when the loop ends here, though the step has been
        // counted.
        if (!(curvature > 0.0 && std::isfinite(curvature))) {
            break;
        }
        const double alpha = rz / curvature;
        Sum4 rzNew, rr;
        for (std::uint64_t i = 0; i < p; ++i) {
            x[i] += alpha * d[i];
            r[i] -= alpha * q[i];
            z[i] = r[i] * inverseDiagonal[i];
            rzNew.add(i, r[i] * z[i]);
            rr.add(i, r[i] * r[i]);
        }
        // The negated form ends the loop on a NaN residual as well, which rr <= bound would not
        // do.
        if (!(rr.total() > bound)) {
            break;
        }
        // This ratio makes the next direction conjugate to the last one with respect to S. It
        // needs the old r'z, so it is taken before rz is overwritten.
        const double beta = rzNew.total() / rz;
        rz = rzNew.total();
        for (std::uint64_t i = 0; i < p; ++i) {
            d[i] = z[i] + beta * d[i];
        }
    }
    return steps;
}

}  // namespace

std::uint64_t solveByCg(const GraphMatrix& matrix, const double* inverseDiagonal, const double* B,
                        double* X, CgWorkspace& workspace)
{
    if (workspace.width == 1) {
        return solveOneByCg(matrix, inverseDiagonal, B, X, workspace);
    }
    const std::uint64_t p = matrix.order;
    const std::uint64_t m = workspace.width;
    double* r = workspace.residual.data();
    double* d = workspace.direction.data();
    double* q = workspace.product.data();
    double* z = workspace.preconditioned.data();
    double* alpha = workspace.alpha.data();
    double* beta = workspace.beta.data();
    double* rz = workspace.rz.data();
    double* bound = workspace.bound.data();
    double* rr = workspace.residualSquared.data();
    unsigned char* active = workspace.active.data();

    // r = b - S x, z = D^-1 r, d = z.
    multiplyGraphMatrix(matrix, X, q, m);
    std::fill(bound, bound + m, 0.0);
    std::fill(rz, rz + m, 0.0);
    std::fill(rr, rr + m, 0.0);
    for (std::uint64_t i = 0; i < p; ++i) {
        for (std::uint64_t c = 0; c < m; ++c) {
            const std::uint64_t at = i * m + c;
            const double b = B[at];
            r[at] = b - q[at];
            z[at] = r[at] * inverseDiagonal[i];
            d[at] = z[at];
            bound[c] += b * b;
            rz[c] += r[at] * z[at];
            rr[c] += r[at] * r[at];
        }
    }
    // The number of active columns. Wherever a flag is cleared this count must drop with it, or
    // the loop would go on after the last column has stopped.
    std::uint64_t running = 0;
    for (std::uint64_t c = 0; c < m; ++c) {
        bound[c] = kCgRelativeResidual * kCgRelativeResidual * bound[c];
        if (bound[c] == 0.0) {
            // b = 0: the solution is 0 whatever the start.
            for (std::uint64_t i = 0; i < p; ++i) {
                X[i * m + c] = 0.0;
            }
            active[c] = 0;
        } else {
            active[c] = rr[c] > bound[c] ? 1 : 0;
        }
        running += active[c];
    }

    std::uint64_t steps = 0;
    while (running > 0 && steps < kCgMaxSteps) {
        ++steps;
        multiplyGraphMatrix(matrix, d, q, m);
        std::fill(alpha, alpha + m, 0.0);  // here: d'q
        for (std::uint64_t i = 0; i < p; ++i) {
            for (std::uint64_t c = 0; c < m; ++c) {
                alpha[c] += d[i * m + c] * q[i * m + c];
            }
        }
        for (std::uint64_t c = 0; c < m; ++c) {
            // A column that stopped, or whose curvature is not positive
            // (rounding at the end, or a NaN), takes no step.
            const bool step = active[c] && alpha[c] > 0.0 && std::isfinite(alpha[c]);
            if (active[c] && !step) {
                active[c] = 0;
                --running;
            }
            // A zero step leaves X and r of a stopped column unchanged for finite d and q, so the
            // update loop below needs no branch.
            alpha[c] = step ? rz[c] / alpha[c] : 0.0;
        }
        std::fill(beta, beta + m, 0.0);  // here: the new r'z
        std::fill(rr, rr + m, 0.0);
        for (std::uint64_t i = 0; i < p; ++i) {
            for (std::uint64_t c = 0; c < m; ++c) {
                const std::uint64_t at = i * m + c;
                X[at] += alpha[c] * d[at];
                r[at] -= alpha[c] * q[at];
                z[at] = r[at] * inverseDiagonal[i];
                beta[c] += r[at] * z[at];
                rr[c] += r[at] * r[at];
            }
        }
        for (std::uint64_t c = 0; c < m; ++c) {
            if (!active[c]) {
                continue;
            }
            if (!(rr[c] > bound[c])) {
                active[c] = 0;
                --running;
                continue;
            }
            // beta[c] holds the new r'z up to here and the ratio afterwards. With a new value of 2
            // and an old one of 8, rz becomes 2 and beta 0.25.
            const double ratio = beta[c] / rz[c];
            rz[c] = beta[c];
            beta[c] = ratio;
        }
        for (std::uint64_t i = 0; i < p; ++i) {
            for (std::uint64_t c = 0; c < m; ++c) {
                const std::uint64_t at = i * m + c;
                // A column that has stopped may still hold r'z in beta instead of a ratio, so its
                // direction is left alone.
                if (active[c]) {
                    d[at] = z[at] + beta[c] * d[at];
                }
            }
        }
    }
    // The block takes its steps together, so this is the count of the column that ran longest.
    return steps;
}
