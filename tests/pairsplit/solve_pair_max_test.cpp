// The edgemax driver against an independent primal-dual solve of the same
// problem, and its independence of the starting point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "pair_reference.h"
#include "solve_pair_max.h"
#include "test_console.h"
#include "test_problems.h"

namespace {

// One random problem with its two penalty weights. The sizes and seed go to makePairProblem, and
// the two flags change the edge list and how strictly the result is compared.
struct MaxCase {
    const char* name;
    std::uint64_t n, p, nEdges;
    unsigned seed;
    double lambda1, lambda2;
    bool selfLoops;
    bool uniqueMinimiser;  // n > p: the fit term is strictly convex
};

TEST(PairSplitMax, MatchesIndependentPrimalDualSolve)
{
    // The rows include the degenerate penalties: no edges at all, and edges present but lambda2 =
    // 0, which leaves only the lambda1 term.
    const std::vector<MaxCase> cases = {
        {"graph", 40, 10, 14, 11, 3.0, 4.0, false, true},
        {"selfLoopsAndRepeats", 40, 10, 14, 12, 3.0, 4.0, true, true},
        {"noEdges", 40, 10, 0, 13, 5.0, 4.0, false, true},
        {"noEdgeWeight", 40, 10, 14, 14, 5.0, 0.0, false, true},
        {"moreCoefficientsThanSamples", 8, 12, 10, 15, 1.0, 1.0, false, false},
    };
    for (const MaxCase& c : cases) {
        SCOPED_TRACE(c.name);
        RandomProblem problem = makePairProblem(c.n, c.p, c.nEdges, c.seed, c.selfLoops);
        // The weight is appended with its edge because the two lists run in parallel. This has to
        // precede defaultParams, which receives the weights: a later push_back could move their
        // storage and change their count.
        if (c.selfLoops && !problem.edges.empty()) {
            problem.edges.push_back(problem.edges.front());  // a repeated listing
            problem.weights.push_back(problem.weights.front());
        }
        SolveParams params = defaultParams(c.n, c.p, problem.weights);
        // Solve far more tightly than the margins below, 1e-8 on the objective and 1e-5 on
        // coefficients, so that stopping error does not decide the comparison.
        params.aTol = 1e-12;
        params.aMaxIter = 1000000;

        std::vector<double> x(c.p, 0.0);
        clearConsole();
        solvePairMax(problem.A.data(), problem.y.data(), x.data(), problem.edges.data(),
                     c.lambda1, c.lambda2, params);
        EXPECT_EQ(consoleOutput(), "");

        const std::vector<double> reference =
            minimisePairMaxReference(problem, {}, c.lambda1, c.lambda2, 50000);
        const double solved = pairMaxObjective(problem, x, {}, c.lambda1, c.lambda2);
        const double best = pairMaxObjective(problem, reference, {}, c.lambda1, c.lambda2);
        // The fixture must exercise the penalties: some coefficients zero, some not.
        const auto zeros = std::count(reference.begin(), reference.end(), 0.0);
        // The count compares with exactly 0.0, so it relies on the reference producing true zeros
        // rather than tiny values.
        ASSERT_GT(zeros, 0);
        ASSERT_LT(zeros, static_cast<long>(c.p));

        // The margin is relative above 1 and absolute below: a best of 50 allows 5e-7, a best of
        // 0.2 allows 1e-8.
        EXPECT_NEAR(solved, best, 1e-8 * std::max(1.0, std::fabs(best)));
        // With 8 samples and 12 coefficients, different x may reach the same minimum, so only the
        // objectives are compared there.
        if (c.uniqueMinimiser) {
            for (std::uint64_t i = 0; i < c.p; ++i) {
                EXPECT_NEAR(x[i], reference[i], 1e-5) << "coefficient " << i;
            }
        }
    }
}

TEST(PairSplitMax, StartingPointHasNoInfluence)
{
    RandomProblem problem = makePairProblem(20, 6, 8, 21);
    const SolveParams params = defaultParams(problem.n, problem.p, problem.weights);
    // The NaN start exposes a read of the incoming x, since a NaN carried into the arithmetic
    // would normally reach the result. The literal start has six entries to match p = 6.
    const std::vector<std::vector<double>> starts = {
        std::vector<double>(problem.p, 0.0),
        {1.0, -2.0, 3.0, -4.0, 5.0, -6.0},
        std::vector<double>(problem.p, std::numeric_limits<double>::quiet_NaN()),
    };
    std::vector<std::vector<double>> results;
    for (const std::vector<double>& start : starts) {
        std::vector<double> x = start;
        solvePairMax(problem.A.data(), problem.y.data(), x.data(), problem.edges.data(), 1.0,
                     2.0, params);
        results.push_back(x);
    }
    for (std::size_t s = 1; s < results.size(); ++s) {
        // Comparing bytes is stricter than ==, which treats 0.0 and -0.0 as equal.
        EXPECT_EQ(std::memcmp(results[0].data(), results[s].data(), problem.p * sizeof(double)),
                  0)
            << "start " << s;
    }
}

// Empty dimensions are handled without touching memory that is not there.
TEST(PairSplitMax, EmptyDimensions)
{
    std::vector<double> weights = {1.0};
    const std::vector<Edge> edge = {{0, 2}};
    SolveParams params = defaultParams(0, 3, weights);
    // Nonzero entries, so the zeros expected below must be written by the solver.
    std::vector<double> x = {1.0, 2.0, 3.0};
    solvePairMax(nullptr, nullptr, x.data(), edge.data(), 1.0, 1.0, params);
    EXPECT_EQ(x, std::vector<double>(3, 0.0));  // no data: A'y = 0, so x = 0

    std::vector<double> none;
    // With p = 0 and no edges, the matrix, x and edge pointers can all be null, while y still
    // holds two samples.
    params = defaultParams(2, 0, none);
    const std::vector<double> y = {1.0, 2.0};
    clearConsole();
    solvePairMax(nullptr, y.data(), nullptr, nullptr, 1.0, 1.0, params);
    EXPECT_EQ(consoleOutput(), "");
}

}  // namespace
