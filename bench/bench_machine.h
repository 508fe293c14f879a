// What the run was made on: the machine and the BLAS library, probed from
// /proc, sysfs, the scheduler and OpenBLAS itself.
#pragma once

#include "bench_results.h"

// CPUs this process may run on (its affinity mask); 0 where unknown.
int usableCpus();

// The facts of the report's first table, as of now.
MachineFacts probeMachine();
