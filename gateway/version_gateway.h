// The MEX adapter of edgediff_version: the build record of call/build_info.h
// as MATLAB and Octave values, or printed.
#pragma once

#include "mex.h"

// edgediff_version with no output prints the version, the BLAS and whether
// CHOLMOD is in; V = edgediff_version returns the version text and
// [V, BUILD] = edgediff_version also the record as a structure. It takes no
// input (edgediff_version:tooManyInputs) and at most two outputs
// (edgediff_version:tooManyOutputs).
void runVersionGateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
