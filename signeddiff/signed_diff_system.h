// Set-up shared by the four signed-difference plug-ins: edge signs, A'y, and
// "solve with M" for M = A'A + rho*(I + D'D), where row k of the edge
// operator D is w_k*(e_i + s_k*e_j)'.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "edge_list.h"
#include "solve_params.h"
#include "solve_run.h"
#include "system_solve.h"

struct SignedDiffSystem {
    std::vector<std::int64_t> edgeSign;  // nEdges signs: +1, -1 or 0
    std::vector<double> aty;             // p values of A'y
    std::vector<double> factor;          // dense route: p*p, column-major; upper triangle holds R, R'R = M
    std::unique_ptr<SystemSolve> solve;  // solves with M, whichever route holds it
    SolverRoute route = SolverRoute::dense;  // the route taken (or tried, on failure)
};

// The sign a caller weight gives its edge: a positive weight pulls x_i and
// x_j together (sign -1, term |x_i - x_j|), a negative one pulls x_i towards
// -x_j (sign +1, term |x_i + x_j|), zero (or NaN) leaves the edge inert.
inline std::int64_t signedEdgeSign(double w)
{
    return w < 0 ? +1 : (w > 0 ? -1 : 0);
}

// Builds the system for A (n-by-p, column-major), y (n values) and the edges
// by the requested route: dense (the p-by-p factor), lowRank (linsys/lowrank/: the
// Woodbury form with the sparse S = rho*(I + D'D), which borrows nothing from
// A afterwards) or automatic (p <= n dense; otherwise the cheaper by
// linsys/route_cost.h, the other only when the first does not fit in
// memory). Rewrites params.wt in place: each negative weight becomes its
// absolute value and its sign goes to edgeSign (+1 for negative, -1 for
// positive, 0 for zero). Returns false when M cannot be factorised (on the
// low-rank route: S or the capacitance is not positive definite, or a factor
// not finite): the failure message has been printed once, the record holds
// nothing but `route`. Throws std::bad_alloc when the working arrays do not
// fit. With adaptiveRho > 0 params.rho is not read: M(rho) = A'A + rho*G0
// with G0 = I + D'D starts at adaptiveRho and the solve can change rho
// (SystemSolve::changeRho): a refactorisation on the dense route, O(n) on the
// low-rank route's spectral form.
//
// With `identityRoute` (the relative stop) and the automatic route, an A
// whose A'A is exactly the identity (linsys/identity_gram.h) takes the
// `identity` route: M = (1 + rho)*I + rho*D'D by its sparse factor, without
// any p-by-p array (the dense route where the sparse factor is unavailable).
bool buildSignedDiffSystem(const Design& A, const double* y, EdgeList edges,
                           const SolveParams& params, SignedDiffSystem& system,
                           SolverRoute route = SolverRoute::dense, double adaptiveRho = 0.0,
                           bool identityRoute = false);
// A dense n-by-p A (the sizes from params).
inline bool buildSignedDiffSystem(const double* A, const double* y, EdgeList edges,
                                  const SolveParams& params, SignedDiffSystem& system,
                                  SolverRoute route = SolverRoute::dense,
                                  double adaptiveRho = 0.0, bool identityRoute = false)
{
    return buildSignedDiffSystem(denseDesign(A, params.nRows, params.nCols), y, edges, params,
                                 system, route, adaptiveRho, identityRoute);
}

// The first steps of the set-up alone, for the working sets, which never
// build M for all p features: the edge signs (params.wt rewritten as above)
// and A'y.
// `knownAty` (p values, or null): A'y as the caller has it, copied instead of
// computed.
void prepareSignedTerms(const Design& A, const double* y, const SolveParams& params,
                        SignedDiffSystem& system, const double* knownAty = nullptr);
inline void prepareSignedTerms(const double* A, const double* y, const SolveParams& params,
                               SignedDiffSystem& system)
{
    prepareSignedTerms(denseDesign(A, params.nRows, params.nCols), y, params, system);
}

// Releases the arrays of the record.
void releaseSignedDiffSystem(SignedDiffSystem& system);
