// The convex signed-difference driver end to end, and an independent
// optimality check on a random problem.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solve_signed_diff.h"
#include "test_console.h"
#include "test_problems.h"

namespace {

// Checks the solver in two ways: against fixed answers on a 4-by-2 problem small enough to work by
// hand, and, on random problems, against an objective written out here in plain arithmetic. Each
// test fills a SolveParams, runs the solve in place on x, then looks at x or at the captured
// console text. That text sits in one buffer shared by the whole test program, so a test that
// reads it clears it first.
const std::vector<double> kWorkedA = {1, 1, 0, 0, 1, 0, 1, 1};
const std::vector<double> kWorkedY = {1, 2, 3, 4};

std::vector<double> solveWorked(std::uint64_t aMaxIter, double aTol)
{
    std::vector<double> weights = {-1.0};
    std::vector<Edge> edges = {{0, 1}};
    // params keeps a pointer into weights, so the vector has to stay alive until the solve
    // returns.
    SolveParams params = defaultParams(4, 2, weights);
    params.rho = 1.0;
    params.aMaxIter = aMaxIter;
    params.aTol = aTol;
    std::vector<double> x = {5.0, -5.0};  // overwritten, never read
    solveSignedDiff(kWorkedA.data(), kWorkedY.data(), x.data(), edges.data(), 0.5, 0.5, params);
    return x;
}

// 0.5*||Ax - y||^2 + lambda1*sum|x_i| + lambda2*sum w_k*|x_i + s_k*x_j| with the
// caller's signed weights (s_k = -1 for positive, +1 for negative weights).
double signedDiffObjective(const RandomProblem& problem, const std::vector<double>& x,
                           double lambda1, double lambda2)
{
    double value = halfResidualSquared(problem, x);
    for (double xi : x) {
        value += lambda1 * std::fabs(xi);
    }
    for (std::size_t k = 0; k < problem.edges.size(); ++k) {
        const double w = problem.weights[k];
        // With w = -2, x_i = 3 and x_j = -3 the edge costs nothing, while w = 2 would charge
        // lambda2*2*6.
        const double s = w < 0 ? 1.0 : -1.0;
        value += lambda2 * std::fabs(w) *
                 std::fabs(x[problem.edges[k].i] + s * x[problem.edges[k].j]);
    }
    return value;
}

}  // namespace

TEST(SolveSignedDiff, WorkedExample)
{
    clearConsole();
    EXPECT_EQ(solveWorked(1, 0.001), (std::vector<double>{0.0, 1.125}));
    EXPECT_EQ(solveWorked(2, 0.001), (std::vector<double>{0.0, 1.84375}));
    const std::vector<double> limit = solveWorked(200000, 1e-13);
    EXPECT_EQ(limit[0], 0.0);
    // Column 1 of A has squared norm 3 and product 8 with y. With x0 = 0 and x1 > 0 the slope in
    // x1 is 3*x1 - 8 + 0.5 + 0.5, the halves coming from lambda1 and the edge, and it vanishes at
    // 7/3.
    EXPECT_NEAR(limit[1], 7.0 / 3.0, 1e-9);
    EXPECT_TRUE(consoleOutput().empty());
}

TEST(SolveSignedDiff, FactorisationFailureLeavesXUntouched)
{
    clearConsole();
    const std::vector<double> zeroA(8, 0.0);
    std::vector<double> weights = {-1.0};
    std::vector<Edge> edges = {{0, 1}};
    SolveParams params = defaultParams(4, 2, weights);
    // With A all zeros nothing offsets the negative rho, so the system is not positive definite,
    // which a Cholesky factorisation needs.
    params.rho = -1.0;
    std::vector<double> x = {7.0, -3.0};
    solveSignedDiff(zeroA.data(), kWorkedY.data(), x.data(), edges.data(), 0.5, 0.5, params);
    EXPECT_EQ(x, (std::vector<double>{7.0, -3.0}));
    EXPECT_EQ(consoleOutput(), "Chol factorization fails\n");
    clearConsole();
}

TEST(SolveSignedDiff, RandomProblemHasNoDescentDirection)
{
    struct Case { std::uint64_t n, p, nEdges; double lambda1, lambda2; unsigned seed; };
    const Case cases[] = {
        {40, 12, 20, 2.0, 1.5, 1},
        {15, 25, 40, 1.0, 3.0, 2},  // more coefficients than samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        RandomProblem problem = makeRandomProblem(c.n, c.p, c.nEdges, c.seed);
        std::vector<double> weights = problem.weights;
        SolveParams params = defaultParams(c.n, c.p, weights);
        params.rho = 2.0;
        params.aMaxIter = 400000;
        params.aTol = 1e-13;
        std::vector<double> x(c.p, 0.0);
        solveSignedDiff(problem.A.data(), problem.y.data(), x.data(), problem.edges.data(),
                        c.lambda1, c.lambda2, params);

        auto objective = [&](const std::vector<double>& v) {
            return signedDiffObjective(problem, v, c.lambda1, c.lambda2);
        };
        // A slope g left along a probed direction shows up as a decrease of about g*1e-4, less
        // half the curvature times 1e-8. Comparing objectives instead of coordinates also works
        // where p > n and the minimiser may not be unique.
        EXPECT_LT(largestDecrease(objective, x, problem.edges, 1e-4), 1e-8);
        // The answer is not trivial: it beats zero and the least-penalised fit.
        EXPECT_LT(objective(x), objective(std::vector<double>(c.p, 0.0)) - 1.0);
    }
}
