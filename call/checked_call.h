// The rules of a call, once for every host: the checks of every argument and
// option (class, shape, range, finiteness), the defaults, the truncations,
// the edge conversion, the λ path and the route. checkCall turns the host's
// description of a call into a CheckedCall the drivers can run, or fails with
// a CallError; runCheckedCall runs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call_error.h"
#include "call_values.h"
#include "design.h"
#include "edge_list.h"
#include "glm_model.h"
#include "plugin_table.h"
#include "solve_params.h"
#include "solve_run.h"

struct CheckedCall {
    const PluginTraits* plugin = nullptr;
    Design A;                      // n-by-p, dense (column-major) or sparse
    // A sparse A whose host indices are not 64-bit: the call's own copies.
    std::vector<std::uint64_t> colptr;
    std::vector<std::uint64_t> rowind;
    const double* y = nullptr;     // at least n values
    std::vector<Edge> edges;       // 0-based
    std::vector<double> weights;   // the call's own weight array (absolute in the pair plug-ins)
    std::vector<double> lambda1;   // one per λ pair
    std::vector<double> lambda2;
    const double* x0 = nullptr;    // p values, or null: start at zero
    SolveParams params{};          // params.wt points into `weights`
    SolveRun run;                  // route, warm start, verbosity (reports: set by the host)
    GlmModel model;                // family, weights, offset, intercept (pointers into the host's arrays)
    const double* penaltyFactor = nullptr;  // p values, or null: 1 for every coefficient
    std::vector<std::string> warnings;  // unknown option fields, one message each
    // y holds more than n values: the message of the warning
    // <plugin>:longResponse, or empty.
    std::string longResponseWarning;
    int threads = 0;  // BLAS threads asked for: 0 is the thread policy

    std::uint64_t pathLength() const { return lambda1.size(); }
};

// Checks the call in the order of the arguments and fills `call`. Throws
// CallError on the first broken rule (std::bad_alloc if the call's own arrays
// do not fit).
void checkCall(const PluginTraits& plugin, const CallArguments& arguments, CheckedCall& call);

struct CallOutcome {
    bool ok = true;
    CallError error{};
    int blasThreads = 0;  // the BLAS threads the call ran with; 0 where the BLAS is not ours
};

// Runs a checked call: x (p-by-pathLength) comes from the host all zeros;
// every column is set to x0 when one was given, then the driver runs. `reports` holds
// pathLength records, or is null when the host wants none. The BLAS threads
// are set for the call by the thread policy (or the threads option) and put
// back afterwards. Never throws: an
// interrupt, a shortage of memory or an exception becomes the outcome's error.
CallOutcome runCheckedCall(CheckedCall& call, double* x, SolveReport* reports) noexcept;

// The work the thread policy weighs for a call (guard/thread_policy.h): the
// entries of A, n·p, or of the p-by-p system matrix when the dense route is
// asked for and that is larger.
double threadWork(const CheckedCall& call);

// The words the hosts use for a status and a route.
const char* statusName(SolveStatus status);
