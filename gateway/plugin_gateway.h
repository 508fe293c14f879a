// The gateway shared by the seven plug-ins: reads and checks the six inputs,
// makes the weight array and the 0-based edge list, creates the output, fills
// the SolveParams record and calls the plug-in's driver once. An entry file
// describes only what differs between plug-ins (PluginTraits) and hands its
// mexFunction arguments to runPluginGateway.
#pragma once

#include "edge_list.h"
#include "mex.h"
#include "solve_params.h"

// driver(A, y, x, edges, lambda1, lambda2, params): leaves its result in x.
using PluginDriver = void (*)(const double* A, const double* y, double* x, EdgeList edges,
                              double lambda1, double lambda2, const SolveParams& params);

// Whether option tau is looked up (the capped plug-ins) or not at all (tau is
// 0 in the record).
enum class TauOption { notRead, read };

// The weight array as the driver sees it: the caller's signs kept (the
// signed-difference drivers derive the edge signs from them) or absolute
// values (the pair-split drivers).
enum class WeightSigns { kept, absolute };

struct PluginTraits {
    const char* name;  // the plug-in's name, the first part of its error identifiers
    TauOption tau;
    WeightSigns weights;
    PluginDriver driver;
};

// The whole call. Raises a host error (identifier "<name>:<reason>") for
// broken inputs, before anything is allocated, and when the driver runs out
// of memory, after everything is released.
void runPluginGateway(const PluginTraits& plugin, int nlhs, mxArray* plhs[], int nrhs,
                      const mxArray* prhs[]);
