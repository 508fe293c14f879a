// "Solve with M" without the p-by-p matrix, for p > n: M = A'A + G with G
// cheap to solve with (diagonal in the pair-split family, the sparse graph
// matrix S in the signed-difference family). By the Woodbury identity
//   M^-1 = G^-1 - G^-1 A' C^-1 A G^-1 = G^-1 - Z Z',
//   C = I + A G^-1 A' = R'R (n-by-n),  Z = G^-1 A' R^-1 (p-by-n),
// so a set-up forms Z and factorises C once, and an iteration costs two
// passes over Z (Z'b, then b - Z(Z'b)) and a division by the diagonal or
// (signed family) one solve with S. Memory: 8np bytes for Z, plus S or its
// sparse factor; A is not kept.
#pragma once

#include <cstdint>
#include <memory>

#include "design.h"
#include "graph_cholesky.h"
#include "graph_matrix.h"
#include "route_cost.h"
#include "system_solve.h"

// Pair split: G = diag(diagonal), A n-by-p column-major. Returns null, after
// printing the Cholesky failure message once, when a diagonal entry is not
// positive and finite or C is not positive definite (or its factor not
// finite). Throws std::bad_alloc when the working arrays do not fit.
//
// With spectralRho > 0 the solve is for an adaptive rho instead: `diagonal`
// is G0 (rho = 1), M(rho) = A'A + rho*G0 starts at spectralRho, and the set-up
// decomposes K = A G0^-1 A' = Q diag(sigma) Q' once so that any later rho
// costs O(n) (SystemSolve::changeRho).
std::unique_ptr<SystemSolve> buildDiagonalLowRank(const Design& A, const double* diagonal,
                                                  double spectralRho = 0.0);
inline std::unique_ptr<SystemSolve> buildDiagonalLowRank(const double* A, std::uint64_t n,
                                                         std::uint64_t p, const double* diagonal,
                                                         double spectralRho = 0.0)
{
    return buildDiagonalLowRank(denseDesign(A, n, p), diagonal, spectralRho);
}

// How the signed family's low-rank route solves with S.
enum class GraphSolveMethod { sparseFactor, conjugateGradient };

// What the signed family's set-up learns before choosing a route: S itself,
// its symbolic analysis (when CHOLMOD could analyse it) and the estimated
// costs of every route.
struct SignedLowRankPlan {
    GraphMatrix matrix;
    GraphAnalysisHandle analysis;
    RouteCosts costs{};
    bool usable = false;  // S is positive definite (rho > 0, every entry finite)
};

// Assembles S = rho*(I + D'D) (see assembleGraphMatrix) and, when it is
// usable, analyses it and estimates the costs for an n-by-p A. Throws
// std::bad_alloc when S does not fit.
// `spectral`: the costs are those of an adaptive rho (route_cost.h).
void planSignedLowRank(std::uint64_t n, std::uint64_t p, EdgeList edges, std::uint64_t nEdges,
                       const double* w, const std::int64_t* edgeSign, double rho,
                       SignedLowRankPlan& plan, bool spectral = false,
                       double nonZeros = -1.0);

// The method the signed low-rank set-up takes: the cheaper of the two by the
// plan's estimates (CG where there is no analysis), unless the process has
// asked for one of them.
GraphSolveMethod chooseGraphMethod(const SignedLowRankPlan& plan);

// Process-wide choice of the graph solve. The plug-ins leave it at byCost;
// tests and benchmarks set it to run both methods on one problem.
enum class GraphSolveChoice { byCost, sparseFactor, conjugateGradient };
void setGraphSolveChoice(GraphSolveChoice choice);

// Signed difference: G = S, solved by `method` (CG where the plan has no
// analysis). Takes S and the analysis out of the plan. Returns null, after
// printing the Cholesky failure message once, when S or C is not positive
// definite or a factor is not finite. Throws std::bad_alloc when the working
// arrays do not fit. With spectralRho > 0, as buildDiagonalLowRank: the plan
// must then hold S0 = I + D'D (planned with rho = 1).
std::unique_ptr<SystemSolve> buildSignedLowRank(const Design& A, SignedLowRankPlan& plan,
                                                GraphSolveMethod method,
                                                double spectralRho = 0.0);
inline std::unique_ptr<SystemSolve> buildSignedLowRank(const double* A, std::uint64_t n,
                                                       std::uint64_t p, SignedLowRankPlan& plan,
                                                       GraphSolveMethod method,
                                                       double spectralRho = 0.0)
{
    return buildSignedLowRank(denseDesign(A, n, p), plan, method, spectralRho);
}

// For tests and benchmarks: what a signed low-rank solve holds.
struct SignedLowRankDescription {
    GraphSolveMethod method = GraphSolveMethod::sparseFactor;
    std::uint64_t largestCgSteps = 0;  // the most CG steps one solve has taken so far
    double cgStepsPerSolve = 0.0;      // the mean over the solves with M so far
    std::uint64_t factorEntries = 0;   // nnz of the sparse factor (0 for CG)
    std::uint64_t graphEntries = 0;    // stored entries of S kept for CG (0 for the factor)
};

// True, with the description filled, when `solve` is a signed low-rank
// solve; false for any other kind.
bool describeSignedLowRank(const SystemSolve& solve, SignedLowRankDescription& description);
