// Set-up shared by the three pair-split plug-ins: weighted degree, A'y and
// "solve with M" for M = A'A + rho*diag(1 + 2*a^2*d_i), a being the pair scale.
#pragma once

#include <memory>
#include <vector>

#include "edge_list.h"
#include "solve_params.h"
#include "solve_run.h"
#include "system_solve.h"

struct PairSystem {
    std::vector<double> degree;  // p values of the weighted degree d
    std::vector<double> aty;     // p values of A'y
    std::vector<double> factor;  // dense route: p*p, column-major; upper triangle holds U, U'U = M
    std::unique_ptr<SystemSolve> solve;  // solves with M, whichever route holds it
    SolverRoute route = SolverRoute::dense;  // the route taken (or tried, on failure)
};

// Builds by the requested route: dense (the p-by-p factor), lowRank (the
// Woodbury form with the diagonal, linsys/lowrank/low_rank_solve.h) or automatic
// (p <= n dense; otherwise the cheaper by linsys/route_cost.h, the other
// only when the first does not fit in memory). Returns false when M cannot
// be factorised (on the low-rank route: a diagonal entry not positive and
// finite, or the capacitance not positive definite): the failure message has
// been printed once and the record holds nothing but `route`. Throws
// std::bad_alloc when the working arrays do not fit. With adaptiveRho > 0
// params.rho is not read: M(rho) = A'A + rho*G0 with G0 = diag(1 + 2a^2 d_i)
// starts at adaptiveRho and the solve can change rho (SystemSolve::changeRho).
bool buildPairSystem(const Design& A, const double* y, EdgeList edges, double a,
                     const SolveParams& params, PairSystem& system,
                     SolverRoute route = SolverRoute::dense, double adaptiveRho = 0.0);
// A dense n-by-p A (the sizes from params).
inline bool buildPairSystem(const double* A, const double* y, EdgeList edges, double a,
                            const SolveParams& params, PairSystem& system,
                            SolverRoute route = SolverRoute::dense, double adaptiveRho = 0.0)
{
    return buildPairSystem(denseDesign(A, params.nRows, params.nCols), y, edges, a, params,
                           system, route, adaptiveRho);
}

// The first steps of the set-up alone, for the working sets, which never
// build M for all p features: the weighted degree and A'y (copied from
// `knownAty` where the caller has it).
void preparePairTerms(const Design& A, const double* y, EdgeList edges,
                      const SolveParams& params, PairSystem& system,
                      const double* knownAty = nullptr);
inline void preparePairTerms(const double* A, const double* y, EdgeList edges,
                             const SolveParams& params, PairSystem& system)
{
    preparePairTerms(denseDesign(A, params.nRows, params.nCols), y, edges, params, system);
}

void releasePairSystem(PairSystem& system);
