// Working sets: one convex problem of either family,
//   0.5*x'A'Ax - c'x + a*sum|x_i| + (edge term),
// solved on a growing set W of features with x fixed at 0 outside it. Edges
// with both ends in W are kept; an edge from i in W to j outside becomes an
// extra L1 weight on x_i (its term with x_j = 0); edges outside W vanish. A
// restricted solve touches only A's columns in W. After each one a
// certificate, one A'r over all p features, checks every feature outside W
// against the full problem's optimality condition, with the duals of the
// edges that leave W taken from the restricted solution and the duals of the
// edges between two features outside W set to 0 (or, in the pair family,
// split between their two ends). That condition is sufficient: when no feature violates it, x solves the full problem to the
// restricted solve's accuracy. Otherwise the violators join W, largest first.
//
// The family (signed differences or pair split) supplies the restricted
// solve and its edge duals through RestrictedSolver; the loop, the growth and
// the certificate's data term are shared here.
#pragma once

#include <cstdint>
#include <vector>

#include "admm_outcome.h"
#include "edge_list.h"

// The current W: its features in increasing order, where each feature sits
// in it (or -1), and the edges by their place relative to it.
struct WorkingSetView {
    std::vector<std::uint64_t> features;  // W, increasing
    std::vector<std::int64_t> position;   // p values: index into features, or -1
    std::vector<std::uint64_t> inside;    // edges with both ends in W
    std::vector<std::uint64_t> leaving;   // edges with exactly one end in W

    bool contains(std::uint64_t j) const { return position[j] >= 0; }
};

class RestrictedSolver {
public:
    virtual ~RestrictedSolver() = default;

    // The extra L1 weight of each feature of W from the edges that leave W
    // (|W| values, added to).
    virtual void addLeavingWeights(const WorkingSetView& view, double* extra) const = 0;

    // Solves the restricted problem for W with linear term cW and the extra
    // weights; xW (|W| values) receives the solution, uW the multiplier of
    // its coefficient split (the subgradient of its whole L1 term). False
    // when the restricted system cannot be factorised.
    virtual bool solve(const WorkingSetView& view, const double* AW, const double* cW,
                       const double* extra, double* xW, double* uW, AdmmOutcome& outcome) = 0;

    // help (p values, added to) := D'theta at the features outside W, theta
    // being the duals of the edges that leave W implied by the restricted
    // solution: fixed by the sign of the W end where that end is non-zero,
    // and otherwise the part of uW beyond the coefficient weight a, shared
    // among the leaving edges in proportion to their weights.
    virtual void addLeavingDuals(const WorkingSetView& view, const double* xW, const double* uW,
                                 const double* extra, double a, double* help) const = 0;

    // allowance (p values, added to) := how far the edges with both ends
    // outside W can move the condition of each outside feature, in either
    // direction, with one choice of their duals that holds for all of them
    // at once. Adding nothing (their duals 0) is always valid.
    virtual void addOutsideAllowance(const WorkingSetView& view, double* allowance) const = 0;
};

// The problem as the working-set loop needs it.
struct WorkingSetProblem {
    const double* A;         // n-by-p, column-major
    std::uint64_t n;
    std::uint64_t p;
    EdgeList edges;
    std::uint64_t nEdges;
    const double* c;         // p values: the linear term
    double a;                // the coefficient weight
    double previousA;        // the coefficient weight of the previous λ pair (strong rule)
    double slack;            // a feature violates when it is more than this beyond a
};

struct WorkingSetOutcome {
    AdmmOutcome admm;            // the last restricted solve
    std::uint64_t iterations = 0;  // ADMM iterations over all rounds
    std::uint64_t size = 0;        // the final |W|
    std::uint64_t rounds = 0;      // restricted solves made
    bool factorizationFailed = false;
};

// x (p values): on entry the start, whose support seeds W (with the strong
// rule's candidates); on return the solution, exactly 0 outside the final W.
void solveOnWorkingSets(const WorkingSetProblem& problem, RestrictedSolver& solver, double* x,
                        WorkingSetOutcome& outcome);
