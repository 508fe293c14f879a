// The core's host hooks inside Python: the console is sys.stdout and the
// interrupt is the flag set by the temporary SIGINT handler of
// InterruptWatch.
#include <pybind11/pybind11.h>

#include <atomic>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include "gil_release.h"
#include "host_hooks.h"
#include "interrupt_watch.h"

namespace py = pybind11;

namespace {

// Set by the signal handler; cleared when a watch is installed.
std::atomic<int> g_sigintSeen{0};  // lock-free, so safe in a signal handler
// Only the thread that installed the handler stops for it: another thread
// solving at the same time is not the one the user interrupted.
thread_local bool t_watching = false;

extern "C" void onSigint(int)
{
    g_sigintSeen.store(1);
}

}  // namespace

InterruptWatch::InterruptWatch(bool install) : wasWatching_(t_watching)
{
    if (!install || t_watching) {
        return;  // a call made from inside a watched call keeps the outer watch
    }
    struct sigaction action {};
    action.sa_handler = onSigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    g_sigintSeen.store(0);
    if (sigaction(SIGINT, &action, &previous_) == 0) {
        installed_ = true;
        t_watching = true;
    }
}

InterruptWatch::~InterruptWatch()
{
    if (installed_) {
        sigaction(SIGINT, &previous_, nullptr);
        t_watching = wasWatching_;
    }
}

bool InterruptWatch::interrupted() const
{
    return installed_ && g_sigintSeen.load() != 0;
}

bool hostInterruptPending()
{
    return t_watching && g_sigintSeen.load() != 0;
}

// Called with or without the GIL (the solve runs with it released); takes it
// for the write. A failing sys.stdout loses the line but never the call, and
// an exception pending in the caller's thread is kept as it was. At
// interpreter shutdown the thread waits for the process end instead
// (gil_release.h).
void hostPrint(const char* text)
{
    const PyGILState_STATE gil = takeGilOrWait();
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    try {
        const py::object out = py::module_::import("sys").attr("stdout");
        if (!out.is_none()) {
            out.attr("write")(py::str(text));
            out.attr("flush")();
        }
    } catch (const py::error_already_set&) {
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
        waitForProcessEnd();  // shutdown began while the write waited for the GIL
#endif
    } catch (...) {
    }
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    releaseGil(gil);
}
