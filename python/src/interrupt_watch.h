// Ctrl-C while the core runs. The module releases the GIL around a solve, so
// Python's own SIGINT handler cannot run until the solve returns; instead a
// plain C handler is installed for the duration of the call. It only raises a
// flag, which hostInterruptPending() reads once per ADMM iteration; the
// solve then unwinds and the module raises KeyboardInterrupt.
#pragma once

#include <csignal>

class InterruptWatch {
public:
    // Installs the handler when `install` is true (the caller is Python's
    // main thread and SIGINT is handled by Python's default handler, which
    // would raise KeyboardInterrupt anyway). Otherwise nothing changes and
    // the call cannot be interrupted.
    explicit InterruptWatch(bool install);
    // Puts the previous handler back, on every way out of the call.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // True when SIGINT arrived while the handler was installed.
    bool interrupted() const;
    // True when this watch installed the handler.
    bool installed() const { return installed_; }

private:
    bool installed_ = false;
    bool wasWatching_ = false;
    struct sigaction previous_ {};
};
