// [x, info] = edgemag(A, y, E, lambda1, lambda2, opts)    help: matlab/edgemag.m
#include "plugin_gateway.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runPluginGateway("edgemag", nlhs, plhs, nrhs, prhs);
}
