/*
 * x = edgemag(A, y, E, lambda1, lambda2, opts)
 *
 * Sparse regression with a magnitude-difference penalty on a graph: minimises
 *   0.5*||A*x - y||^2 + lambda1*sum_i |x_i| + lambda2*sum_k |w_k|*||x_i| - |x_j||
 * by a difference-of-convex loop around ADMM. Edge k joins x_i and x_j; only
 * the magnitude of its weight w_k counts.
 *
 *   A        n-by-p real double matrix of samples
 *   y        real double array of at least n responses (the first n are used)
 *   E        2-by-nEdges real double matrix; column k holds the 1-based indices
 *            (i; j) of the two coefficients edge k joins, each in 1..p
 *            (fractional values are truncated)
 *   lambda1  weight of the coefficient term, a real scalar
 *   lambda2  weight of the edge term, a real scalar
 *   opts     structure of options, or struct() or [] for all defaults:
 *              maxIter   outer passes at most, truncated             (100)
 *              tol       outer relative tolerance on the objective   (0.001)
 *              rho       ADMM penalty parameter                      (5)
 *              aTol      ADMM tolerance                              (0.001)
 *              aMaxIter  ADMM iterations per pass at most, truncated (1000)
 *              wt        the w_k (signs ignored), at least nEdges    (all 1)
 *              x0        starting point, at least p values           (zeros)
 *            tau is not read.
 *
 *   x        p-by-1 double, the estimated coefficients
 */
#include "plugin_gateway.h"
#include "solve_pair_mag.h"

namespace {
void solvePlainMagnitudes(const double* A, const double* y, double* x, EdgeList edges,
                          double lambda1, double lambda2, const SolveParams& params)
{
    solvePairMag(A, y, x, edges, lambda1, lambda2, params, MagnitudePenalty::plain);
}

constexpr PluginTraits kPlugin{"edgemag", TauOption::notRead, WeightSigns::absolute,
                               solvePlainMagnitudes};
}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runPluginGateway(kPlugin, nlhs, plhs, nrhs, prhs);
}
