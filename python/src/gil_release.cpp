#include "gil_release.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace {

bool interpreterFinalizing()
{
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// Threads in a Python part of a call, and whether shutdown has begun. The
// objects are never destroyed: daemon threads may reach them at exit.
std::atomic<int> g_inPython{0};
std::atomic<bool> g_shuttingDown{false};
std::atomic<unsigned long> g_mainThread{0};

bool onMainThread()
{
    return PyThread_get_thread_ident() == g_mainThread.load();
}
std::mutex& sectionLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::condition_variable& sectionLeft()
{
    static std::condition_variable* left = new std::condition_variable;
    return *left;
}

void leavePython()
{
    if (g_inPython.fetch_sub(1) == 1 && g_shuttingDown.load()) {
        std::lock_guard<std::mutex> guard(sectionLock());
        sectionLeft().notify_all();
    }
}

// Counts this thread in; false (counted out again) once shutdown has begun,
// in any thread but the main one.
bool enterPython()
{
    g_inPython.fetch_add(1);
    if (g_shuttingDown.load() && !onMainThread()) {
        leavePython();
        return false;
    }
    return true;
}

}  // namespace

void noteMainThread(unsigned long ident)
{
    g_mainThread.store(ident);
}

void beforeInterpreterShutdown()
{
    g_shuttingDown.store(true);
    PyThreadState* state = PyEval_SaveThread();
    {
        std::unique_lock<std::mutex> guard(sectionLock());
        sectionLeft().wait_for(guard, std::chrono::seconds(5),
                               [] { return g_inPython.load() <= 0; });
    }
    PyEval_RestoreThread(state);
}

PythonCallSection::PythonCallSection()
{
    if (!enterPython()) {
        PyEval_SaveThread();
        waitForProcessEnd();
    }
}

PythonCallSection::~PythonCallSection()
{
    leavePython();
}

void waitForProcessEnd()
{
    for (;;) {
        timespec hour{3600, 0};
        nanosleep(&hour, nullptr);
    }
}

// The check before taking the GIL catches all but a narrow race with the
// start of shutdown; the catch takes the rest: Python's pthread_exit unwinds
// as abi::__forced_unwind, which may be caught as long as the handler does
// not return.
PyGILState_STATE takeGilOrWait()
{
    if (!enterPython() || (interpreterFinalizing() && !onMainThread())) {
        waitForProcessEnd();
    }
#if defined(__GLIBCXX__)
    try {
        return PyGILState_Ensure();
    } catch (abi::__forced_unwind&) {
        waitForProcessEnd();
    }
#else
    return PyGILState_Ensure();
#endif
}

GilRelease::GilRelease() : state_(PyEval_SaveThread())
{
    leavePython();
}

GilRelease::~GilRelease()
{
    if (!enterPython() || (interpreterFinalizing() && !onMainThread())) {
        waitForProcessEnd();
    }
#if defined(__GLIBCXX__)
    try {
        PyEval_RestoreThread(state_);
    } catch (abi::__forced_unwind&) {
        waitForProcessEnd();
    }
#else
    PyEval_RestoreThread(state_);
#endif
}

void releaseGil(PyGILState_STATE state)
{
    PyGILState_Release(state);
    leavePython();
}
