// The Python extension module edgediff._core: a thin adapter over the call
// layer (call/). It describes the Python arguments to checkCall, turns a
// CallError into the matching Python exception, releases the GIL while the
// core runs, and builds x and the info dictionaries. The public functions
// and their documentation are in edgediff/_api.py.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "build_info.h"
#include "thread_policy.h"
#include "blas_address_space.h"
#include "call_error.h"
#include "checked_call.h"
#include "gil_release.h"
#include "interrupt_watch.h"
#include "plugin_table.h"
#include "python_values.h"
#include "solve_path.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// The category of the warning about an option name that is not an option;
// made once when the module is imported and never released.
PyObject* g_unknownOptionWarning = nullptr;

// The parameter names of edgediff.solve, as the messages use them, with
// 0-based positions; `renamed` may give other words for A, y, edges, lambda1
// and lambda2 (the estimator calls A "X").
ArgumentNames pythonNames(const py::dict& renamed)
{
    ArgumentNames names;
    names.A = "A";
    names.y = "y";
    names.E = "edges";
    names.lambda1 = "lambda1";
    names.lambda2 = "lambda2";
    names.options = "options";
    names.optionPrefix = "";
    names.edgeCount = "one per edge, the rows of edges";
    names.zeroBasedIndices = true;
    names.longResponseIsError = true;  // no caller relies on a longer y here
    const std::pair<const char*, std::string*> fields[] = {
        {"A", &names.A},           {"y", &names.y},          {"edges", &names.E},
        {"lambda1", &names.lambda1}, {"lambda2", &names.lambda2}};
    for (const auto& field : fields) {
        if (renamed.contains(field.first)) {
            *field.second = py::str(renamed[field.first]).cast<std::string>();
        }
    }
    return names;
}

// Raises the Python form of a call's error: MemoryError for outOfMemory,
// KeyboardInterrupt for an interrupt, TypeError for an argument of the wrong
// kind, RuntimeError for an internal error and ValueError for every other
// broken rule. The exception carries the reason and the identifier
// ("<plugin>:<reason>") as attributes, as the MEX errors carry identifiers.
[[noreturn]] void raiseCallError(const char* plugin, const CallError& error)
{
    const std::string reason = error.reason;
    PyObject* type = PyExc_ValueError;
    if (reason == callReason::outOfMemory) {
        type = PyExc_MemoryError;
    } else if (reason == callReason::interrupted) {
        type = PyExc_KeyboardInterrupt;
    } else if (reason == callReason::internalError) {
        type = PyExc_RuntimeError;
    } else if (error.wrongType) {
        type = PyExc_TypeError;
    }
    py::object instance = py::reinterpret_borrow<py::object>(type)(error.message);
    instance.attr("reason") = reason;
    instance.attr("identifier") = std::string(plugin) + ":" + reason;
    PyErr_SetObject(type, instance.ptr());
    throw py::error_already_set();
}

// Python's main thread, as the module saw it when it was imported.
unsigned long g_mainThread = 0;

// The module `signal`, imported with this module: a call must not import it
// (an import reads and compiles files, which fails under an address-space
// limit that a call's own memory errors report as such). A new reference
// kept for the life of the interpreter (never released: releasing it at
// exit would run after the interpreter is gone).
PyObject* g_signalModule = nullptr;

// Whether Ctrl-C can be caught for this call: only Python's main thread
// receives KeyboardInterrupt, and only while SIGINT is handled by Python's
// default handler (a program that ignores SIGINT or handles it itself keeps
// its choice). C functions only (see asCoreArray in python_values.cpp).
bool canWatchInterrupt()
{
    if (PyThread_get_thread_ident() != g_mainThread) {
        return false;
    }
    const py::handle signal(g_signalModule);
    return signal.attr("getsignal")(signal.attr("SIGINT")).is(signal.attr("default_int_handler"));
}

