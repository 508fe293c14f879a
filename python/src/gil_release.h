// The GIL around a solve, safe at interpreter shutdown.
//
// A daemon thread that is solving when the interpreter shuts down must not
// take the GIL back: Python ends such a thread from inside the call that
// takes the GIL (pthread_exit, which unwinds the thread's stack), and
// unwinding through the module's C++ frames would run destructors that need
// the GIL, or end in std::terminate where a frame may not throw. Instead the
// thread stops where it is and waits, holding nothing, until the process
// ends; process exit does not wait for it (see common/blas_call_gate.h for
// the BLAS calls it may have been in).
#pragma once

#include <Python.h>

// Waits until the process ends. Never returns.
[[noreturn]] void waitForProcessEnd();

// Takes the GIL for this thread (PyGILState_Ensure), or waits for the
// process end if the interpreter is shutting down.
PyGILState_STATE takeGilOrWait();

// Releases the GIL on construction and takes it back on destruction (or
// waits for the process end, as above).
class GilRelease {
public:
    GilRelease();
    ~GilRelease();
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

private:
    PyThreadState* state_;
};
