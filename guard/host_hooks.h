// The two host services the solver core uses: the console and the user's
// request to stop. Every host adapter (the MEX gateway, the Python module, the
// unit-test and benchmark programs) defines both functions; the core never
// includes a host header.
#pragma once

#include <exception>

// Writes text to the host's console and flushes it, so that progress lines
// appear while a call runs.
void hostPrint(const char* text);

// True once the user has asked the running call to stop (Ctrl-C). Polled once
// per ADMM iteration, so it must be cheap.
bool hostInterruptPending();

// Thrown by the core when it sees a pending interrupt. The solvers keep all
// working storage in RAII holders, so unwinding releases everything; the host
// adapter catches it and tells the host the call was interrupted.
class SolveInterrupted : public std::exception {
public:
    const char* what() const noexcept override { return "interrupted"; }
};

// Throws SolveInterrupted when an interrupt is pending.
inline void stopIfInterrupted()
{
    if (hostInterruptPending()) {
        throw SolveInterrupted();
    }
}
