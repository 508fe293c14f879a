#include "gil_release.h"

#include <ctime>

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

}  // namespace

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
    if (interpreterFinalizing()) {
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

GilRelease::GilRelease() : state_(PyEval_SaveThread()) {}

GilRelease::~GilRelease()
{
    if (interpreterFinalizing()) {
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
