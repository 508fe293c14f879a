// The private OpenBLAS under an address-space limit (RLIMIT_AS, `ulimit -v`).
//
// OpenBLAS maps a working buffer of its own (128 MiB in this build) for each
// thread that calls it at the same time and for each worker of its pool, and
// when that mapping fails it retries forever: the call never returns and
// Ctrl-C cannot stop it. Under an address-space limit, therefore,
//   - the pool is sized when the library loads to the workers whose buffers
//     and stacks fit in half the room left (fitBlasPoolToAddressSpace), and
//   - a call that would make OpenBLAS map a new buffer first checks that the
//     buffer fits, and otherwise fails as a shortage of memory
//     (requireBlasBufferRoom), which the hosts report as outOfMemory.
//   - at process exit the pool is left to the end of the process instead of
//     being joined: a worker that started while the room was there and finds
//     it gone (a limit lowered after the library loaded, as Python's
//     resource.setrlimit does) is still retrying its buffer, and OpenBLAS's
//     destructor would wait for it forever.
// Without such a limit none of this does anything.
#pragma once

#include <cstdint>

// The address space OpenBLAS maps per buffer in this build.
extern const std::uint64_t kBlasBufferBytes;

// Throws WorkingStorageShortage when the room left under the address-space
// limit is smaller than one BLAS buffer. Called by the BLAS call gate for a
// call that may need a buffer no earlier call has mapped.
void requireBlasBufferRoom();

// Undoes what the load-time sizing of the pool did to the environment (it
// passes the thread count to OpenBLAS as OPENBLAS_NUM_THREADS); called on
// the first BLAS call and by the hosts once loaded.
void restoreBlasThreadVariable();

// Whether this build sizes the private OpenBLAS's pool to the limit and
// leaves it at exit (the builds that link the private OpenBLAS).
bool blasPoolFitsAddressSpace();
