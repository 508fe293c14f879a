// Conjugate gradients with a diagonal (Jacobi) preconditioner for S x = b, S
// the graph matrix: the solve with S where a sparse factor would fill in.
// S is well conditioned (its eigenvalues lie in [rho, rho*(1 + 2*max weighted
// degree)]) and the preconditioner removes the spread of the degrees, so a
// few tens of steps reach a residual near rounding level.
#pragma once

#include <cstdint>
#include <vector>

#include "graph_matrix.h"

// Stop once ||b - S x|| <= kCgRelativeResidual * ||b|| (the recursively
// updated residual, which keeps falling where the true one has reached
// rounding level), or after kCgMaxSteps steps.
constexpr double kCgRelativeResidual = 1e-14;
constexpr std::uint64_t kCgMaxSteps = 2000;

// Working storage for `width` interleaved right-hand sides of order p.
struct CgWorkspace {
    std::uint64_t width = 0;
    std::vector<double> residual;
    std::vector<double> direction;
    std::vector<double> product;
    std::vector<double> preconditioned;
    std::vector<double> alpha, beta, rz, bound, residualSquared;  // per column
    std::vector<unsigned char> active;           // per column
};

// Sizes the workspace; throws std::bad_alloc when it does not fit.
void prepareCgWorkspace(CgWorkspace& workspace, std::uint64_t p, std::uint64_t width);

// Solves S X = B for workspace.width columns stored interleaved (entry i of
// column c at [i*width + c]). X holds the starting guess on entry (zeros, or
// a previous solution) and the solution on return. inverseDiagonal holds
// 1/S_ii. Returns the largest number of steps any column took. Allocates
// nothing.
std::uint64_t solveByCg(const GraphMatrix& matrix, const double* inverseDiagonal, const double* B,
                        double* X, CgWorkspace& workspace);