py::dict infoOf(const SolveReport& report)
{
    py::array_t<std::int64_t> iterations(static_cast<py::ssize_t>(report.iterations.size()));
    for (std::size_t k = 0; k < report.iterations.size(); ++k) {
        iterations.mutable_at(k) = static_cast<std::int64_t>(report.iterations[k]);
    }
    py::array_t<double> trace(static_cast<py::ssize_t>(report.objectiveTrace.size()));
    for (std::size_t k = 0; k < report.objectiveTrace.size(); ++k) {
        trace.mutable_at(k) = report.objectiveTrace[k];
    }
    py::dict info;
    info["status"] = statusName(report.status);
    info["solver"] = routeName(report.route);
    info["iterations"] = iterations;
    info["passes"] = static_cast<std::int64_t>(report.passes);
    info["objective"] = report.objective;
    info["objectiveTrace"] = trace;
    info["residual"] = report.residual;
    info["change"] = report.change;
    info["limitedSolves"] = static_cast<std::int64_t>(report.limitedSolves);
    info["relPrimal"] = report.relPrimal;
    info["relDual"] = report.relDual;
    info["finalRho"] = report.finalRho;
    info["gap"] = report.gap;
    info["workingSetSize"] = static_cast<std::int64_t>(report.workingSetSize);
    info["workingSetRounds"] = static_cast<std::int64_t>(report.workingSetRounds);
    info["setupSeconds"] = report.setupSeconds;
    info["solveSeconds"] = report.solveSeconds;
    if (report.glm) {
        info["intercept"] = report.intercept;
        info["outerIterations"] = static_cast<std::int64_t>(report.outerIterations);
        info["devianceRatio"] = report.devianceRatio;
    }
    return info;
}

// np.ndim(value) == 0, without numpy's Python-level ndim.
bool isScalar(py::handle value)
{
    if (PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr())) {
        return true;
    }
    const py::module_ np = py::module_::import("numpy");
    if (py::isinstance(value, np.attr("generic"))) {
        return true;
    }
    if (py::hasattr(value, "ndim")) {
        return value.attr("ndim").cast<int>() == 0;
    }
    return np.attr("asarray")(value).attr("ndim").cast<int>() == 0;
}

py::object solve(const std::string& name, py::handle A, py::handle y, py::handle edges,
                 py::handle lambda1, py::handle lambda2, const py::dict& options,
                 bool returnInfo, int stacklevel, const py::dict& renamed)
{
    const PythonCallSection section;  // see gil_release.h
    const PluginTraits* plugin = findPlugin(name.c_str());
    if (plugin == nullptr) {
        throw py::value_error("unknown solver '" + name + "'");
    }

    // What the core reads: the arrays stay referenced by `keep` until the
    // call returns.
    py::list keep;
    CallArguments arguments;
    arguments.names = pythonNames(renamed);
    CheckedCall call;
    try {
        arguments.A = describeValue(A, ValueShape::matrix, keep);
        arguments.y = describeValue(y, ValueShape::vector, keep);
        arguments.E = describeEdges(edges, arguments.names.E, keep);
        arguments.lambda1 = describeValue(lambda1, ValueShape::vector, keep);
        arguments.lambda2 = describeValue(lambda2, ValueShape::vector, keep);
        arguments.options.kind = OptionsView::Kind::structure;
        for (const auto& item : options) {
            arguments.options.fields.emplace_back(
                visibleText(py::str(item.first).cast<std::string>()),
                describeValue(item.second, ValueShape::vector, keep));
        }
        checkCall(*plugin, arguments, call);
    } catch (const CallError& error) {
        raiseCallError(plugin->name, error);
    } catch (const std::bad_alloc&) {
        raiseCallError(plugin->name, CallError{callReason::outOfMemory,
                                               "not enough memory to read the arguments", false});
    }
    for (const std::string& warning : call.warnings) {
        if (PyErr_WarnEx(g_unknownOptionWarning, warning.c_str(), stacklevel) < 0) {
            throw py::error_already_set();  // the warning was turned into an error
        }
    }

    // x: zeros, p-by-L in column-major order, or p values for one λ pair
    // given as two scalars.
    const py::ssize_t p = static_cast<py::ssize_t>(call.params.nCols);
    const py::ssize_t count = static_cast<py::ssize_t>(call.pathLength());
    const bool onePair = isScalar(lambda1) && isScalar(lambda2);
    const py::module_ np = py::module_::import("numpy");
    const py::object shape =
        onePair ? py::object(py::make_tuple(p)) : py::object(py::make_tuple(p, count));
    py::array x = np.attr("zeros")(shape, "dtype"_a = np.attr("float64"), "order"_a = "F");
    double* xData = static_cast<double*>(x.mutable_data());
    std::vector<SolveReport> reports(returnInfo ? static_cast<std::size_t>(count) : 0);

    CallOutcome outcome;
    bool lateInterrupt = false;
    {
        InterruptWatch watch(canWatchInterrupt());
        // A Ctrl-C that came while the arguments were read went to Python's
        // own handler, which raises KeyboardInterrupt only when this call
        // returns: after the whole solve. Now that the watch catches every
        // later SIGINT, the earlier one ends the call before it starts.
        if (watch.installed() && PyErr_CheckSignals() != 0) {
            if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt)) {
                throw py::error_already_set();  // another handler's exception
            }
            PyErr_Clear();
            raiseCallError(plugin->name,
                           CallError{callReason::interrupted, "interrupted by the user (Ctrl-C)",
                                     false});
        }
        {
            GilRelease release;
            outcome = runCheckedCall(call, xData, reports.empty() ? nullptr : reports.data());
        }
        // Ctrl-C after the last poll still ends the call as the user asked.
        lateInterrupt = watch.interrupted();
    }
    if (!outcome.ok) {
        raiseCallError(plugin->name, outcome.error);
    }
    if (lateInterrupt) {
        raiseCallError(plugin->name,
                       CallError{callReason::interrupted, "interrupted by the user (Ctrl-C)",
                                 false});
    }
    if (!returnInfo) {
        return std::move(x);
    }
    py::object info;
    if (onePair) {
        info = infoOf(reports[0]);
    } else {
        py::list path;
        for (const SolveReport& report : reports) {
            path.append(infoOf(report));
        }
        info = path;
    }
    return py::make_tuple(x, info);
}

