// The signed-difference ADMM solver on factors small enough to follow by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "admm_signed_diff.h"
#include "gap_check.h"
#include "signed_diff_system.h"
#include "signed_polish.h"
#include "soft_threshold.h"
#include "test_problems.h"

namespace {

struct SolverSetup {
    std::vector<double> factor;
    std::vector<double> c;
    std::vector<Edge> edges;
    std::vector<double> weights;
    std::vector<std::int64_t> signs;
    double a;
    double b;
};

// p = 1, no edges, M = 4 (factor 2), c = 7, a = 1, b = 0: minimiser 2 of
// 1.5x^2 - 7x + |x|.
SolverSetup scalarSetup()
{
    return {{2.0}, {7.0}, {}, {}, {}, 1.0, 0.0};
}

// p = 2, one edge (0, 1), w = 1, s = -1, M = 4I, c = (5, 3), a = b = 0.5:
// minimiser (5/3, 2/3).
SolverSetup pairSetup()
{
    return {{2.0, 0.0, 0.0, 2.0}, {5.0, 3.0}, {{0, 1}}, {1.0}, {-1}, 0.5, 0.5};
}

std::vector<double> runSolver(SolverSetup& s, std::uint64_t aMaxIter, double aTol,
                              std::uint64_t* iterations = nullptr, double start = 0.0)
{
    SolveParams params = defaultParams(1, s.c.size(), s.weights);
    params.rho = 1.0;
    params.aMaxIter = aMaxIter;
    params.aTol = aTol;
    std::vector<double> x(s.c.size(), start);
    admmSignedDiff(x.data(), s.factor.data(), s.c.data(), s.edges.data(), s.a, s.b, params,
                   s.signs.data(), iterations);
    return x;
}

}  // namespace

TEST(SoftThreshold, StrictComparisons)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double value, kappa, expected; };
    const Case cases[] = {
        {1.0, 0.5, 0.5},  {-1.0, 0.5, -0.5}, {0.5, 0.5, 0.0},   {-0.5, 0.5, 0.0},
        {0.2, 0.5, 0.0},  {nan, 1.0, 0.0},   {0.2, -1.0, -0.8}, {3.0, 0.0, 3.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(softThreshold(c.value, c.kappa), c.expected)
            << "softThreshold(" << c.value << ", " << c.kappa << ")";
    }
}

TEST(AdmmSignedDiff, ScalarProblemIterates)
{
    struct Case { std::uint64_t aMaxIter; double aTol; double expected; std::uint64_t iterations; };
    const Case cases[] = {
        {1, 0.001, 0.75, 1},
        {2, 0.001, 1.6875, 2},
        {1000, 0.001, 1.99969482421875, 7},  // stops in iteration 7: r = 0, d < 0.001
        {7, 0.0, 1.99969482421875, 7},
        {20, 0.0, 0.0, 20},                  // aTol 0 never stops early
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aMaxIter);
        SolverSetup s = scalarSetup();
        std::uint64_t iterations = 0;
        const std::vector<double> x = runSolver(s, c.aMaxIter, c.aTol, &iterations);
        EXPECT_EQ(iterations, c.iterations);
        if (c.expected != 0.0) {
            EXPECT_EQ(x[0], c.expected);
        } else {
            EXPECT_GT(x[0], 1.99969482421875);
            EXPECT_LE(x[0], 2.0);
        }
    }
}

TEST(AdmmSignedDiff, EdgeProblemIterates)
{
    SolverSetup s = pairSetup();
    EXPECT_EQ(runSolver(s, 1, 0.001), (std::vector<double>{0.75, 0.25}));
    EXPECT_EQ(runSolver(s, 2, 0.001), (std::vector<double>{1.1875, 0.8125}));
    const std::vector<double> limit = runSolver(s, 100000, 1e-12);
    EXPECT_NEAR(limit[0], 5.0 / 3.0, 1e-9);
    EXPECT_NEAR(limit[1], 2.0 / 3.0, 1e-9);
}

