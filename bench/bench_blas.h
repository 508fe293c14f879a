// The routines the benchmark calls beyond the core's (guard/blas_lapack.h).
// The benchmark links the core's library, the static 64-bit-integer OpenBLAS
// (guard/CMakeLists.txt), so OpenBLAS's own entry points are there too.
#pragma once

#include <cstddef>

#include "blas_lapack.h"

// Two triangular solves with one vector each: the reference that shows how
// much of a dpotrs is the library's way of doing it.
#define dtrsv EDGEDIFF_BLAS_NAME(dtrsv)
extern "C" void dtrsv(const char* uplo, const char* trans, const char* diag, const blas_int* n,
                      const double* a, const blas_int* lda, double* x, const blas_int* incx,
                      std::size_t uploLen, std::size_t transLen, std::size_t diagLen);

// OpenBLAS's thread count and build description: the report names the
// library, its kernel set and its thread count, and the program sets the count.
extern "C" {
void openblas_set_num_threads(int threads);
int openblas_get_num_threads(void);
int openblas_get_num_procs(void);
char* openblas_get_config(void);
char* openblas_get_corename(void);
}
