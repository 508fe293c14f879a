#include "plugin_gateway.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "checked_call.h"
#include "mex_values.h"
#include "solve_path.h"

namespace {

constexpr int kInputCount = 6;
constexpr int kOutputCount = 2;

// An error to raise once the call's C++ objects are gone: plain data only, so
// that the frame raising it has nothing to destroy (mexErrMsgIdAndTxt does not
// return: it longjmps in MATLAB and throws in Octave).
struct PendingError {
    bool raised;
    char identifier[96];
    char message[600];
};

void setPendingError(PendingError& pending, const char* plugin, const char* reason,
                     const std::string& message)
{
    pending.raised = true;
    std::snprintf(pending.identifier, sizeof pending.identifier, "%s:%s", plugin, reason);
    // Both hosts name the function with the message already (Octave prefixes
    // "<plugin>: ", MATLAB says "Error using <plugin>").
    std::snprintf(pending.message, sizeof pending.message, "%s", message.c_str());
}

mxArray* rowOf(const std::vector<std::uint64_t>& values)
{
    mxArray* row = mxCreateDoubleMatrix(1, values.size(), mxREAL);
    double* data = mxGetPr(row);
    for (std::size_t k = 0; k < values.size(); ++k) {
        data[k] = static_cast<double>(values[k]);
    }
    return row;
}

mxArray* rowOf(const std::vector<double>& values)
{
    mxArray* row = mxCreateDoubleMatrix(1, values.size(), mxREAL);
    double* data = mxGetPr(row);
    for (std::size_t k = 0; k < values.size(); ++k) {
        data[k] = values[k];
    }
    return row;
}

// The second output: a 1-by-L structure array, one element per λ pair.
mxArray* makeInfo(const std::vector<SolveReport>& reports)
{
    static const char* const fields[] = {"status",    "solver",       "iterations",
                                         "passes",    "objective",    "objectiveTrace",
                                         "residual",  "change",       "limitedSolves",
                                         "relPrimal", "relDual",      "finalRho",
                                         "gap",       "workingSetSize", "workingSetRounds",
                                         "setupSeconds", "solveSeconds"};
    const int fieldCount = sizeof fields / sizeof fields[0];
    mxArray* info = mxCreateStructMatrix(1, reports.size(), fieldCount, const_cast<const char**>(fields));
    for (std::size_t k = 0; k < reports.size(); ++k) {
        const SolveReport& report = reports[k];
        const mwIndex e = static_cast<mwIndex>(k);
        mxSetField(info, e, "status", mxCreateString(statusName(report.status)));
        mxSetField(info, e, "solver", mxCreateString(routeName(report.route)));
        mxSetField(info, e, "iterations", rowOf(report.iterations));
        mxSetField(info, e, "passes", mxCreateDoubleScalar(static_cast<double>(report.passes)));
        mxSetField(info, e, "objective", mxCreateDoubleScalar(report.objective));
        mxSetField(info, e, "objectiveTrace", rowOf(report.objectiveTrace));
        mxSetField(info, e, "residual", mxCreateDoubleScalar(report.residual));
        mxSetField(info, e, "change", mxCreateDoubleScalar(report.change));
        mxSetField(info, e, "limitedSolves",
                   mxCreateDoubleScalar(static_cast<double>(report.limitedSolves)));
        mxSetField(info, e, "relPrimal", mxCreateDoubleScalar(report.relPrimal));
        mxSetField(info, e, "relDual", mxCreateDoubleScalar(report.relDual));
        mxSetField(info, e, "finalRho", mxCreateDoubleScalar(report.finalRho));
        mxSetField(info, e, "gap", mxCreateDoubleScalar(report.gap));
        mxSetField(info, e, "workingSetSize",
                   mxCreateDoubleScalar(static_cast<double>(report.workingSetSize)));
        mxSetField(info, e, "workingSetRounds",
                   mxCreateDoubleScalar(static_cast<double>(report.workingSetRounds)));
        mxSetField(info, e, "setupSeconds", mxCreateDoubleScalar(report.setupSeconds));
        mxSetField(info, e, "solveSeconds", mxCreateDoubleScalar(report.solveSeconds));
    }
    return info;
}

CallArguments describeCall(const mxArray* prhs[])
{
    CallArguments arguments;
    arguments.A = describeValue(prhs[0]);
    arguments.y = describeValue(prhs[1]);
    arguments.E.matrix = describeValue(prhs[2]);
    arguments.lambda1 = describeValue(prhs[3]);
    arguments.lambda2 = describeValue(prhs[4]);
    arguments.options = describeOptions(prhs[5]);
    return arguments;
}

// The checks, in a frame of their own. On success `call` holds the checked
// call; on failure `pending` holds the error.
void checkInFrame(const PluginTraits& plugin, const mxArray* prhs[], CheckedCall& call,
                  PendingError& pending)
{
    try {
        const CallArguments arguments = describeCall(prhs);
        checkCall(plugin, arguments, call);
    } catch (const CallError& error) {
        setPendingError(pending, plugin.name, error.reason, error.message);
    } catch (const std::bad_alloc&) {
        setPendingError(pending, plugin.name, callReason::outOfMemory,
                        "not enough memory to read the arguments");
    }
}

// The outputs and the solve, in a frame of their own.
void runInFrame(CheckedCall& call, int nlhs, mxArray* plhs[], PendingError& pending)
{
    const char* name = call.plugin->name;
    try {
        const std::uint64_t count = call.pathLength();
        // The output belongs to the caller from here on, also when no output
        // was asked for and when the solve fails.
        mxArray* result = mxCreateDoubleMatrix(static_cast<mwSize>(call.params.nCols),
                                               static_cast<mwSize>(count), mxREAL);
        plhs[0] = result;
        std::vector<SolveReport> reports(nlhs >= 2 ? count : 0);
        const CallOutcome outcome =
            runCheckedCall(call, mxGetPr(result), reports.empty() ? nullptr : reports.data());
        if (!outcome.ok) {
            setPendingError(pending, name, outcome.error.reason, outcome.error.message);
            return;
        }
        if (nlhs >= 2) {
            plhs[1] = makeInfo(reports);
        }
    } catch (const std::bad_alloc&) {
        setPendingError(pending, name, callReason::outOfMemory,
                        "not enough memory for the second output");
    }
}

}  // namespace

