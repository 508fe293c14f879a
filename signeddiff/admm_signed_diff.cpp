#include "admm_signed_diff.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "blas_lapack.h"
#include "soft_threshold.h"

namespace {

// sqrt of the sum of squared differences, accumulated in index order.
double distance(const double* a, const double* b, std::uint64_t count)
{
    double sum = 0.0;
    for (std::uint64_t i = 0; i < count; ++i) {
        sum += std::pow(a[i] - b[i], 2.0);
    }
    return std::sqrt(sum);
}

}  // namespace

void admmSignedDiff(double* x, const double* factor, const double* c, EdgeList edges,
                    double a, double b, SolveParams params, const std::int64_t* edgeSign,
                    std::uint64_t* iterationsRun)
{
    const std::uint64_t p = params.nCols;
    const std::uint64_t nEdges = params.nEdges;
    const double rho = params.rho;
    const double* w = params.wt;

    // Working vectors, all zero at the start of every call: a solve never
    // warm-starts from a previous one.
    std::vector<double> xPrev(p);
    std::vector<double> z(p);
    std::vector<double> t(nEdges);   // split variable for D*x
    std::vector<double> v(nEdges);   // multiplier of D*x = t
    std::vector<double> u(p);        // multiplier of x = z
    std::vector<double> dx(nEdges);  // D*x of the current iteration
    std::vector<double> q(p);        // D'(rho*t - v)

    const blas_int order = static_cast<blas_int>(p);
    const blas_int ld = leadingDimension(p);
    const blas_int oneColumn = 1;
    const double coefficientThreshold = a / rho;
    const double edgeThreshold = b / rho;

    double rPrev = -1e37;
    std::uint64_t counter = 0;
    std::uint64_t made = 0;

    while (counter < params.aMaxIter) {
        std::fill(q.begin(), q.end(), 0.0);
        for (std::uint64_t k = 0; k < nEdges; ++k) {
            const double s = static_cast<double>(edgeSign[k]);
            const double l = t[k] * rho - v[k];
            q[edges[k].i] = w[k] * l + q[edges[k].i];
            q[edges[k].j] = (s * w[k]) * l + q[edges[k].j];
        }

        for (std::uint64_t i = 0; i < p; ++i) {
            x[i] = (z[i] * rho + (c[i] - u[i])) + q[i];
        }
        blas_int info = 0;
        dpotrs("U", &order, &oneColumn, factor, &ld, x, &ld, &info, 1);

        for (std::uint64_t i = 0; i < p; ++i) {
            const double value = u[i] / rho + x[i];
            z[i] = softThreshold(value, coefficientThreshold);
            u[i] = (x[i] - z[i]) * rho + u[i];
        }

        for (std::uint64_t k = 0; k < nEdges; ++k) {
            const double s = static_cast<double>(edgeSign[k]);
            dx[k] = (s * x[edges[k].j] + x[edges[k].i]) * w[k];
        }
        for (std::uint64_t k = 0; k < nEdges; ++k) {
            const double value = v[k] / rho + dx[k];
            t[k] = softThreshold(value, edgeThreshold);
            v[k] = (dx[k] - t[k]) * rho + v[k];
        }

        // Only the x = z residual enters the test; the change of x is scaled
        // by itself, so for aTol <= 1 that condition is plainly d < aTol.
        const double r = distance(x, z.data(), p);
        const double d = distance(x, xPrev.data(), p);
        ++made;
        if (r < params.aTol * atLeastOne(rPrev) && d < params.aTol * atLeastOne(d)) {
            break;
        }

        std::copy(x, x + p, xPrev.begin());
        ++counter;
        rPrev = r;
    }

    std::copy(z.begin(), z.end(), x);
    if (iterationsRun != nullptr) {
        *iterationsRun = made;
    }
}
