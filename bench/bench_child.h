// The program calling itself. Some figures need a process of their own: one
// call's memory from an untouched heap and an unused BLAS buffer, and the
// BLAS at another thread count (OpenBLAS sizes its thread pool and buffers
// when it starts). The parent starts the program again with a child option
// (--peak-child, --thread-child), the child prints one line, and the parent
// reads it.
#pragma once

#include <cstdint>
#include <string>

#include "bench_measure.h"
#include "bench_plugins.h"
#include "bench_results.h"

// This program's file, from /proc/self/exe; empty where it cannot be read
// (then nothing is measured in a child).
std::string selfPath();

// Restarts the program (same arguments) with OPENBLAS_NUM_THREADS set to
// `threads` unless it is already set so; returns only when no restart was
// needed or it failed (then the count is set in-process).
void restartWithBlasThreads(const std::string& self, int threads, char** argv);

// The child side of the memory measurement: runs one plug-in call twice in
// this fresh process and prints what each took. Returns the exit status.
int peakChild(const char* name, std::uint64_t n, std::uint64_t p);

// Runs peakChild in a new process; `measured` is false when it failed.
PeakMemory measurePeakMemory(const std::string& self, const PlugIn& plugIn, ProblemSize size,
                             int blasThreads);

// The child side of the thread check: the signed-difference set-up, its BLAS
// calls, dpotrs and an edgediff iteration with the thread count this process
// was started with. Returns the exit status.
int threadChild(std::uint64_t n, std::uint64_t p, int repetitions, double iterationSeconds);

// The thread check at `size`: threadChild with 1 and 2 BLAS threads, two
// processes per count in the order 1, 2, 2, 1, averaged per count.
ThreadCheck runThreadCheck(const std::string& self, ProblemSize size, const Options& options);
