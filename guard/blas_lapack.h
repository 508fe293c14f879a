// BLAS and LAPACK as the core calls them: the Fortran interface with every
// argument by address and 64-bit integers for every dimension, leading
// dimension, increment and info.
//
// The link decides which library answers: the static 64-bit-integer OpenBLAS
// (kept private inside each plug-in, see guard/CMakeLists.txt) or, inside
// MATLAB, libmwblas/libmwlapack. Both export the routines with a trailing
// underscore on Linux and macOS; define EDGEDIFF_BLAS_NO_UNDERSCORE where the
// names carry none (MATLAB on Windows).
#pragma once

#include <cstddef>
#include <cstdint>

#include "blas_call_gate.h"

using blas_int = std::int64_t;

#if defined(EDGEDIFF_BLAS_NO_UNDERSCORE)
#define EDGEDIFF_BLAS_NAME(name) name
#else
#define EDGEDIFF_BLAS_NAME(name) name##_
#endif

// The core calls dgemv, ..., dpotrs and dsyevd by these names. Where the library's
// names carry an underscore, they are inline functions that pass the BLAS
// call gate (blas_call_gate.h) and call the library; where they do not
// (MATLAB on Windows, where no fork or pool shutdown is at stake), they are
// the library's routines themselves.
#if defined(EDGEDIFF_BLAS_NO_UNDERSCORE)
#define EDGEDIFF_BLAS_GATED 0
#else
#define EDGEDIFF_BLAS_GATED 1
#endif

// The trailing std::size_t arguments are the hidden lengths that gfortran-built
// libraries expect for character arguments; libraries that do not read them
// are unaffected by their presence.
extern "C" {
void EDGEDIFF_BLAS_NAME(dgemv)(const char* trans, const blas_int* m, const blas_int* n,
    const double* alpha, const double* a, const blas_int* lda, const double* x,
    const blas_int* incx, const double* beta, double* y, const blas_int* incy,
    std::size_t transLen);

void EDGEDIFF_BLAS_NAME(dgemm)(const char* transa, const char* transb, const blas_int* m,
    const blas_int* n, const blas_int* k, const double* alpha, const double* a, const blas_int* lda,
    const double* b, const blas_int* ldb, const double* beta, double* c, const blas_int* ldc,
    std::size_t transaLen, std::size_t transbLen);

void EDGEDIFF_BLAS_NAME(dsyrk)(const char* uplo, const char* trans, const blas_int* n,
    const blas_int* k, const double* alpha, const double* a, const blas_int* lda,
    const double* beta, double* c, const blas_int* ldc, std::size_t uploLen, std::size_t transLen);

void EDGEDIFF_BLAS_NAME(dtrsm)(const char* side, const char* uplo, const char* transa,
    const char* diag, const blas_int* m, const blas_int* n, const double* alpha, const double* a,
    const blas_int* lda, double* b, const blas_int* ldb, std::size_t sideLen, std::size_t uploLen,
    std::size_t transaLen, std::size_t diagLen);

void EDGEDIFF_BLAS_NAME(dpotrf)(const char* uplo, const blas_int* n, double* a, const blas_int* lda,
    blas_int* info, std::size_t uploLen);

void EDGEDIFF_BLAS_NAME(dpotrs)(const char* uplo, const blas_int* n, const blas_int* nrhs,
    const double* a, const blas_int* lda, double* b, const blas_int* ldb, blas_int* info,
    std::size_t uploLen);

// Eigenvalues (ascending, into w) and, with jobz "V", eigenvectors (into a)
// of a symmetric matrix. A call with lwork = liwork = -1 returns the sizes
// of the work arrays in work[0] and iwork[0].
void EDGEDIFF_BLAS_NAME(dsyevd)(const char* jobz, const char* uplo, const blas_int* n, double* a,
    const blas_int* lda, double* w, double* work, const blas_int* lwork, blas_int* iwork,
    const blas_int* liwork, blas_int* info, std::size_t jobzLen, std::size_t uploLen);
}

#if EDGEDIFF_BLAS_GATED
inline void dgemv(const char* trans, const blas_int* m, const blas_int* n, const double* alpha,
                  const double* a, const blas_int* lda, const double* x, const blas_int* incx,
                  const double* beta, double* y, const blas_int* incy, std::size_t transLen)
{
    BlasCallScope gate;
    dgemv_(trans, m, n, alpha, a, lda, x, incx, beta, y, incy, transLen);
}

inline void dgemm(const char* transa, const char* transb, const blas_int* m, const blas_int* n,
                  const blas_int* k, const double* alpha, const double* a, const blas_int* lda,
                  const double* b, const blas_int* ldb, const double* beta, double* c,
                  const blas_int* ldc, std::size_t transaLen, std::size_t transbLen)
{
    BlasCallScope gate;
    dgemm_(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, transaLen, transbLen);
}

inline void dsyrk(const char* uplo, const char* trans, const blas_int* n, const blas_int* k,
                  const double* alpha, const double* a, const blas_int* lda, const double* beta,
                  double* c, const blas_int* ldc, std::size_t uploLen, std::size_t transLen)
{
    BlasCallScope gate;
    dsyrk_(uplo, trans, n, k, alpha, a, lda, beta, c, ldc, uploLen, transLen);
}

inline void dtrsm(const char* side, const char* uplo, const char* transa, const char* diag,
                  const blas_int* m, const blas_int* n, const double* alpha, const double* a,
                  const blas_int* lda, double* b, const blas_int* ldb, std::size_t sideLen,
                  std::size_t uploLen, std::size_t transaLen, std::size_t diagLen)
{
    BlasCallScope gate;
    dtrsm_(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb, sideLen, uploLen, transaLen,
           diagLen);
}

inline void dpotrf(const char* uplo, const blas_int* n, double* a, const blas_int* lda,
                   blas_int* info, std::size_t uploLen)
{
    BlasCallScope gate;
    dpotrf_(uplo, n, a, lda, info, uploLen);
}

inline void dpotrs(const char* uplo, const blas_int* n, const blas_int* nrhs, const double* a,
                   const blas_int* lda, double* b, const blas_int* ldb, blas_int* info,
                   std::size_t uploLen)
{
    BlasCallScope gate;
    dpotrs_(uplo, n, nrhs, a, lda, b, ldb, info, uploLen);
}

inline void dsyevd(const char* jobz, const char* uplo, const blas_int* n, double* a,
                   const blas_int* lda, double* w, double* work, const blas_int* lwork,
                   blas_int* iwork, const blas_int* liwork, blas_int* info, std::size_t jobzLen,
                   std::size_t uploLen)
{
    BlasCallScope gate;
    dsyevd_(jobz, uplo, n, a, lda, w, work, lwork, iwork, liwork, info, jobzLen, uploLen);
}
#endif

// A leading dimension as BLAS accepts it: at least 1 even for an empty
// dimension (no element is touched then).
inline blas_int leadingDimension(std::uint64_t rows)
{
    return rows > 0 ? static_cast<blas_int>(rows) : 1;
}
