// The GIL around a solve, safe at interpreter shutdown.
//
// A daemon thread that is solving when the interpreter shuts down must not
// take the GIL back: Python ends such a thread from inside the call that
// takes the GIL (pthread_exit, which unwinds the thread's stack), and
// unwinding through the module's C++ frames would run destructors that need
// the GIL, or end in std::terminate where a frame may not throw. Instead the
// thread stops where it is and waits, holding nothing, until the process
// ends; process exit does not wait for it (see guard/blas_call_gate.h for
// the BLAS calls it may have been in).
#pragma once

#include <Python.h>

// Waits until the process ends. Never returns.
[[noreturn]] void waitForProcessEnd();

// The Python parts of a call (reading the arguments, making the outputs)
// must not be running in a daemon thread when shutdown begins: a Python
// call there may end the thread (pthread_exit) and unwind this module's
// frames, whose py::object destructors would then run without the GIL. So:
// the module registers beforeInterpreterShutdown with Python's atexit, which
// runs before shutdown ends daemon threads; it marks the shutdown and waits
// (with the GIL released, for at most a few seconds) until no thread is in
// such a part. A thread that would enter one afterwards waits for the
// process end instead, holding nothing.
// The main thread is never ended by shutdown (and may call the module from
// an atexit function of its own), so it is never held back.
void beforeInterpreterShutdown();
void noteMainThread(unsigned long ident);

// Held for the length of a call (constructed with the GIL held). Waits for
// the process end when shutdown has begun.
class PythonCallSection {
public:
    PythonCallSection();
    ~PythonCallSection();
    PythonCallSection(const PythonCallSection&) = delete;
    PythonCallSection& operator=(const PythonCallSection&) = delete;
};

// Takes the GIL for this thread (PyGILState_Ensure), or waits for the
// process end if the interpreter is shutting down; the time until
// releaseGil is a Python part (see PythonCallSection).
PyGILState_STATE takeGilOrWait();
void releaseGil(PyGILState_STATE state);

// Releases the GIL on construction and takes it back on destruction (or
// waits for the process end, as above). Inside a PythonCallSection, the time
// without the GIL does not count as a Python part.
class GilRelease {
public:
    GilRelease();
    ~GilRelease();
    GilRelease(const GilRelease&) = delete;
    GilRelease& operator=(const GilRelease&) = delete;

private:
    PyThreadState* state_;
};
