// The exact solve on coordinate descent's support. Once its signs have
// settled, the weighted lasso restricted to the non-zero coordinates S with
// their signs s is a linear system,
//   (A_S'A_S) beta = c_S - a_S .* s_S,
// and its solution is the minimiser the sweeps approach coordinate by
// coordinate (slowly where the columns are correlated and |S| nears n).
// Where the solution keeps the signs, it replaces the iterate; where a sign
// would cross, the point moves from the iterate towards it only as far as
// the first coordinate reaches 0, that coordinate leaves S, and S is solved
// again (active-set steps: inside one sign pattern the objective is smooth
// and convex, so it falls along each step). The result never has a higher
// objective than the iterate; the certificate then judges it.
#pragma once

#include <cstdint>
#include <vector>

#include "coordinate_descent.h"

// Scratch of the tries of one solve, kept between them.
struct SupportSolve {
    std::vector<std::uint64_t> support;
    std::vector<double> columns;    // n-by-r: the support's columns
    std::vector<double> system;     // r-by-r
    std::vector<double> beta;       // r
    std::vector<double> start;      // r: the point the steps move from
    std::vector<std::uint64_t> column;  // m: each coordinate's column of the support (r: none)
    std::vector<double> ones;           // m
};

// The flops of one solve on a support of r coordinates of an n-row design:
// the Gram matrix, its factor and the columns' gathering.
double supportSolveWork(std::uint64_t n, std::uint64_t r);

// The most coordinates a solve takes on (its system costs r^3/3 flops).
constexpr std::uint64_t kSupportSolveMaxSize = 3000;

// The most active-set steps of one try (each one more solve).
constexpr std::uint64_t kSupportSolveSteps = 16;

// One try from x (m values, the restricted problem's coordinates): true when
// x was replaced by the solution on its support (or by the last point of the
// steps towards it); false (x unchanged) where the support is empty, larger
// than n or kSupportSolveMaxSize, or its Gram matrix is singular. work adds
// the flops of the solves made (supportSolveWork each).
bool solveOnSupport(const DescentProblem& problem, double* x, SupportSolve& scratch,
                    double& work);
