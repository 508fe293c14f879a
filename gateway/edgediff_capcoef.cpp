// x = edgediff_capcoef(A, y, E, lambda1, lambda2, opts)
// Help: matlab/edgediff_capcoef.m, the one copy of the help text (installed next to the plug-in).
#include "plugin_gateway.h"
#include "solve_signed_diff_capped.h"

namespace {
void solveCappedCoefficients(const double* A, const double* y, double* x, EdgeList edges,
                             double lambda1, double lambda2, const SolveParams& params)
{
    solveSignedDiffCapped(A, y, x, edges, lambda1, lambda2, params, CappedTerms::coefficient);
}

constexpr PluginTraits kPlugin{"edgediff_capcoef", TauOption::read, WeightSigns::kept,
                               solveCappedCoefficients};
}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runPluginGateway(kPlugin, nlhs, plhs, nrhs, prhs);
}
