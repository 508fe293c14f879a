// x = edgemax(A, y, E, lambda1, lambda2, opts)
// Help: matlab/edgemax.m, the one copy of the help text (installed next to the plug-in).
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