TEST(AdmmSignedDiff, ZeroIterationsGiveZeros)
{
    SolverSetup s = pairSetup();
    std::uint64_t iterations = 99;
    EXPECT_EQ(runSolver(s, 0, 0.001, &iterations, 42.0), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(iterations, 0u);
}

TEST(AdmmSignedDiff, ZeroLinearTermStopsAtOnce)
{
    SolverSetup s = pairSetup();
    s.c = {0.0, 0.0};
    std::uint64_t iterations = 0;
    EXPECT_EQ(runSolver(s, 1000, 0.001, &iterations), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(iterations, 1u);
}

TEST(AdmmSignedDiff, StartingValuesHaveNoInfluence)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SolverSetup s = pairSetup();
    const std::vector<double> fromZero = runSolver(s, 5, 0.001, nullptr, 0.0);
    EXPECT_EQ(runSolver(s, 5, 0.001, nullptr, 1e300), fromZero);
    EXPECT_EQ(runSolver(s, 5, 0.001, nullptr, nan), fromZero);
}

TEST(AdmmSignedDiff, InertEdgesChangeNothing)
{
    SolverSetup plain = pairSetup();
    const std::vector<double> expected = runSolver(plain, 50, 0.0);

    SolverSetup zeroWeight = pairSetup();  // weight 0 gives sign 0
    zeroWeight.edges.push_back({1, 0});
    zeroWeight.weights.push_back(0.0);
    zeroWeight.signs.push_back(0);
    EXPECT_EQ(runSolver(zeroWeight, 50, 0.0), expected);

    SolverSetup selfLoop = pairSetup();  // |x_i - x_i| = 0 whatever x
    selfLoop.edges.push_back({1, 1});
    selfLoop.weights.push_back(2.0);
    selfLoop.signs.push_back(-1);
    EXPECT_EQ(runSolver(selfLoop, 50, 0.0), expected);
}

// The stop rule r < aTol*max(1, r_prev) and d < aTol*max(1, d), on a scalar
// problem whose residuals are known in closed form (p 1, no edges): factor 2
// (matrix 4), rho 1.5, c 8 and a = 1e300, so z stays 0, r = |x| and
// x = (8 - u)/4 with u growing by rho*x: x = 2, 1.25, 0.78125, 0.48828125
// (ratio 5/8), changes d = 2, 0.75, 0.46875, 0.29296875. Every value is exact
// in binary.
//   aTol 0.8: iteration 1 passes, 1.25 < 0.8*max(1, 2) against the previous
//     residual; against its own (0.8*1.25) it would not, and the solver would
//     go on to iteration 2 (0.78125 < 0.8).
//   aTol 0.5: the bound is absolute once r_prev < 1: iteration 3 passes,
//     0.48828125 < 0.5*max(1, 0.78125), which 0.5*0.78125 would not.
//   aTol 3: iteration 0 passes, 2 < 3*max(1, r_prev) before any r_prev
//     exists (the bound is then aTol itself), and d = 2 < 3*max(1, 2).
TEST(AdmmSignedDiff, StopRuleOnDecayingResidual)
{
    struct Case {
        const char* name;
        double aTol;
        std::uint64_t aMaxIter;
        std::uint64_t iterations;
    };
    const Case cases[] = {
        {"relativeToPreviousResidual", 0.8, 10, 2},
        {"absoluteBelowOne", 0.5, 10, 4},
        {"firstIterationAgainstOne", 3.0, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SolverSetup s = {{2.0}, {8.0}, {}, {}, {}, 1e300, 0.0};
        SolveParams params = defaultParams(1, 1, s.weights);
        params.rho = 1.5;
        params.aMaxIter = c.aMaxIter;
        params.aTol = c.aTol;
        double x = std::numeric_limits<double>::quiet_NaN();
        std::uint64_t iterations = 0;
        admmSignedDiff(&x, s.factor.data(), s.c.data(), nullptr, s.a, s.b, params, nullptr,
                       &iterations);
        EXPECT_EQ(iterations, c.iterations);
        EXPECT_EQ(x, 0.0);
    }
}

// zeroMayCertify's false means that no edge duals make 0 pass the
// certificate: on small random problems (mixed signs, a self-loop, a zero
// weight, penalty factors with a 0) every false is checked against the
// certificate itself, with the duals of the exact solve's try of 0 and with
// random duals in [-b, b]; a true with an accepted try shows the table holds
// both kinds.
TEST(ZeroMayCertify, FalseOnlyWhereTheCertificateRefusesZero)
{
    std::mt19937 random(11);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const std::uint64_t n = 8;
    const std::uint64_t p = 12;
    std::uint64_t refusedByBound = 0;
    std::uint64_t acceptedTries = 0;
    for (std::uint64_t trial = 0; trial < 6; ++trial) {
        std::vector<double> A(n * p);
        for (double& value : A) {
            value = normal(random);
        }
        std::vector<double> y(n);
        for (double& value : y) {
            value = normal(random);
        }
        std::vector<Edge> edges;
        std::vector<double> weights;
        for (std::uint64_t j = 1; j < p; ++j) {
            edges.push_back({j - 1, j});
            weights.push_back(uniform(random));
        }
        edges.push_back({3, 3});
        weights.push_back(0.7);
        edges.push_back({0, 7});
        weights.push_back(0.0);
        std::vector<double> factor(p, 1.0);
        factor[2] = 0.0;
        factor[5] = 2.5;
        SolveParams params = defaultParams(n, p, weights);
        const Design design = denseDesign(A.data(), n, p);
        SignedDiffSystem system;
        ASSERT_TRUE(buildSignedDiffSystem(design, y.data(), edges.data(), params, system,
                                          SolverRoute::dense, 1.0, false));
        double lambdaMax = 0.0;
        for (std::uint64_t j = 0; j < p; ++j) {
            lambdaMax = std::max(lambdaMax, std::fabs(system.aty[j]));
        }
        for (const double share1 : {0.05, 0.3, 0.8}) {
            for (const double share2 : {0.01, 0.2, 1.0, 5.0}) {
                for (const bool factors : {false, true}) {
                    const double relTol = 1e-6;
                    GapProblem problem =
                        signedGapProblem(n, p, y.data(), share1 * lambdaMax, share2 * lambdaMax,
                                         edges.data(), edges.size(), params.wt,
                                         system.edgeSign.data());
                    problem.factor = factors ? factor.data() : nullptr;
                    DataGapCertifier certifier(n, p);
                    certifier.set(design, problem, system.aty.data());
                    const bool may = zeroMayCertify(problem, system.aty.data(), relTol);
                    const std::vector<double> zero(p, 0.0);
                    const std::vector<double> rows(edges.size(), 0.0);
                    SignedPolish polish;
                    const bool accepted = polishSignedPattern(certifier, zero.data(), rows.data(),
                                                              rows.data(), relTol, polish, 1);
                    acceptedTries += accepted ? 1 : 0;
                    if (may) {
                        continue;
                    }
                    ++refusedByBound;
                    SCOPED_TRACE(testing::Message() << "trial " << trial << " lambda1 " << share1
                                                    << " lambda2 " << share2 << " factors "
                                                    << factors);
                    EXPECT_FALSE(accepted);
                    std::vector<double> theta(edges.size());
                    for (std::uint64_t draw = 0; draw < 20; ++draw) {
                        for (double& value : theta) {
                            value = problem.b * uniform(random);
                        }
                        EXPECT_GT(certifier.relativeGap(zero.data(), theta.data()), relTol);
                    }
                }
            }
        }
    }
    EXPECT_GT(refusedByBound, 0u);
    EXPECT_GT(acceptedTries, 0u);
}

