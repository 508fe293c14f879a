// [x, info] = edgemag_capboth(A, y, E, lambda1, lambda2, opts)    help: matlab/edgemag_capboth.m
#include "plugin_gateway.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runPluginGateway("edgemag_capboth", nlhs, plhs, nrhs, prhs);
}
