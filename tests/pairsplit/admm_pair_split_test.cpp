// The pair-split ADMM solver on hand-made factors (one iteration and the stop
// rule worked out by hand) and on a set-up from a random problem.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "admm_pair_split.h"
#include "pair_reference.h"
#include "pair_system.h"
#include "test_problems.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

SolveParams solverParams(std::uint64_t p, std::vector<double>& weights, double rho,
                         std::uint64_t aMaxIter, double aTol)
{
    SolveParams params = defaultParams(0, p, weights);
    params.rho = rho;
    params.aMaxIter = aMaxIter;
    params.aTol = aTol;
    return params;
}

// One iteration from the zero start: rhs is 0 (t = v = 0), so x solves
// U'U x = c, and the result is z = softThreshold(x, b/rho).
TEST(PairSplitAdmm, OneIterationIsShrunkenSolve)
{
    struct Case {
        const char* name;
        std::vector<double> factor;  // 2x2, column major; NaN below the diagonal
        std::vector<double> c;
        double rho, b;
        std::vector<double> expected;
    };
    const std::vector<double> identity = {1.0, kNaN, 0.0, 1.0};
    // U = [2 1; 0 4], U'U = [4 2; 2 17]; c = (6, 19) gives x = (1, 1) exactly.
    const std::vector<double> coupled = {2.0, kNaN, 1.0, 4.0};
    const std::vector<Case> cases = {
        {"beyondThreshold", identity, {3.0, -3.0}, 2.0, 2.0, {2.0, -2.0}},
        {"equalToThreshold", identity, {3.0, -3.0}, 2.0, 6.0, {0.0, 0.0}},
        {"noThreshold", identity, {3.0, -3.0}, 2.0, 0.0, {3.0, -3.0}},
        // 49/49 is exactly 1 while 49*(1/49) is not: the threshold is the quotient.
        {"quotientThreshold", identity, {1.0, -1.0}, 49.0, 49.0, {0.0, 0.0}},
        {"coupledFactor", coupled, {6.0, 19.0}, 4.0, 2.0, {0.5, 0.5}},
    };
    const std::vector<Edge> edges = {{0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> weights = {1.5};
        const SolveParams params = solverParams(2, weights, c.rho, 1, 0.0);
        std::vector<double> x = {kNaN, kNaN};
        std::uint64_t iterations = 0;
        admmPairSplit(x.data(), c.factor.data(), c.c.data(), edges.data(), 1.0, c.b, 0.0,
                      params, &iterations);
        EXPECT_EQ(iterations, 1u);
        EXPECT_EQ(x, c.expected);
    }
}

// Three iterations traced by hand on a 2x2 identity factor, edge (0,1) with
// w 2 and pair scale 0.5 (so a*w = 1), rho 2, b 2 and cc 2 (both thresholds
// 1), c = (3, 1). The factor need not match the operator for a trace.
//   iter 0: x = c = (3, 1); z = (2, 0), u = (2, 2); Dx = (2, 4), t = (1, 3),
//           v = (2, 2).
//   iter 1: rhs = D't*rho - D'v = (8, 4) - (4, 0) = (4, 4);
//           x = (2*2 + (3 - 2) + 4, 0 + (1 - 2) + 4) = (9, 3); z = (9, 3);
//           u = (2, 2); Dx = (6, 12), t = (6, 12), v = (2, 2).
//   iter 2: rhs = (36, 12) - (4, 0) = (32, 12); x = (51, 17); z = (51, 17).
TEST(PairSplitAdmm, IterationsTracedByHand)
{
    const std::vector<double> factor = {1.0, kNaN, 0.0, 1.0};
    const std::vector<double> c = {3.0, 1.0};
    const std::vector<Edge> edges = {{0, 1}};
    struct Case {
        std::uint64_t aMaxIter;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {{1, {2.0, 0.0}}, {2, {9.0, 3.0}}, {3, {51.0, 17.0}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "aMaxIter " << k.aMaxIter);
        std::vector<double> weights = {2.0};
        const SolveParams params = solverParams(2, weights, 2.0, k.aMaxIter, 0.0);
        std::vector<double> x = {kNaN, kNaN};
        std::uint64_t iterations = 0;
        admmPairSplit(x.data(), factor.data(), c.data(), edges.data(), 0.5, 2.0, 2.0, params,
                      &iterations);
        EXPECT_EQ(iterations, k.aMaxIter);
        EXPECT_EQ(x, k.expected);
    }
}

// The stop rule on two scalar problems (p 1, no edges) whose residuals are
// known in closed form; every value is exact in binary.
//   drift: factor 1, rho 1, b 0. u stays 0 and z = x, so the primal residual
//     r is 0, x grows by c each iteration and the change s equals c.
//   decay: factor 2 (matrix 4), rho 1.5, b huge, c 8. z stays 0, so r = x;
//     x = 2, 1.25, 0.78125, 0.48828125 (ratio 5/8), s = 2, 0.75, 0.46875, ...
//     With aTol 0.8 iteration 1 passes, r = 1.25 < 0.8*max(1, 2) against the
//     previous r (it would not against its own). With aTol 0.5 it takes until
//     iteration 3: 0.48828125 < 0.5*max(1, 0.78125).
TEST(PairSplitAdmm, StopRuleOnScalarProblems)
{
    struct Case {
        const char* name;
        double factor, rho, b, c, aTol;
        std::uint64_t aMaxIter;
        std::uint64_t expectedIterations;
        double expectedX;
    };
    const std::vector<Case> cases = {
        {"driftNoIterations", 1.0, 1.0, 0.0, 1.0, 1.0, 0, 0, 0.0},
        {"driftOneIterationNeverTested", 1.0, 1.0, 0.0, 0.5, 1.0, 1, 1, 0.5},
        {"driftSmallChangeStopsAtSecond", 1.0, 1.0, 0.0, 0.5, 1.0, 6, 2, 1.0},
        {"driftChangeEqualToTolerance", 1.0, 1.0, 0.0, 1.0, 1.0, 6, 6, 6.0},
        {"driftChangeAboveOneNeverStops", 1.0, 1.0, 0.0, 2.0, 0.75, 6, 6, 12.0},
        {"driftZeroToleranceRunsAll", 1.0, 1.0, 0.0, 0.5, 0.0, 6, 6, 3.0},
        {"decayRelativeToPreviousResidual", 2.0, 1.5, 1e300, 8.0, 0.8, 10, 2, 0.0},
        {"decayAbsoluteBelowOne", 2.0, 1.5, 1e300, 8.0, 0.5, 10, 4, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> weights;
        const SolveParams params = solverParams(1, weights, c.rho, c.aMaxIter, c.aTol);
        double x = kNaN;
        std::uint64_t iterations = 99;
        admmPairSplit(&x, &c.factor, &c.c, nullptr, 1.0, c.b, 0.0, params, &iterations);
        EXPECT_EQ(iterations, c.expectedIterations);
        EXPECT_EQ(x, c.expectedX);
    }
}

class PairSplitAdmmRandom : public ::testing::Test {
protected:
    void SetUp() override
    {
        problem = makePairProblem(30, 8, 10, 7);
        params = defaultParams(problem.n, problem.p, problem.weights);
        ASSERT_TRUE(buildPairSystem(problem.A.data(), problem.y.data(), problem.edges.data(),
                                    pairScale, params, system));
    }

    std::vector<double> solve(SolveParams record, std::vector<double> x,
                              std::uint64_t* iterations = nullptr) const
    {
        admmPairSplit(x.data(), system.factor.data(), system.aty.data(), problem.edges.data(),
                      pairScale, 2.0, 1.5, record, iterations);
        return x;
    }

    const double pairScale = 0.5;
    RandomProblem problem;
    SolveParams params{};
    PairSystem system;
};

TEST_F(PairSplitAdmmRandom, IterationCounts)
{
    struct Case {
        std::uint64_t aMaxIter;
        double aTol;
        std::uint64_t expected;  // 0 where only "at least two" is known
    };
    const std::vector<Case> cases = {
        {0, 1e-3, 0}, {1, 1e300, 1}, {1, 0.0, 1}, {7, 1e300, 2}, {7, 0.0, 7}, {50, 0.0, 50},
        {1000, 1e-3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "aMaxIter " << c.aMaxIter << ", aTol " << c.aTol);
        SolveParams record = params;
        record.aMaxIter = c.aMaxIter;
        record.aTol = c.aTol;
        std::uint64_t iterations = 12345;
        const std::vector<double> x = solve(record, std::vector<double>(problem.p, 9.0),
                                            &iterations);
        if (c.expected > 0 || c.aMaxIter == 0) {
            EXPECT_EQ(iterations, c.expected);
        } else {
            EXPECT_GE(iterations, 2u);
            EXPECT_LT(iterations, c.aMaxIter);  // this problem converges
        }
        if (c.aMaxIter == 0) {
            EXPECT_EQ(x, std::vector<double>(problem.p, 0.0));
        }
    }
}

TEST_F(PairSplitAdmmRandom, ResultDoesNotDependOnIncomingX)
{
    const std::vector<double> fromZero = solve(params, std::vector<double>(problem.p, 0.0));
    const std::vector<double> fromNaN = solve(params, std::vector<double>(problem.p, kNaN));
    const std::vector<double> fromLarge = solve(params, std::vector<double>(problem.p, -1e300));
    ASSERT_EQ(fromZero.size(), problem.p);
    EXPECT_EQ(std::memcmp(fromZero.data(), fromNaN.data(), problem.p * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(fromZero.data(), fromLarge.data(), problem.p * sizeof(double)), 0);
    // The inputs it shares with its caller are left as they were.
    const std::vector<double> factor = system.factor;
    const std::vector<double> aty = system.aty;
    solve(params, fromZero);
    EXPECT_EQ(factor, system.factor);
    EXPECT_EQ(aty, system.aty);
}

}  // namespace
