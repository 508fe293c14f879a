// x = edgediff(A, y, E, lambda1, lambda2, opts)
// Help: matlab/edgediff.m, the one copy of the help text (installed next to the plug-in).
#include "plugin_gateway.h"
#include "solve_signed_diff.h"

namespace {
constexpr PluginTraits kPlugin{"edgediff", TauOption::notRead, WeightSigns::kept,
                               solveSignedDiff};
}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runPluginGateway(kPlugin, nlhs, plhs, nrhs, prhs);
}
