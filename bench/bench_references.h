// What the core's times are measured against, each timed alone on the same
// sizes: the set-up's own BLAS calls and the parts of the set-up around them,
// and one Cholesky solve, the same solve as two triangular solves, and the
// memory traffic of a solve.
#pragma once

#include <cstdint>
#include <vector>

#include "bench_problem.h"

struct BlasCallTimes {
    double gemm;
    double potrf;
};

// The set-up's dgemm (A'A added onto a matrix with beta 1) and dpotrf on the
// same sizes, timed alone. `matrix` (p*p, already touched) is refilled with
// rho*I before each pair of calls, outside the timing.
BlasCallTimes timeSetUpBlasCalls(const BenchProblem& problem, std::vector<double>& matrix);

// The parts of the set-up that are not its dgemm and dpotrf, timed alone:
// taking a fresh zero-filled p-by-p array, and A'y by dgemv.
struct SetUpExtras {
    double freshMatrix;
    double hugePageMatrix;  // the same array mapped with huge pages; < 0 where not available
    double gemv;
};

SetUpExtras timeSetUpExtras(const BenchProblem& problem);

// Mean time of one dpotrs over `count` solves on the held factor. The
// right-hand side is restored before every solve (p copies, as the ADMM
// iteration forms its own right-hand side), so repeated solves cannot drift
// into subnormal numbers.
double timeCholeskySolve(const double* factor, std::uint64_t p, std::uint64_t count,
                         const std::vector<double>& rhs, std::vector<double>& work);

// The same solve as two dtrsv calls (R' then R), for comparison only.
double timeTriangularPair(const double* factor, std::uint64_t p, std::uint64_t count,
                          const std::vector<double>& rhs, std::vector<double>& work);

// Mean time to read the held factor's upper triangle twice.
double timeTriangleStream(const double* factor, std::uint64_t p, std::uint64_t count);
