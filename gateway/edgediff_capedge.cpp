// [x, info] = edgediff_capedge(A, y, E, lambda1, lambda2, opts)    help: matlab/edgediff_capedge.m
#include "plugin_gateway.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runPluginGateway("edgediff_capedge", nlhs, plhs, nrhs, prhs);
}
