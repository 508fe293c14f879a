#include "admm_pair_split.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "blas_lapack.h"
#include "edge_adjoint.h"
#include "soft_threshold.h"
#include "working_storage.h"

void admmPairSplit(double* x, const double* factor, const double* c, EdgeList edges,
                   double a, double b, double cc, SolveParams params,
                   std::uint64_t* iterationsRun)
{
    const std::uint64_t p = params.nCols;
    const std::uint64_t nEdges = params.nEdges;
    const std::size_t edgeRows = matrixElementCount(2, nEdges);
    const double rho = params.rho;
    const double* w = params.wt;

    // Everything is taken here, zero-filled; the loop only overwrites.
    std::vector<double> xPrev(p, 0.0);
    std::vector<double> z(p, 0.0);
    std::vector<double> t(edgeRows, 0.0);  // split copy of D*x
    std::vector<double> v(edgeRows, 0.0);  // multiplier of D*x = t
    std::vector<double> u(p, 0.0);         // multiplier of x = z
    std::vector<double> dx(edgeRows, 0.0);
    std::vector<double> rhs(p, 0.0);

    const blas_int order = static_cast<blas_int>(p);
    const blas_int ld = leadingDimension(p);
    const blas_int nrhs = 1;
    const double coefficientThreshold = b / rho;
    const double edgeThreshold = cc / rho;
    const double tScale = a * rho;
    const double vScale = -a;

    // The residual test compares with the previous iteration's primal
    // residual only, so one value is kept instead of a record per iteration.
    double previousResidual = 0.0;
    std::uint64_t iter = 0;
    std::uint64_t made = 0;
    while (iter < params.aMaxIter) {
        // rhs = D'(rho*t - v), applied edge by edge.
        std::fill(rhs.begin(), rhs.end(), 0.0);
        addEdgeAdjoint(edges, t.data(), rhs.data(), nEdges, tScale, w);
        addEdgeAdjoint(edges, v.data(), rhs.data(), nEdges, vScale, w);

        for (std::uint64_t i = 0; i < p; ++i) {
            x[i] = (z[i] * rho + (c[i] - u[i])) + rhs[i];
        }
        // The factor comes from a successful dpotrf, so info is not examined.
        blas_int info = 0;
        dpotrs("U", &order, &nrhs, factor, &ld, x, &ld, &info, 1);

        for (std::uint64_t i = 0; i < p; ++i) {
            const double shifted = u[i] / rho + x[i];
            z[i] = softThreshold(shifted, coefficientThreshold);
            u[i] = (x[i] - z[i]) * rho + u[i];
        }

        for (std::uint64_t k = 0; k < nEdges; ++k) {
            const double xi = x[edges[k].i];
            const double xj = x[edges[k].j];
            dx[2 * k] = ((xi - xj) * a) * w[k];
            dx[2 * k + 1] = ((xi + xj) * a) * w[k];
        }

        for (std::size_t m = 0; m < edgeRows; ++m) {
            const double shifted = v[m] / rho + dx[m];
            t[m] = softThreshold(shifted, edgeThreshold);
            v[m] = (dx[m] - t[m]) * rho + v[m];
        }

        double residualSum = 0.0;
        double changeSum = 0.0;
        for (std::uint64_t i = 0; i < p; ++i) {
            const double gap = x[i] - z[i];
            residualSum += gap * gap;
            const double change = x[i] - xPrev[i];
            changeSum += change * change;
        }
        const double residual = std::sqrt(residualSum);
        const double change = std::sqrt(changeSum);

        // Iteration 0 is never tested (x_prev is still zero there). The change
        // test is relative to this iteration's change itself, so with
        // aTol <= 1 it passes only when the change is below aTol.
        if (iter > 0 && residual < params.aTol * atLeastOne(previousResidual) &&
            change < params.aTol * atLeastOne(change)) {
            made = iter + 1;
            break;
        }
        previousResidual = residual;
        std::copy(x, x + p, xPrev.begin());
        ++iter;
        made = iter;
    }

    // The sparse iterate is the result: shrunken coefficients are exactly 0.
    std::copy(z.begin(), z.end(), x);
    if (iterationsRun != nullptr) {
        *iterationsRun = made;
    }
}
