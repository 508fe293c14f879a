#include "plugin_gateway.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>

#include "argument_intake.h"
#include "available_memory.h"
#include "option_defaults.h"

namespace {

constexpr int kInputCount = 6;

// Everything the call takes from its inputs, checked and converted, before
// anything is allocated.
struct CallInputs {
    const double* A;  // n-by-p, column-major
    std::uint64_t n;
    std::uint64_t p;
    const double* y;  // at least n values
    const double* E;  // 2*nEdges endpoints, 1-based, checked to lie in 1..p after truncation
    std::uint64_t nEdges;
    double lambda1;
    double lambda2;
    std::uint64_t maxIter;
    std::uint64_t aMaxIter;
    double rho;
    double tol;
    double tau;        // 0 where the plug-in does not read it
    double aTol;
    const double* wt;  // at least nEdges values, or null: every weight 1
    const double* x0;  // at least p values, or null: start at zero
};

// An error to raise once the call's C++ objects are gone: plain data only, so
// that the frame raising it has nothing to destroy.
struct PendingError {
    bool raised;
    char identifier[96];
    char message[560];
};

void setPendingError(PendingError& pending, const PluginTraits& plugin, const char* reason,
                     const char* message)
{
    pending.raised = true;
    std::snprintf(pending.identifier, sizeof pending.identifier, "%s:%s", plugin.name, reason);
    // Both hosts name the function with the message already (Octave prefixes
    // "<plugin>: ", MATLAB says "Error using <plugin>").
    std::snprintf(pending.message, sizeof pending.message, "%s", message);
}

// A byte count as a reader takes it in: "320 GB", "1.5 MB", "800 bytes".
void formatBytes(double bytes, char* text, std::size_t capacity)
{
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    std::size_t unit = 0;
    while (bytes >= 1000 && unit + 1 < sizeof units / sizeof units[0]) {
        bytes /= 1000;
        ++unit;
    }
    std::snprintf(text, capacity, "%.3g %s", bytes, units[unit]);
}

// The p-by-p system matrix is by far the largest working array of every
// driver (the others grow with n, p and nEdges only), so it is the one named.
void describeOutOfMemory(const CallInputs& in, char* text, std::size_t capacity)
{
    const double matrixBytes =
        static_cast<double>(in.p) * static_cast<double>(in.p) * sizeof(double);
    char size[32];
    formatBytes(matrixBytes, size, sizeof size);
    std::snprintf(text, capacity, "not enough memory for the %llu-by-%llu system matrix (%s)",
                  static_cast<unsigned long long>(in.p), static_cast<unsigned long long>(in.p),
                  size);
}

CallInputs readCall(const PluginTraits& plugin, int nlhs, int nrhs, const mxArray* prhs[])
{
    if (nlhs > 1) {
        throw IntakeError(intakeReason::tooManyOutputs,
                          "returns one output, x; %d outputs were requested", nlhs);
    }
    if (nrhs < kInputCount) {
        throw IntakeError(intakeReason::notEnoughInputs,
                          "needs six inputs, x = %s(A, y, E, lambda1, lambda2, opts); got %d "
                          "(opts may be struct() or [] for the defaults)",
                          plugin.name, nrhs);
    }

    CallInputs in{};
    const DoubleMatrix A = readRealMatrix(prhs[0], inputArgument("A (input 1)"));
    in.A = A.data;
    in.n = A.rows;
    in.p = A.cols;
    in.y = readRealValues(prhs[1], inputArgument("y (input 2)"), in.n, "one per row of A");
    const EdgeMatrix E = readEdgeMatrix(prhs[2], inputArgument("E (input 3)"), in.p);
    in.E = E.data;
    in.nEdges = E.nEdges;
    in.lambda1 = readRealScalar(prhs[3], inputArgument("lambda1 (input 4)"));
    in.lambda2 = readRealScalar(prhs[4], inputArgument("lambda2 (input 5)"));

    const OptionSource options(prhs[5], inputArgument("opts (input 6)"));
    in.maxIter = readIterationOption(options, "maxIter", optionDefaults::maxIter);
    in.rho = readScalarOption(options, "rho", optionDefaults::rho);
    in.tol = readScalarOption(options, "tol", optionDefaults::tol);
    // The uncapped plug-ins do not look tau up at all, whatever it holds.
    in.tau = plugin.tau == TauOption::read
                 ? readPositiveOption(options, "tau", optionDefaults::tau)
                 : 0.0;
    in.wt = readArrayOption(options, "wt", in.nEdges, "one per edge, the columns of E");
    in.x0 = readArrayOption(options, "x0", in.p, "one per column of A");
    in.aTol = readScalarOption(options, "aTol", optionDefaults::aTol);
    in.aMaxIter = readIterationOption(options, "aMaxIter", optionDefaults::aMaxIter);

    // A p-by-p matrix whose size does not even fit in an address is refused
    // before the output (p values) is created.
    const std::uint64_t maxEntries = std::numeric_limits<std::size_t>::max() / sizeof(double);
    if (in.p != 0 && in.p > maxEntries / in.p) {
        char text[200];
        describeOutOfMemory(in, text, sizeof text);
        throw IntakeError(intakeReason::outOfMemory, "%s", text);
    }
    return in;
}

enum class DriverOutcome { finished, outOfMemory, failed };

// The one driver call. Exceptions stop here: the drivers throw std::bad_alloc
// when working storage does not fit, and no C++ exception may reach the host.
DriverOutcome callDriver(const PluginTraits& plugin, const CallInputs& in, double* x,
                         EdgeList edges, const SolveParams& params, char* what,
                         std::size_t capacity) noexcept
{
    try {
        plugin.driver(in.A, in.y, x, edges, in.lambda1, in.lambda2, params);
        return DriverOutcome::finished;
    } catch (const WorkingStorageShortage& shortage) {  // names the array and both sizes
        std::snprintf(what, capacity, "%s", shortage.what());
        return DriverOutcome::outOfMemory;
    } catch (const std::bad_alloc&) {
        return DriverOutcome::outOfMemory;
    } catch (const std::length_error&) {  // a std::vector longer than it can be
        return DriverOutcome::outOfMemory;
    } catch (const std::exception& error) {
        std::snprintf(what, capacity, "%s", error.what());
        return DriverOutcome::failed;
    } catch (...) {
        std::snprintf(what, capacity, "unknown exception");
        return DriverOutcome::failed;
    }
}

// Steps after the checks: the weight array, the edge list, the output, the
// record, the driver, the release. Failures are left in `pending`.
void dispatch(const PluginTraits& plugin, const CallInputs& in, mxArray* plhs[],
              PendingError& pending)
{
    // At least one entry each, so that neither host sees a zero-byte request.
    const std::size_t blockEntries = in.nEdges > 0 ? static_cast<std::size_t>(in.nEdges) : 1;

    double* weights = static_cast<double*>(mxMalloc(blockEntries * sizeof(double)));
    for (std::uint64_t k = 0; k < in.nEdges; ++k) {
        weights[k] = in.wt != nullptr ? in.wt[k] : optionDefaults::edgeWeight;
    }
    if (plugin.weights == WeightSigns::absolute) {
        for (std::uint64_t k = 0; k < in.nEdges; ++k) {
            weights[k] = std::fabs(weights[k]);
        }
    }

    // Endpoint t of the list is value t of E truncated toward zero, minus 1.
    Edge* edges = static_cast<Edge*>(mxMalloc(blockEntries * sizeof(Edge)));
    for (std::uint64_t k = 0; k < in.nEdges; ++k) {
        edges[k].i = static_cast<std::uint64_t>(in.E[2 * k]) - 1;
        edges[k].j = static_cast<std::uint64_t>(in.E[2 * k + 1]) - 1;
    }

    // The output belongs to the caller from here on, also when no output was
    // asked for and when the driver fails.
    mxArray* result = mxCreateDoubleMatrix(static_cast<mwSize>(in.p), 1, mxREAL);
    plhs[0] = result;
    double* x = mxGetPr(result);
    if (in.x0 != nullptr && in.p > 0) {
        std::memcpy(x, in.x0, static_cast<std::size_t>(in.p) * sizeof(double));
    }

    SolveParams params{};
    params.nRows = in.n;
    params.nCols = in.p;
    params.nEdges = in.nEdges;
    params.maxIter = in.maxIter;
    params.aMaxIter = in.aMaxIter;
    params.rho = in.rho;
    params.tol = in.tol;
    params.tau = in.tau;
    params.aTol = in.aTol;
    params.wt = weights;

    char what[200] = "";
    const DriverOutcome outcome = callDriver(plugin, in, x, edges, params, what, sizeof what);

    mxFree(weights);
    mxFree(edges);

    if (outcome == DriverOutcome::outOfMemory) {
        char text[200];
        if (what[0] != '\0') {
            std::snprintf(text, sizeof text, "%s", what);
        } else {
            describeOutOfMemory(in, text, sizeof text);
        }
        setPendingError(pending, plugin, intakeReason::outOfMemory, text);
    } else if (outcome == DriverOutcome::failed) {
        char text[300];
        std::snprintf(text, sizeof text, "the solver stopped with an exception: %s", what);
        setPendingError(pending, plugin, intakeReason::internalError, text);
    }
}

// All C++ objects of a call live and die in here.
void runCall(const PluginTraits& plugin, int nlhs, mxArray* plhs[], int nrhs,
             const mxArray* prhs[], PendingError& pending)
{
    CallInputs in{};
    try {
        in = readCall(plugin, nlhs, nrhs, prhs);
    } catch (const IntakeError& error) {
        setPendingError(pending, plugin, error.reason(), error.message());
        return;
    }
    dispatch(plugin, in, plhs, pending);
}

}  // namespace

void runPluginGateway(const PluginTraits& plugin, int nlhs, mxArray* plhs[], int nrhs,
                      const mxArray* prhs[])
{
    PendingError pending;
    pending.raised = false;
    runCall(plugin, nlhs, plhs, nrhs, prhs, pending);
    if (pending.raised) {
        // Does not return. Nothing in this frame needs destroying.
        mexErrMsgIdAndTxt(pending.identifier, "%s", pending.message);
    }
}
