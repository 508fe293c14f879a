// The signed family's system where A'A is the identity (linsys/identity_gram.h):
// M = I + rho*(I + D'D) is sparse, as sparse as the graph, so it is held by its
// sparse LDL' factor (graph_cholesky.h) and never as a p-by-p array.
#pragma once

#include <cstdint>
#include <memory>

#include "edge_list.h"
#include "system_solve.h"

// The back end for the edges, their magnitudes w and signs (as the signed
// set-up splits them) at `rho`. With `adaptive` it can change rho: the matrix
// is assembled and factorised again (changeRhoIsCheap is false, so a solve
// changes it only a few times). Returns null when the sparse factor is not
// available (a build without CHOLMOD, or an analysis that fails) or M is not
// positive definite; throws std::bad_alloc when the factor does not fit.
std::unique_ptr<SystemSolve> buildIdentityGraphSolve(std::uint64_t p, EdgeList edges,
                                                     std::uint64_t nEdges, const double* w,
                                                     const std::int64_t* edgeSign, double rho,
                                                     bool adaptive);
