/*
 * x = edgediff_capedge(A, y, E, lambda1, lambda2, opts)
 *
 * Signed-difference fusion with a capped edge penalty: minimises
 *   0.5*||A*x - y||^2 + lambda1*sum_i |x_i|
 *                     + (lambda2/tau)*sum_k |w_k|*min(|x_i + s_k*x_j|, tau)
 * by a difference-of-convex loop around ADMM. Edge k joins x_i and x_j; s_k
 * is -1 for a positive weight w_k, +1 for a negative one, 0 for zero.
 *
 *   A        n-by-p real double matrix of samples
 *   y        real double array of at least n responses (the first n are used)
 *   E        2-by-nEdges real double matrix; column k holds the 1-based indices
 *            (i; j) of the two coefficients edge k joins, each in 1..p
 *            (fractional values are truncated)
 *   lambda1  weight of the coefficient term, a real scalar
 *   lambda2  weight of the edge term, a real scalar
 *   opts     structure of options, or struct() or [] for all defaults:
 *              tau       cap level, positive and finite              (0.15)
 *              maxIter   outer passes at most, truncated             (100)
 *              tol       outer relative tolerance on the objective   (0.001)
 *              rho       ADMM penalty parameter                      (5)
 *              aTol      ADMM tolerance                              (0.001)
 *              aMaxIter  ADMM iterations per pass at most, truncated (1000)
 *              wt        the w_k, at least nEdges values             (all 1)
 *              x0        starting point, at least p values           (zeros)
 *
 *   x        p-by-1 double, the estimated coefficients
 */
#include "plugin_gateway.h"
#include "solve_signed_diff_capped.h"

namespace {
void solveCappedEdges(const double* A, const double* y, double* x, EdgeList edges,
                      double lambda1, double lambda2, const SolveParams& params)
{
    solveSignedDiffCapped(A, y, x, edges, lambda1, lambda2, params, CappedTerms::edge);
}

constexpr PluginTraits kPlugin{"edgediff_capedge", TauOption::read, WeightSigns::kept,
                               solveCappedEdges};
}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runPluginGateway(kPlugin, nlhs, plhs, nrhs, prhs);
}