void runPluginGateway(const char* name, int nlhs, mxArray* plhs[], int nrhs,
                      const mxArray* prhs[])
{
    PendingError pending;
    pending.raised = false;
    const PluginTraits* plugin = findPlugin(name);
    if (plugin == nullptr) {
        mexErrMsgIdAndTxt("edgediff:internalError", "unknown plug-in %s", name);
    }
    if (nlhs > kOutputCount) {
        char identifier[96];
        std::snprintf(identifier, sizeof identifier, "%s:tooManyOutputs", name);
        mexErrMsgIdAndTxt(identifier,
                          "returns at most two outputs, [x, info]; %d outputs were requested",
                          nlhs);
    }
    if (nrhs < kInputCount) {
        char identifier[96];
        std::snprintf(identifier, sizeof identifier, "%s:notEnoughInputs", name);
        mexErrMsgIdAndTxt(identifier,
                          "needs six inputs, x = %s(A, y, E, lambda1, lambda2, opts); got %d "
                          "(opts may be struct() or [] for the defaults)",
                          name, nrhs);
    }

    // The checked call lives on the heap so that the warnings below can be
    // raised from this frame, which owns no C++ object: a host that turns a
    // warning into an error leaves this frame without unwinding it.
    CheckedCall* call = new (std::nothrow) CheckedCall;
    if (call == nullptr) {
        setPendingError(pending, name, callReason::outOfMemory,
                        "not enough memory to read the arguments");
    } else {
        checkInFrame(*plugin, prhs, *call, pending);
    }
    if (!pending.raised) {
        char identifier[96];
        std::snprintf(identifier, sizeof identifier, "%s:%s", name, callReason::unknownOption);
        for (const std::string& warning : call->warnings) {
            mexWarnMsgIdAndTxt(identifier, "%s", warning.c_str());
        }
        if (!call->longResponseWarning.empty()) {
            std::snprintf(identifier, sizeof identifier, "%s:%s", name, callReason::longResponse);
            mexWarnMsgIdAndTxt(identifier, "%s", call->longResponseWarning.c_str());
        }
        runInFrame(*call, nlhs, plhs, pending);
    }
    delete call;

    if (pending.raised) {
        if (std::string(pending.identifier).find(":interrupted") != std::string::npos) {
            clearHostInterrupt();
        }
        // Does not return. Nothing in this frame needs destroying.
        mexErrMsgIdAndTxt(pending.identifier, "%s", pending.message);
    }
}
