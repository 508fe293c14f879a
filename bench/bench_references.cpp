/*
 * Times single BLAS and LAPACK calls and plain memory work, to give the solver's own times
 * something to be compared with. Each function prepares its inputs outside the clock, runs the
 * calls inside timeOnce and returns seconds, as a mean where the call is repeated. The solve
 * functions take an upper Cholesky factor stored column by column and leave it unchanged, working
 * in a caller-supplied vector. Results that nothing else uses go to keepChecksum, so the reads
 * behind them keep a purpose.
 */
#include "bench_references.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "bench_blas.h"
#include "bench_timing.h"

BlasCallTimes timeSetUpBlasCalls(const BenchProblem& problem, std::vector<double>& matrix)
{
    const std::uint64_t p = problem.p;
    // The whole array is cleared because the previous call left a factor in it.
    std::fill(matrix.begin(), matrix.end(), 0.0);
    for (std::uint64_t i = 0; i < p; ++i) {
        // The same value as rho in benchParams. It keeps A'A + 5I positive definite even when n is
        // below p and A'A alone is singular.
        matrix[i + i * p] = 5.0;
    }
    const blas_int rows = static_cast<blas_int>(problem.n);
    const blas_int cols = static_cast<blas_int>(p);
    const blas_int ldA = leadingDimension(problem.n);
    const blas_int ldM = leadingDimension(p);
    const double one = 1.0;
    blas_int info = 0;
    BlasCallTimes times{};
    times.gemm = timeOnce([&] {
        dgemm("T", "N", &cols, &cols, &rows, &one, problem.A.data(), &ldA, problem.A.data(), &ldA,
              &one, matrix.data(), &ldM, 1, 1);
    });
    // Factors the sum that dgemm has just left in matrix, so the two calls cannot change places.
    times.potrf = timeOnce([&] { dpotrf("U", &cols, matrix.data(), &ldM, &info, 1); });
    return times;
}

namespace {

// A fresh zero-filled p-by-p array straight from the kernel with the advice
// to back it with transparent huge pages: what the set-up's array would cost
// if it were taken that way (the core does not do this).
double timeHugePageMatrix(std::uint64_t p)
{
#if defined(MADV_HUGEPAGE)
    const std::size_t bytes = static_cast<std::size_t>(p * p) * sizeof(double);
    void* block = MAP_FAILED;
    const double seconds = timeOnce([&] {
        block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block != MAP_FAILED) {
            // The advice has to come before the first write, because the pages are taken when
            // memset touches them.
            madvise(block, bytes, MADV_HUGEPAGE);
            // The mapping already reads as zeros; writing it makes the kernel supply the pages
            // inside the timed section.
            std::memset(block, 0, bytes);
        }
    });
    if (block == MAP_FAILED) {
        // A negative time marks the figure as unavailable, and the report prints it as n/a.
        return -1.0;
    }
    keepChecksum(sumBits(static_cast<const double*>(block) + (p * p - 1), 1));
    munmap(block, bytes);
    return seconds;
#else
    (void)p;
    return -1.0;
#endif
}

}  // namespace

SetUpExtras timeSetUpExtras(const BenchProblem& problem)
{
    SetUpExtras times{};
    std::vector<double> matrix;
    times.freshMatrix = timeOnce([&] { matrix.assign(problem.p * problem.p, 0.0); });
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity
    // and leave both arrays alive during the next timing.
    std::vector<double>().swap(matrix);  // released outside the timing, as the set-up's is
    times.hugePageMatrix = timeHugePageMatrix(problem.p);

    std::vector<double> aty(problem.p, 0.0);
    const blas_int rows = static_cast<blas_int>(problem.n);
    const blas_int cols = static_cast<blas_int>(problem.p);
    const blas_int ldA = leadingDimension(problem.n);
    const blas_int one = 1;
    const double unit = 1.0;
    const double zero = 0.0;
    times.gemv = timeOnce([&] {
        dgemv("T", &rows, &cols, &unit, problem.A.data(), &ldA, problem.y.data(), &one, &zero,
              aty.data(), &one, 1);
    });
    return times;
}

double timeCholeskySolve(const double* factor, std::uint64_t p, std::uint64_t count,
                         const std::vector<double>& rhs, std::vector<double>& work)
{
    const blas_int order = static_cast<blas_int>(p);
    const blas_int ld = leadingDimension(p);
    const blas_int oneColumn = 1;
    const double seconds = timeOnce([&] {
        for (std::uint64_t k = 0; k < count; ++k) {
            // dpotrs overwrites work with the solution, so it is refilled each time; work needs at
            // least as many elements as rhs.
            std::copy(rhs.begin(), rhs.end(), work.begin());
            blas_int info = 0;
            dpotrs("U", &order, &oneColumn, factor, &ld, work.data(), &ld, &info, 1);
        }
    });
    // The count must not be zero.
    return seconds / static_cast<double>(count);
}

double timeTriangularPair(const double* factor, std::uint64_t p, std::uint64_t count,
                          const std::vector<double>& rhs, std::vector<double>& work)
{
    const blas_int order = static_cast<blas_int>(p);
    const blas_int ld = leadingDimension(p);
    const blas_int unitStride = 1;
    const double seconds = timeOnce([&] {
        for (std::uint64_t k = 0; k < count; ++k) {
            std::copy(rhs.begin(), rhs.end(), work.begin());
            // With the matrix equal to R'R, R' is solved first and R second. For a 1-by-1 R of 2
            // and a right-hand side of 8, the steps give 4 and then 2, which is 8 / 4.
            dtrsv("U", "T", "N", &order, factor, &ld, work.data(), &unitStride, 1, 1, 1);
            dtrsv("U", "N", "N", &order, factor, &ld, work.data(), &unitStride, 1, 1, 1);
        }
    });
    return seconds / static_cast<double>(count);
}

double timeTriangleStream(const double* factor, std::uint64_t p, std::uint64_t count)
{
    std::uint64_t sum = 0;
    const double seconds = timeOnce([&] {
        for (std::uint64_t k = 0; k < count; ++k) {
            sum += streamUpperTriangleTwice(factor, p);
        }
    });
    keepChecksum(sum);
    return seconds / static_cast<double>(count);
}
