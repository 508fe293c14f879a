// The cost model behind SolverRoute::automatic: estimated seconds of a whole
// call (set-up plus a typical number of ADMM iterations) by each way of
// holding M. Only the comparison matters, so the rates are round figures for
// one core of a current x86 machine; see route_cost.cpp for where they come
// from.
#pragma once

#include <cstdint>

struct RouteCostInputs {
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    // Signed-difference family: the solves with the graph matrix S. Zero
    // stored entries means the pair-split family (diagonal graph part).
    double graphEntries = 0.0;  // stored entries of S
    // The sparse factor as the symbolic analysis counts it (negative: no
    // analysis available, the factor cannot be used).
    double factorEntries = -1.0;
    double factorFlops = 0.0;
    // An adaptive rho: the low-rank route decomposes its n-by-n core by
    // eigenvalues instead of Cholesky, the dense route refactorises when rho
    // changes.
    bool spectral = false;
    // A sparse design: its stored entries (negative: A is dense, n*p). The
    // products with a sparse A are loops over its entries, not BLAS-3.
    double nonZeros = -1.0;
};

struct RouteCosts {
    double dense;              // p-by-p Cholesky factor
    double lowRankDiagonal;    // pair split: Woodbury with a diagonal
    double lowRankFactor;      // signed difference: Woodbury, S by its sparse factor
    double lowRankCg;          // signed difference: Woodbury, S by conjugate gradients
    double factorBytes;        // memory of the sparse factor (values and indices)
};

// ADMM iterations a call is assumed to make (the default aMaxIter is 1000;
// calls stop anywhere from tens of iterations to that limit). Both routes'
// iteration costs scale with it, so it moves the switch only through the
// weight of the set-ups.
constexpr double kTypicalIterations = 300.0;

RouteCosts estimateRouteCosts(const RouteCostInputs& inputs);
