// Set-up shared by the four signed-difference plug-ins: edge signs, A'y, and
// the Cholesky factor of M = A'A + rho*(I + D'D), where row k of the edge
// operator D is w_k*(e_i + s_k*e_j)'.
#pragma once

#include <cstdint>
#include <vector>

#include "edge_list.h"
#include "solve_params.h"

struct SignedDiffSystem {
    std::vector<std::int64_t> edgeSign;  // nEdges signs: +1, -1 or 0
    std::vector<double> aty;             // p values of A'y
    std::vector<double> factor;          // p*p, column-major; upper triangle holds R, R'R = M
};

// Builds the system for A (n-by-p, column-major), y (n values) and the edges.
// Rewrites params.wt in place: each negative weight becomes its absolute value
// and its sign goes to edgeSign (+1 for negative, -1 for positive, 0 for zero).
// Returns false when M cannot be factorised: the failure message has been
// printed once and the record holds nothing. Throws std::bad_alloc when the
// working arrays do not fit.
bool buildSignedDiffSystem(const double* A, const double* y, EdgeList edges,
                           const SolveParams& params, SignedDiffSystem& system);

// Releases the three arrays of the record.
void releaseSignedDiffSystem(SignedDiffSystem& system);
