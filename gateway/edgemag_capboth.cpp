// x = edgemag_capboth(A, y, E, lambda1, lambda2, opts)
// Help: matlab/edgemag_capboth.m, the one copy of the help text (installed next to the plug-in).
#include "plugin_gateway.h"
#include "solve_pair_mag.h"

namespace {
void solveCappedMagnitudes(const double* A, const double* y, double* x, EdgeList edges,
                           double lambda1, double lambda2, const SolveParams& params)
{
    solvePairMag(A, y, x, edges, lambda1, lambda2, params, MagnitudePenalty::capped);
}

constexpr PluginTraits kPlugin{"edgemag_capboth", TauOption::read, WeightSigns::absolute,
                               solveCappedMagnitudes};
}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runPluginGateway(kPlugin, nlhs, plhs, nrhs, prhs);
}
