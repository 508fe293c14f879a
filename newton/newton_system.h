// The linear systems of the semismooth Newton steps:
//   H = A'A + sigma*(P1 + D'P2*D) + shift*I
// with 0/1 diagonals P1 (coefficients inside their threshold) and P2 (rows of
// D inside theirs). Two ways of holding H, by the same back ends the ADMM's
// set-ups use:
//  - dense: A'A is formed once (dense_products.h); each step adds the graph
//    part to a copy and factorises it (blocked_cholesky.h, one dpotrf below
//    kBlockedCholeskyFrom). Cost p^3/3 per step.
//  - low rank (Woodbury): G = sigma*(P1 + D'P2*D) + shift*I is sparse and
//    factorised by the graph Cholesky (lowrank/graph_cholesky.h); then
//    H^-1 = G^-1 - G^-1 A' (I + A G^-1 A')^-1 A G^-1 with the n-by-n core
//    I + Z Z' formed by dsyrk from Z = A P'L^-T D^-1/2 (one forward
//    substitution with n right-hand sides) and factorised densely. Cost
//    n forward substitutions, n^2*p and n^3/3 per step.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graph_cholesky.h"
#include "graph_matrix.h"
#include "newton_problem.h"

enum class NewtonRoute { dense, woodbury };

// The estimated work (flops) of one Newton step by each route: p^3/3 dense;
// n^2*p + n^3/3 for the Woodbury core plus the forward substitutions
// (counted as 10*n*p: the graph factors of trees and sparse graphs stay near
// p entries).
double denseNewtonStepFlops(std::uint64_t n, std::uint64_t p);
double woodburyNewtonStepFlops(std::uint64_t n, std::uint64_t p);

// The route of the smaller estimated work per step (dense in builds without
// the sparse factor).
NewtonRoute chooseNewtonRoute(std::uint64_t n, std::uint64_t p);

class NewtonSystem {
public:
    // Borrows A and the rows for its lifetime. Throws std::bad_alloc when the
    // arrays do not fit.
    NewtonSystem(const NewtonProblem& problem, NewtonRoute route);

    NewtonRoute route() const { return route_; }

    // Factorises H for the flags (1: inside the threshold). False when H
    // could not be factorised (not positive definite or not finite).
    bool factorise(const std::uint8_t* coefInside, const std::uint8_t* rowInside, double sigma,
                   double shift);

    // b (p values) := H^-1 b with the last factorisation.
    void solveInPlace(double* b);

private:
    bool factoriseDense(const std::uint8_t* coefInside, const std::uint8_t* rowInside,
                        double sigma, double shift);
    bool factoriseWoodbury(const std::uint8_t* coefInside, const std::uint8_t* rowInside,
                           double sigma, double shift);

    const double* A_;
    std::uint64_t n_;
    std::uint64_t p_;
    const PenaltyRows* rows_;
    NewtonRoute route_;
    // Dense route.
    std::vector<double> gram_;    // A'A, p*p
    std::vector<double> matrix_;  // H and its factor, p*p
    // Woodbury route.
    GraphMatrix graph_;
    std::vector<std::int64_t> diagonalSlot_;  // p
    std::vector<std::int64_t> upperSlot_;     // per row: (i, j); -1 for a self-loop
    std::vector<std::int64_t> lowerSlot_;     // per row: (j, i)
    SparseFactor sparse_;
    std::vector<double> correction_;  // p
    std::vector<double> work_;    // p*n: the core's factor Z, and the sparse solves' room
    std::vector<double> core_;    // I + A G^-1 A' and its factor, n*n
    std::vector<double> small_;   // n
};
