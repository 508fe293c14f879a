// The MEX adapter shared by the seven plug-ins: describes the mxArray inputs
// to the call layer, makes the outputs, runs the checked call and turns its
// errors and warnings into host errors and warnings. An entry file only names
// its plug-in.
#pragma once

#include "mex.h"

// The whole call of plug-in `name`. Raises a host error (identifier
// "<name>:<reason>") for broken inputs, before anything is allocated, and when
// the call is interrupted or runs out of memory, after everything is released.
void runPluginGateway(const char* name, int nlhs, mxArray* plhs[], int nrhs,
                      const mxArray* prhs[]);

// Clears the host's interrupt request once the call has reported it.
void clearHostInterrupt();
