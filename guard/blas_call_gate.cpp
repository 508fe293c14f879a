#include "blas_call_gate.h"

#include <atomic>
#include <mutex>

#include "blas_address_space.h"

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <cstdlib>
#define EDGEDIFF_GATE_HANDLERS 1
#endif

namespace {

// Plain POSIX objects with static initialisers: nothing here is destroyed at
// exit, when a daemon thread may still reach the gate.
#if defined(EDGEDIFF_GATE_HANDLERS)
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
#endif
std::atomic<int> g_inFlight{0};  // calls inside BLAS
std::atomic<int> g_closers{0};   // closers holding the gate shut
// The most calls ever in flight at once: OpenBLAS has mapped a buffer for
// each of them, and reuses those buffers.
std::atomic<int> g_mostInFlight{0};

void lockGate()
{
#if defined(EDGEDIFF_GATE_HANDLERS)
    pthread_mutex_lock(&g_lock);
#endif
}

void unlockGate()
{
#if defined(EDGEDIFF_GATE_HANDLERS)
    pthread_mutex_unlock(&g_lock);
#endif
}

void waitGate()
{
#if defined(EDGEDIFF_GATE_HANDLERS)
    pthread_cond_wait(&g_changed, &g_lock);
#endif
}

void wakeGate()
{
#if defined(EDGEDIFF_GATE_HANDLERS)
    pthread_cond_broadcast(&g_changed);
#endif
}

void leave()
{
    // The last call out wakes a closer waiting for it. Both sides use
    // sequentially consistent atomics: either the closer's increment is seen
    // here, or the decrement is seen by the closer's check.
    if (g_inFlight.fetch_sub(1) == 1 && g_closers.load() != 0) {
        lockGate();
        wakeGate();
        unlockGate();
    }
}

#if defined(EDGEDIFF_GATE_HANDLERS)
void beforeFork()
{
    closeBlasGate();
}

void afterForkInParent()
{
    openBlasGate();
}

// The child has one thread, this one: every other thread's place in the
// gate (and any hold on its lock at the moment of the fork) is gone with it.
void afterForkInChild()
{
    pthread_mutex_init(&g_lock, nullptr);
    pthread_cond_init(&g_changed, nullptr);
    g_inFlight.store(0);
    g_closers.store(0);
}

// At exit the gate closes for good: OpenBLAS's destructor, which runs after
// the exit handlers, then finds no call in flight. A thread that reaches the
// gate afterwards waits there until the process ends.
void atProcessExit()
{
    closeBlasGate();
}

// Registered on the first BLAS call, after OpenBLAS registered its own fork
// handler while the library was loaded: fork runs prepare handlers in the
// reverse order of registration, so this one closes the gate before
// OpenBLAS's joins its workers. Exit handlers likewise run before the
// library destructors.
void installHandlers()
{
    restoreBlasThreadVariable();
    pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
    std::atexit(atProcessExit);
}
#endif

void ensureHandlers()
{
#if defined(EDGEDIFF_GATE_HANDLERS)
    static std::once_flag once;
    std::call_once(once, installHandlers);
#endif
}

}  // namespace

BlasCallScope::BlasCallScope(BlasBuffer buffer)
{
    ensureHandlers();
    for (;;) {
        const int inFlight = g_inFlight.fetch_add(1) + 1;
        if (g_closers.load() == 0) {
            if (buffer == BlasBuffer::none) {
                return;  // inFlight_ stays 0: the most in flight is not raised
            }
            if (inFlight > g_mostInFlight.load()) {
                // OpenBLAS may map a new buffer for this call.
                try {
                    requireBlasBufferRoom();
                } catch (...) {
                    leave();
                    throw;
                }
            }
            inFlight_ = inFlight;
            return;
        }
        // A closer is waiting or holds the gate: step back out and wait.
        leave();
        lockGate();
        while (g_closers.load() != 0) {
            waitGate();
        }
        unlockGate();
    }
}

BlasCallScope::~BlasCallScope()
{
    int most = g_mostInFlight.load();
    while (inFlight_ > most && !g_mostInFlight.compare_exchange_weak(most, inFlight_)) {
    }
    leave();
}

void closeBlasGate()
{
    ensureHandlers();
    lockGate();
    g_closers.fetch_add(1);
    while (g_inFlight.load() != 0) {
        waitGate();
    }
    unlockGate();
}

void openBlasGate()
{
    lockGate();
    g_closers.fetch_sub(1);
    wakeGate();
    unlockGate();
}
