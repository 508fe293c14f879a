// The gate every BLAS and LAPACK call of the core passes through.
//
// The private OpenBLAS keeps a pool of worker threads. Two events shut that
// pool down: fork() (OpenBLAS's own fork handler joins the workers, so that
// the child does not inherit a pool without threads) and process exit (its
// destructor joins them). Either one, while another thread of the host
// process is inside a BLAS call that the workers serve, waits forever. The
// gate makes both wait instead for the calls in flight to end, and holds new
// calls back while they run: a fork handler of our own (run before
// OpenBLAS's) and an exit handler (run before OpenBLAS's destructor) close
// it. The core's long set-up products and factorisations are split into
// pieces, so the wait is short.
#pragma once

// Held for the length of one BLAS or LAPACK call. Waits while the gate is
// closed; costs a few atomic operations when it is open. Under an
// address-space limit, a call that may make OpenBLAS map a new buffer throws
// WorkingStorageShortage when the buffer does not fit (blas_address_space.h).
// A call that maps no buffer (openblas_set_num_threads) passes
// BlasBuffer::none: it is neither checked nor counted among the calls that
// made OpenBLAS map one.
enum class BlasBuffer { mayMap, none };

class BlasCallScope {
public:
    explicit BlasCallScope(BlasBuffer buffer = BlasBuffer::mayMap);
    ~BlasCallScope();
    BlasCallScope(const BlasCallScope&) = delete;
    BlasCallScope& operator=(const BlasCallScope&) = delete;

private:
    int inFlight_ = 0;
};

// Closes the gate (waiting for the calls in flight) and opens it again; a
// closed gate holds every new call. Calls nest: the gate opens when every
// closer has opened it.
void closeBlasGate();
void openBlasGate();
