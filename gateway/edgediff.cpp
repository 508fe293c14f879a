// [x, info] = edgediff(A, y, E, lambda1, lambda2, opts)    help: matlab/edgediff.m
#include "plugin_gateway.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runPluginGateway("edgediff", nlhs, plhs, nrhs, prhs);
}
