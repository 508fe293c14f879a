// [x, info] = edgemax(A, y, E, lambda1, lambda2, opts)    help: matlab/edgemax.m
#include "plugin_gateway.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runPluginGateway("edgemax", nlhs, plhs, nrhs, prhs);
}
