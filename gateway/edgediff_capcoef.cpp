// [x, info] = edgediff_capcoef(A, y, E, lambda1, lambda2, opts)    help: matlab/edgediff_capcoef.m
#include "plugin_gateway.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runPluginGateway("edgediff_capcoef", nlhs, plhs, nrhs, prhs);
}
