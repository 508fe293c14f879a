// Set-up shared by the three pair-split plug-ins: weighted degree, A'y and the
// Cholesky factor of M = A'A + rho*diag(1 + 2*a^2*d_i), a being the pair scale.
#pragma once

#include <vector>

#include "edge_list.h"
#include "solve_params.h"

struct PairSystem {
    std::vector<double> degree;  // p values of the weighted degree d
    std::vector<double> aty;     // p values of A'y
    std::vector<double> factor;  // p*p, column-major; upper triangle holds U, U'U = M
};

// Returns false when M cannot be factorised: the failure message has been
// printed once and the record holds nothing. Throws std::bad_alloc when the
// working arrays do not fit.
bool buildPairSystem(const double* A, const double* y, EdgeList edges, double a,
                     const SolveParams& params, PairSystem& system);

void releasePairSystem(PairSystem& system);