py::tuple pluginNames()
{
    std::size_t count = 0;
    const PluginTraits* plugins = allPlugins(count);
    py::tuple names(count);
    for (std::size_t k = 0; k < count; ++k) {
        names[k] = plugins[k].name;
    }
    return names;
}

// For the plug-ins' tables in Python: which of them read tau and which have
// an outer (difference-of-convex) loop.
py::dict pluginTraits(const std::string& name)
{
    const PluginTraits* plugin = findPlugin(name.c_str());
    if (plugin == nullptr) {
        throw py::value_error("unknown solver '" + name + "'");
    }
    py::dict traits;
    traits["reads_tau"] = plugin->tau == TauOption::read;
    traits["absolute_weights"] = plugin->weights == WeightSigns::absolute;
    traits["outer_loop"] = plugin->outer == OuterLoop::differenceOfConvex;
    return traits;
}

}  // namespace

PYBIND11_MODULE(_core, module)
{
    module.doc() = "The edgediff solver core; use the functions of the edgediff package.";
    restoreBlasThreadVariable();  // the private OpenBLAS has read it by now
    py::module_::import("atexit").attr("register")(py::cpp_function(&beforeInterpreterShutdown));
    g_mainThread = py::module_::import("threading")
                       .attr("main_thread")()
                       .attr("ident")
                       .cast<unsigned long>();
    noteMainThread(g_mainThread);
    g_signalModule = py::module_::import("signal").release().ptr();
    g_unknownOptionWarning = PyErr_NewExceptionWithDoc(
        "edgediff.UnknownOptionWarning",
        "An option name that no solver reads; the option is ignored.", PyExc_UserWarning,
        nullptr);
    if (g_unknownOptionWarning == nullptr) {
        throw py::error_already_set();
    }
    module.attr("UnknownOptionWarning") =
        py::reinterpret_borrow<py::object>(g_unknownOptionWarning);
    module.def("solve", &solve, "name"_a, "A"_a, "y"_a, "edges"_a, "lambda1"_a, "lambda2"_a,
               "options"_a, "return_info"_a, "stacklevel"_a, "names"_a = py::dict(),
               "Runs solver `name`; see edgediff.solve.");
    module.attr("__version__") = describeBuild().version;
    module.def(
        "build_info",
        []() {
            const BuildInfo info = describeBuild();
            py::dict build;
            build["version"] = info.version;
            build["host"] = "python";
            build["blas"] = info.blas;
            build["blas_threads"] = info.blasThreads;
            build["cholmod"] = info.cholmod;
            build["cholmod_version"] = info.cholmodVersion;
            build["definitions"] = info.definitions;
            const ThreadPolicyReport policy = describeThreadPolicy();
            build["usable_cpus"] = policy.usableCpus;
            build["blas_pool"] = policy.pool;
            build["threaded_work"] = policy.threadedWork;
            return build;
        },
        "What this module is: version, BLAS (and its threads), CHOLMOD; see edgediff.build_info.");
    module.def("plugin_names", &pluginNames, "The seven solver names, in the documented order.");
    module.def("plugin_traits", &pluginTraits, "name"_a,
               "What distinguishes solver `name`: reads_tau, absolute_weights, outer_loop.");
    module.def(
        "core_array",
        [](py::handle value) -> py::object {
            const py::object array = coreArray(value);
            return array ? array : py::none();
        },
        "value"_a,
        "The float64 Fortran-ordered array the core reads for `value`: `value` itself when it "
        "already is one, else a converted copy; None when it holds no real numbers.");
}
