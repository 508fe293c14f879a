// [v, build] = edgediff_version()    help: matlab/edgediff_version.m
#include "version_gateway.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    runVersionGateway(nlhs, plhs, nrhs, prhs);
}
