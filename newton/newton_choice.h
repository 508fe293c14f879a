// Which method a convex solve under the relative stop takes: the ADMM or the
// Newton route, from SolveRun::method and, for 'auto', a cost model.
#pragma once

#include <cstdint>

#include "solve_params.h"
#include "solve_run.h"

// 'admm' and calls without the relative stop: false; 'newton': true. 'auto':
// the Newton route when kTypicalNewtonSteps of its steps cost less than
// kTypicalAdmmIterations ADMM iterations (the work of one of each from n, p
// and the rows of D), and never for a lasso (no rows: the ADMM's working
// sets solve only the support) or a numeric rho (a setting of the ADMM the
// caller fixed).
bool newtonChosen(const SolveParams& params, const SolveRun& run, std::uint64_t rows);

// Whether some pair of the path has an edge term: a λ2 that is not 0 and an
// edge whose weight is not 0.
bool hasEdgeTerm(const LambdaPath& path, const SolveParams& params);

// The choice for a whole call, rows = rowsPerEdge*nEdges: as newtonChosen,
// except that 'auto' never takes the Newton route for a problem without an
// edge term (every λ2 of the path 0, or every edge weight 0: a lasso, which
// the working sets solve by coordinate descent) nor with penalty factors
// (the Newton route weighs every coefficient alike).
bool newtonChosenFor(const SolveProblem& problem, const LambdaPath& path,
                     const SolveParams& params, const SolveRun& run, std::uint64_t rowsPerEdge);

// The counts of the cost model, measured at aRelTol 1e-6 (docs/benchmarks.md,
// "The Newton route"): the Newton route took 8-80 steps on fused, random-graph,
// gene-network and TV problems (up to 180 on strongly correlated wide data),
// the ADMM 80 to 16 000 iterations, about 1 000 on most.
constexpr double kTypicalNewtonSteps = 50.0;
constexpr double kTypicalAdmmIterations = 1000.0;
// What a Newton step costs beyond its factorisation, in flops: a fixed part
// (the symbolic analysis and the factor's storage, about 50 µs here) and the
// passes over coefficients and rows of the gradient and the line search.
// Measured on small problems (n = 20-100, p = 50-200), where the
// factorisation is cheap and the ADMM was 2-5 times faster.
constexpr double kNewtonStepOverhead = 2e5;
constexpr double kNewtonRowPasses = 100.0;
