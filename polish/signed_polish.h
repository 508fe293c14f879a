// The exact solve on a pattern, for the signed-difference family: from an
// iterate, read which coefficients are 0, which edge rows (D x)_k are 0 and
// so join their ends into a group (x_i = -s_k x_j), and the signs of the
// groups and of the other rows; solve the problem restricted to that pattern
// exactly (an r-by-r positive definite system, r the non-zero groups), build
// the edge duals that belong to the solution, and let the duality-gap
// certificate decide. Where the pattern is the optimum's, one small linear
// solve replaces the first-order method's long tail; where it is not, the
// certificate says so and the caller goes on as before.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "gap_check.h"

// The pattern solve is on by default; the tests turn it off to compute
// references by the plain method alone.
void setPatternPolish(bool enabled);
bool patternPolishEnabled();

// A method looks at its iterate's pattern every this many iterations; a
// solve allowed fewer is a truncated one and tries nothing.
constexpr std::uint64_t kPolishInterval = 10;

// The most non-zero groups a try solves for: the system costs r^3/3 flops.
constexpr std::uint64_t kPolishMaxGroups = 3000;

// What a try leaves: the polished point with its duals (valid when the try
// was accepted), and the scratch of the next try.
struct SignedPolish {
    // Input: the size of the problem's coefficients (the units of x, e.g. the
    // ADMM's primal floor); values below kPatternZero times it, or times the
    // largest |z_i| if that is larger, are read as 0. 0: the latter alone.
    double xScale = 0.0;

    std::vector<double> x;      // p: the coefficients
    std::vector<double> t;      // one per row: D x
    std::vector<double> theta;  // one per row: the edge duals, within [-b, b]
    std::vector<double> sigma;  // p: the coefficient duals g - D'theta, within [-a_i, a_i]
    double gap = NAN;           // the certified relative gap of the last try (NaN: none)
    // The stationarity of the polished point with its duals: ||g - sigma - D'theta||
    // (g = c - A'A x) and ||sigma + D'theta||, the ADMM's dual residual and
    // multiplier at a point where x = z and D x = t hold exactly.
    double stationarity = 0.0;
    double multiplierNorm = 0.0;
    std::uint64_t groups = 0;   // the non-zero groups of the last try

    // Scratch.
    std::vector<std::uint64_t> parent;
    std::vector<signed char> parity;   // x_i = parity_i * x_parent(i)
    std::vector<std::uint64_t> size;
    std::vector<unsigned char> treeRow;
    std::vector<std::uint64_t> forced;  // features that a row forces to 0
    std::vector<std::uint64_t> group;   // per feature: its non-zero group, or none
    std::vector<double> work;           // p
    std::vector<double> Ax;             // n
    std::vector<double> columns;        // n-by-r: A times the groups' signed indicators
    std::vector<double> system;         // r-by-r
    std::vector<double> beta;           // r
};

// The rounds of one try: the iterate's pattern, then corrections of it where
// a dual is beyond its bound (the worst of each group), each one more
// restricted solve. The first kPolishRounds are always made; after them a
// try goes on, up to kPolishMostRounds, while the work of its later solves
// stays within kPolishBudgetPasses products with A (see below).
constexpr std::uint64_t kPolishRounds = 8;
constexpr std::uint64_t kPolishMostRounds = 24;

// The work of a try's solves beyond its first kPolishRounds, over both
// mends of one call (polishSignedPattern), in units of one product with A
// (its stored entries: n*p for a dense A). A restricted solve costs
// n r^2 + r^3/3 flops for its system, plus the passes over A's columns; a
// first-order iteration costs a few products with A. So a refused try costs
// at most what that many products (some tens of iterations) cost more than
// its first rounds do: cheap rounds (r small against p) get their later
// rounds, and a try whose rounds are large factorisations (r near n in the
// thousands) stops where the fixed count stopped it.
constexpr double kPolishBudgetPasses = 256.0;

// The `rounds` of polishSignedPattern that asks for the schedule above; any
// other value is the exact number of rounds a try may make (1: the pattern
// read as it is, with no corrections).
constexpr std::uint64_t kPolishBudgeted = 0;

// Besides the rounds, the steps of one try: where the restricted solution
// crosses a sign, the point moves from the last consistent one to the first
// sign that reaches 0, that item joins the zeros or the fused rows, and the
// pattern is solved again (an r-by-r solve each; the objective falls from
// step to step). A try read as it is (rounds = 1) takes none.
constexpr std::uint64_t kPolishSteps = 64;

// One try on the problem `certifier` was set to (signed family; its design,
// linear term c and weights), with the pattern of z (p values: the sparse
// coefficients), t (one per edge: the sparse split of D x) and the iterate's
// edge duals v (one per edge). True when the certified relative gap of the
// polished point is at most relTol; then polish.x, t, theta and sigma hold
// it. False leaves nothing the caller relies on changed.
bool polishSignedPattern(DataGapCertifier& certifier, const double* z, const double* t,
                         const double* v, double relTol, SignedPolish& polish,
                         std::uint64_t rounds = kPolishBudgeted);

// The size of an accepted point, ||(x, D x)|| = sqrt(||polish.x||^2 + ||polish.t||^2):
// the norm its outcome's relative residuals are taken against.
double polishedPointNorm(const SignedPolish& polish);

// One try from a point alone (the previous answer of a warm path): its
// pattern, with D x for t and no iterate duals (the trees' duals are built
// from the intervals; rows at 0 outside the trees start from 0 and are
// fitted where the trees' duals then leave a bound violated). As
// polishSignedPattern.
bool polishSignedPoint(DataGapCertifier& certifier, const double* x, double relTol,
                       SignedPolish& polish);

// A hash of the pattern (the signs of z, the zero rows of t): equal keys at
// two iterations mean, with overwhelming likelihood, the same pattern.
std::uint64_t signedPatternKey(const double* z, std::uint64_t p, const double* t,
                               std::uint64_t rows);
