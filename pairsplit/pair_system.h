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
    SolverRoute route = SolverRoute::dense;
};

// Builds by the requested route (automatic chooses one). Returns false when M cannot be factorised: the failure message has been
// printed once and the record holds nothing. Throws std::bad_alloc when the
// working arrays do not fit.
bool buildPairSystem(const double* A, const double* y, EdgeList edges, double a,
                     const SolveParams& params, PairSystem& system,
                     SolverRoute route = SolverRoute::dense);

void releasePairSystem(PairSystem& system);
