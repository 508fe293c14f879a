/*
 * x = edgemax(A, y, E, lambda1, lambda2, opts)
 *
 * Sparse regression with a pairwise-maximum penalty on a graph: minimises
 *   0.5*||A*x - y||^2 + lambda1*sum_i |x_i| + lambda2*sum_k |w_k|*max(|x_i|, |x_j|)
 * by one ADMM solve. Edge k joins x_i and x_j; only the magnitude of its
 * weight w_k counts.
 *
 *   A        n-by-p real double matrix of samples
 *   y        real double array of at least n responses (the first n are used)
 *   E        2-by-nEdges real double matrix; column k holds the 1-based indices
 *            (i; j) of the two coefficients edge k joins, each in 1..p
 *            (fractional values are truncated)
 *   lambda1  weight of the coefficient term, a real scalar
 *   lambda2  weight of the edge term, a real scalar
 *   opts     structure of options, or struct() or [] for all defaults:
 *              rho       ADMM penalty parameter                      (5)
 *              aTol      ADMM tolerance                              (0.001)
 *              aMaxIter  ADMM iterations at most, truncated          (1000)
 *              wt        the w_k (signs ignored), at least nEdges    (all 1)
 *              x0        returned as it is if the system matrix cannot be
 *                        factorised (rho <= 0), at least p values    (zeros)
 *            maxIter and tol are accepted and have no effect here; tau is
 *            not read.
 *
 *   x        p-by-1 double, the estimated coefficients
 */
#include "plugin_gateway.h"
#include "solve_pair_max.h"

namespace {
constexpr PluginTraits kPlugin{"edgemax", TauOption::notRead, WeightSigns::absolute,
                               solvePairMax};
}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runPluginGateway(kPlugin, nlhs, plhs, nrhs, prhs);
}
