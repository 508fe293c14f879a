// The R package's compiled part: a thin adapter over the call layer
// (call/), reached by .Call from R/solve.R. It describes the R arguments to
// checkCall, makes x, runs runCheckedCall and builds the info lists. It never
// raises an R condition itself: a broken rule, a shortage of memory or an
// interrupt comes back to R as a plain description (reason, message), and
// R/conditions.R signals it once every C++ object of the call is gone. An R
// function that fails inside (an allocation) is caught by rCall and its jump
// continued from the entry point, which holds no C++ object.
#include <cstdint>
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <vector>

#define R_NO_REMAP
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "blas_address_space.h"
#include "build_info.h"
#include "call_error.h"
#include "checked_call.h"
#include "plugin_table.h"
#include "r_unwind.h"
#include "r_values.h"
#include "solve_path.h"
#include "thread_policy.h"

namespace {

// The slots of the list edgediff_solve returns (R/solve.R reads them by
// position): x as a plain vector of p*L doubles, the info lists (or NULL),
// the warning texts, and the error (NULL, or list(reason, message,
// wrongType)).
enum Slot { slotX = 0, slotInfo, slotWarnings, slotError, slotCount };

// How messages name the arguments: the R function's parameter names,
// positions 1-based as R counts (the call layer writes "A(3,2)").
ArgumentNames rNames()
{
    ArgumentNames names;
    names.A = "A";
    names.y = "y";
    names.E = "E";
    names.lambda1 = "lambda1";
    names.lambda2 = "lambda2";
    names.options = "the options";
    names.optionPrefix = "";
    names.edgeCount = "one per edge";
    names.zeroBasedIndices = false;
    // More values in y than rows of A is refused, as in Python: it is a
    // transposed A, or several responses, and no R caller relies on it.
    names.longResponseIsError = true;
    return names;
}

SEXP mkText(SEXP token, const std::string& text)
{
    return rCall(token, [&]() { return Rf_mkString(text.c_str()); });
}

SEXP mkNumber(SEXP token, double value)
{
    return rCall(token, [&]() { return Rf_ScalarReal(value); });
}

template <typename T>
SEXP mkNumbers(SEXP token, const std::vector<T>& values)
{
    const SEXP out = rCall(token, [&]() {
        return Rf_allocVector(REALSXP, static_cast<R_xlen_t>(values.size()));
    });
    for (std::size_t k = 0; k < values.size(); ++k) {
        REAL(out)[k] = static_cast<double>(values[k]);
    }
    return out;
}

// One info list, field by field: the same names and meanings as the MEX
// info structure.
SEXP infoOf(SEXP token, const SolveReport& report)
{
    static const char* const fields[] = {"status",       "solver",       "iterations",
                                         "passes",       "objective",    "objectiveTrace",
                                         "residual",     "change",       "limitedSolves",
                                         "relPrimal",    "relDual",      "finalRho",
                                         "gap",          "workingSetSize", "workingSetRounds",
                                         "setupSeconds", "solveSeconds"};
    const int count = sizeof fields / sizeof fields[0];
    const SEXP info = rCall(token, [&]() { return Rf_allocVector(VECSXP, count); });
    R_PreserveObject(info);
    struct Release {
        SEXP value;
        ~Release() { R_ReleaseObject(value); }
    } release{info};
    const SEXP names = rCall(token, [&]() { return Rf_allocVector(STRSXP, count); });
    Rf_setAttrib(info, R_NamesSymbol, names);
    for (int k = 0; k < count; ++k) {
        SET_STRING_ELT(names, k, rCall(token, [&]() { return Rf_mkChar(fields[k]); }));
    }
    SET_VECTOR_ELT(info, 0, mkText(token, statusName(report.status)));
    SET_VECTOR_ELT(info, 1, mkText(token, routeName(report.route)));
    SET_VECTOR_ELT(info, 2, mkNumbers(token, report.iterations));
    SET_VECTOR_ELT(info, 3, mkNumber(token, static_cast<double>(report.passes)));
    SET_VECTOR_ELT(info, 4, mkNumber(token, report.objective));
    SET_VECTOR_ELT(info, 5, mkNumbers(token, report.objectiveTrace));
    SET_VECTOR_ELT(info, 6, mkNumber(token, report.residual));
    SET_VECTOR_ELT(info, 7, mkNumber(token, report.change));
    SET_VECTOR_ELT(info, 8, mkNumber(token, static_cast<double>(report.limitedSolves)));
    SET_VECTOR_ELT(info, 9, mkNumber(token, report.relPrimal));
    SET_VECTOR_ELT(info, 10, mkNumber(token, report.relDual));
    SET_VECTOR_ELT(info, 11, mkNumber(token, report.finalRho));
    SET_VECTOR_ELT(info, 12, mkNumber(token, report.gap));
    SET_VECTOR_ELT(info, 13, mkNumber(token, static_cast<double>(report.workingSetSize)));
    SET_VECTOR_ELT(info, 14, mkNumber(token, static_cast<double>(report.workingSetRounds)));
    SET_VECTOR_ELT(info, 15, mkNumber(token, report.setupSeconds));
    SET_VECTOR_ELT(info, 16, mkNumber(token, report.solveSeconds));
    return info;
}

void setError(SEXP token, SEXP out, const CallError& error)
{
    const SEXP description = rCall(token, [&]() { return Rf_allocVector(VECSXP, 3); });
    SET_VECTOR_ELT(out, slotError, description);
    SET_VECTOR_ELT(description, 0, mkText(token, error.reason));
    SET_VECTOR_ELT(description, 1, mkText(token, error.message));
    SET_VECTOR_ELT(description, 2,
                   rCall(token, [&]() { return Rf_ScalarLogical(error.wrongType ? 1 : 0); }));
}

// The whole call in C++ frames. Every R function that may fail goes through
// rCall; `out` is protected by the entry point and holds what is made.
void solveInto(SEXP token, SEXP out, const char* name, SEXP A, SEXP y, SEXP E, SEXP lambda1,
               SEXP lambda2, SEXP options, bool wantInfo)
{
    const PluginTraits* plugin = findPlugin(name);
    if (plugin == nullptr) {
        setError(token, out, CallError{callReason::internalError,
                                       std::string("unknown solver '") + name + "'", false});
        return;
    }
    CheckedCall call;
    std::list<std::vector<double>> keep;  // converted copies, alive until the call returns
    try {
        CallArguments arguments;
        arguments.names = rNames();
        arguments.A = describeValue(A, ValueShape::matrix, keep);
        arguments.y = describeValue(y, ValueShape::vector, keep);
        arguments.E.matrix = describeValue(E, ValueShape::vector, keep);
        arguments.lambda1 = describeValue(lambda1, ValueShape::vector, keep);
        arguments.lambda2 = describeValue(lambda2, ValueShape::vector, keep);
        arguments.options = describeOptions(options, keep);
        checkCall(*plugin, arguments, call);
    } catch (const CallError& error) {
        setError(token, out, error);
        return;
    } catch (const std::bad_alloc&) {
        setError(token, out, CallError{callReason::outOfMemory,
                                       "not enough memory to read the arguments", false});
        return;
    }

    const SEXP warnings = rCall(token, [&]() {
        return Rf_allocVector(STRSXP, static_cast<R_xlen_t>(call.warnings.size()));
    });
    SET_VECTOR_ELT(out, slotWarnings, warnings);
    for (std::size_t k = 0; k < call.warnings.size(); ++k) {
        SET_STRING_ELT(warnings, static_cast<R_xlen_t>(k),
                       rCall(token, [&]() { return Rf_mkChar(call.warnings[k].c_str()); }));
    }

    const std::uint64_t p = call.params.nCols;
    const std::uint64_t count = call.pathLength();
    const SEXP x = rCall(token, [&]() {
        return Rf_allocVector(REALSXP, static_cast<R_xlen_t>(p * count));
    });
    SET_VECTOR_ELT(out, slotX, x);
    if (p * count > 0) {
        std::memset(REAL(x), 0, sizeof(double) * p * count);
    }
    std::vector<SolveReport> reports(wantInfo ? count : 0);
    const CallOutcome outcome =
        runCheckedCall(call, p * count > 0 ? REAL(x) : nullptr,
                       reports.empty() ? nullptr : reports.data());
    if (!outcome.ok) {
        setError(token, out, outcome.error);
        return;
    }
    if (wantInfo) {
        const SEXP info = rCall(token, [&]() {
            return Rf_allocVector(VECSXP, static_cast<R_xlen_t>(count));
        });
        SET_VECTOR_ELT(out, slotInfo, info);
        for (std::uint64_t k = 0; k < count; ++k) {
            SET_VECTOR_ELT(info, static_cast<R_xlen_t>(k), infoOf(token, reports[k]));
        }
    }
}

// How solveInto ended, for the entry point: normally (`out` holds x or the
// error), by an R jump to be continued, or without the memory to describe
// an error (the entry point raises that one itself).
enum class Ending { normal, jumped, unreported };

// Runs solveInto. Nothing escapes as a C++ exception.
Ending solveCaught(SEXP token, SEXP out, const char* name, SEXP A, SEXP y, SEXP E, SEXP lambda1,
                   SEXP lambda2, SEXP options, bool wantInfo) noexcept
{
    try {
        try {
            solveInto(token, out, name, A, y, E, lambda1, lambda2, options, wantInfo);
        } catch (const std::bad_alloc&) {
            setError(token, out, CallError{callReason::outOfMemory,
                                           "not enough memory for the outputs", false});
        }
    } catch (const RJump&) {
        return Ending::jumped;
    } catch (...) {
        return Ending::unreported;
    }
    return Ending::normal;
}

SEXP pluginTable(SEXP token)
{
    std::size_t count = 0;
    const PluginTraits* plugins = allPlugins(count);
    const SEXP table = rCall(token, [&]() { return Rf_allocVector(VECSXP, 4); });
    R_PreserveObject(table);
    struct Release {
        SEXP value;
        ~Release() { R_ReleaseObject(value); }
    } release{table};
    const R_xlen_t n = static_cast<R_xlen_t>(count);
    const SEXP names = rCall(token, [&]() { return Rf_allocVector(STRSXP, n); });
    SET_VECTOR_ELT(table, 0, names);
    SEXP flags[3];
    for (int f = 0; f < 3; ++f) {
        flags[f] = rCall(token, [&]() { return Rf_allocVector(LGLSXP, n); });
        SET_VECTOR_ELT(table, f + 1, flags[f]);
    }
    for (R_xlen_t k = 0; k < n; ++k) {
        SET_STRING_ELT(names, k, rCall(token, [&]() { return Rf_mkChar(plugins[k].name); }));
        LOGICAL(flags[0])[k] = plugins[k].tau == TauOption::read;
        LOGICAL(flags[1])[k] = plugins[k].weights == WeightSigns::absolute;
        LOGICAL(flags[2])[k] = plugins[k].outer == OuterLoop::differenceOfConvex;
    }
    return table;
}

bool pluginsCaught(SEXP token, SEXP& table) noexcept
{
    try {
        table = pluginTable(token);
    } catch (const RJump&) {
        return true;
    } catch (...) {
        table = R_NilValue;
    }
    return false;
}

// list(version, host, blas, blasThreads, cholmod, cholmodVersion,
// definitions, usableCpus, blasPool, threadedWork): the build record every
// host reports (call/build_info.h) and the thread policy
// (guard/thread_policy.h).
SEXP buildList(SEXP token)
{
    const BuildInfo info = describeBuild();
    const ThreadPolicyReport policy = describeThreadPolicy();
    const char* const fields[] = {"version",        "host",        "blas",     "blasThreads",
                                  "cholmod",        "cholmodVersion", "definitions",
                                  "usableCpus",     "blasPool",    "threadedWork"};
    const R_xlen_t count = sizeof fields / sizeof fields[0];
    const SEXP list = rCall(token, [&]() { return Rf_allocVector(VECSXP, count); });
    R_PreserveObject(list);
    struct Release {
        SEXP value;
        ~Release() { R_ReleaseObject(value); }
    } release{list};
    const SEXP names = rCall(token, [&]() { return Rf_allocVector(STRSXP, count); });
    Rf_setAttrib(list, R_NamesSymbol, names);
    for (R_xlen_t k = 0; k < count; ++k) {
        SET_STRING_ELT(names, k, rCall(token, [&]() { return Rf_mkChar(fields[k]); }));
    }
    const std::string* texts[] = {&info.version, nullptr, &info.blas, nullptr, nullptr,
                                  &info.cholmodVersion, &info.definitions, nullptr, nullptr,
                                  nullptr};
    for (R_xlen_t k = 0; k < count; ++k) {
        if (texts[k] != nullptr) {
            SET_VECTOR_ELT(list, k, rCall(token, [&]() { return Rf_mkString(texts[k]->c_str()); }));
        }
    }
    SET_VECTOR_ELT(list, 1, rCall(token, [&]() { return Rf_mkString("r"); }));
    SET_VECTOR_ELT(list, 3, rCall(token, [&]() { return Rf_ScalarInteger(info.blasThreads); }));
    SET_VECTOR_ELT(list, 4, rCall(token, [&]() { return Rf_ScalarLogical(info.cholmod); }));
    // The thread policy: the cores this process may use, the pool a call may
    // draw on and the entries of A from which a call may use more threads.
    SET_VECTOR_ELT(list, 7, rCall(token, [&]() { return Rf_ScalarInteger(policy.usableCpus); }));
    SET_VECTOR_ELT(list, 8, rCall(token, [&]() { return Rf_ScalarInteger(policy.pool); }));
    SET_VECTOR_ELT(list, 9, rCall(token, [&]() { return Rf_ScalarReal(policy.threadedWork); }));
    return list;
}

bool buildCaught(SEXP token, SEXP& list) noexcept
{
    try {
        list = buildList(token);
    } catch (const RJump&) {
        return true;
    } catch (...) {
        list = R_NilValue;
    }
    return false;
}

// R calls each routine with the number of arguments registered; the cast
// goes through void (*)(), the function type that matches every other.
template <typename F>
DL_FUNC routine(F* function)
{
    return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

extern "C" {

// .Call(edgediff_solve, name, A, y, E, lambda1, lambda2, options, info):
// list(x, info, warnings, error); see Slot.
SEXP edgediff_solve(SEXP name, SEXP A, SEXP y, SEXP E, SEXP lambda1, SEXP lambda2,
                    SEXP options, SEXP info)
{
    if (TYPEOF(name) != STRSXP || XLENGTH(name) != 1 || STRING_ELT(name, 0) == NA_STRING) {
        Rf_error("edgediff_solve: the solver name must be one string");
    }
    const bool wantInfo = Rf_asLogical(info) == 1;
    const SEXP token = PROTECT(R_MakeUnwindCont());
    const SEXP out = PROTECT(Rf_allocVector(VECSXP, slotCount));
    const Ending ending = solveCaught(token, out, CHAR(STRING_ELT(name, 0)), A, y, E, lambda1,
                                      lambda2, options, wantInfo);
    // From here on every C++ object of the call is gone.
    if (ending == Ending::jumped) {
        R_ContinueUnwind(token);
    }
    if (ending == Ending::unreported) {
        Rf_error("edgediff: not enough memory to describe the outcome of the call");
    }
    UNPROTECT(2);
    return out;
}

// .Call(edgediff_plugins): list(names, readsTau, absoluteWeights, outerLoop).
SEXP edgediff_plugins(void)
{
    const SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP table = R_NilValue;
    if (pluginsCaught(token, table)) {
        R_ContinueUnwind(token);
    }
    UNPROTECT(1);
    return table;
}

// .Call(edgediff_build_record): the build record, see buildList.
SEXP edgediff_build_record(void)
{
    const SEXP token = PROTECT(R_MakeUnwindCont());
    SEXP list = R_NilValue;
    if (buildCaught(token, list)) {
        R_ContinueUnwind(token);
    }
    UNPROTECT(1);
    return list;
}

static const R_CallMethodDef callMethods[] = {
    {"edgediff_solve", routine(&edgediff_solve), 8},
    {"edgediff_plugins", routine(&edgediff_plugins), 0},
    {"edgediff_build_record", routine(&edgediff_build_record), 0},
    {nullptr, nullptr, 0}};

void R_init_edgediff(DllInfo* dll)
{
    R_registerRoutines(dll, nullptr, callMethods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
    restoreBlasThreadVariable();  // the private OpenBLAS has read it by now
}

}  // extern "C"
