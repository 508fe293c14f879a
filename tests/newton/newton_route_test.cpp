// The Newton route (newton/) against references computed independently: a
// closed form (orthogonal design), the classic ADMM run to a certified gap
// of 1e-11, and the Newton systems against a dense solve written here. On a
// table of problems (lasso, random graphs with mixed signs, p < n and p > n,
// fused groups at large lambda2, an ill-conditioned A) every 'converged'
// answer at aRelTol t has a certified gap <= t and an objective within t of
// the reference; a warm λ path is as accurate as cold calls; the DC passes
// of the capped plug-ins follow the reference's passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "newton_system.h"
#include "solve_pair_mag.h"
#include "solve_pair_max.h"
#include "solve_signed_diff.h"
#include "solve_signed_diff_capped.h"
#include "test_console.h"
#include "test_problems.h"

namespace {

struct Case {
    const char* name;
    std::uint64_t n;
    std::uint64_t p;
    std::uint64_t edges;
    double negativeShare;
    double lambda1;         // times lambda_max = max|A'y|
    double lambda2;         // times lambda_max
    double conditioning;    // column scales from 1 down to 1/conditioning
    unsigned seed;
};

const Case kCases[] = {
    {"lasso", 60, 40, 0, 0.0, 0.1, 0.0, 1.0, 11},
    {"graph mixed signs, p < n", 80, 40, 80, 0.4, 0.05, 0.05, 1.0, 12},
    {"graph mixed signs, p > n", 30, 80, 160, 0.4, 0.05, 0.1, 1.0, 13},
    {"fused groups, lambda2 = 10 lambda_max", 60, 30, 60, 0.0, 0.01, 10.0, 1.0, 14},
    {"fused groups, lambda2 = 100 lambda_max", 60, 30, 60, 0.0, 0.01, 100.0, 1.0, 15},
    {"ill-conditioned A", 70, 30, 40, 0.3, 0.02, 0.05, 1e3, 16},
};

struct Solved {
    std::vector<double> x;
    std::vector<SolveReport> reports;
};

RandomProblem makeCase(const Case& c, double& lambdaMax)
{
    RandomProblem problem = makeRandomProblem(c.n, c.p, c.edges, c.seed, c.negativeShare);
    for (std::uint64_t j = 0; j < c.p; ++j) {
        const double scale =
            std::pow(c.conditioning, -static_cast<double>(j) / static_cast<double>(c.p));
        for (std::uint64_t r = 0; r < c.n; ++r) {
            problem.A[r + j * c.n] *= scale;
        }
    }
    lambdaMax = 0.0;
    for (std::uint64_t j = 0; j < c.p; ++j) {
        double sum = 0.0;
        for (std::uint64_t r = 0; r < c.n; ++r) {
            sum += problem.A[r + j * c.n] * problem.y[r];
        }
        lambdaMax = std::max(lambdaMax, std::fabs(sum));
    }
    if (c.negativeShare == 0.0) {
        for (double& w : problem.weights) {
            w = std::fabs(w);
        }
    }
    return problem;
}

enum class Plugin { signedFamily, pairMax, pairMag, pairMagCapped };

// One call of the driver: the convex plug-in (capped = none) or a capped one.
Solved solve(const RandomProblem& problem, const std::vector<double>& lambda1,
             const std::vector<double>& lambda2, SolveMethod method, double relTol,
             bool warmStart = true, CappedTerms capped = CappedTerms::none,
             std::uint64_t maxIter = 100, Plugin plugin = Plugin::signedFamily)
{
    std::vector<double> weights = problem.weights;  // the driver rewrites them
    if (plugin != Plugin::signedFamily) {
        for (double& w : weights) {
            w = std::fabs(w);  // the pair family's gateway passes magnitudes
        }
    }
    SolveParams params = defaultParams(problem.n, problem.p, weights);
    params.aMaxIter = method == SolveMethod::admm ? 2000000 : 5000;
    params.maxIter = maxIter;
    params.tol = 1e-12;
    params.tau = 0.5;
    const SolveProblem data{denseDesign(problem.A.data(), problem.n, problem.p), problem.y.data(),
                            problem.edges.data()};
    const LambdaPath path{lambda1.data(), lambda2.data(), lambda1.size()};
    Solved solved;
    solved.x.assign(problem.p * lambda1.size(), 0.0);
    solved.reports.resize(lambda1.size());
    SolveRun run;
    run.route = SolverRoute::automatic;
    run.relTol = relTol;
    run.adaptiveRho = true;
    run.workingSet = false;
    run.warmStart = warmStart;
    run.method = method;
    run.reports = solved.reports.data();
    if (plugin == Plugin::pairMax) {
        solvePairMax(data, path, solved.x.data(), params, run);
    } else if (plugin == Plugin::pairMag || plugin == Plugin::pairMagCapped) {
        solvePairMag(data, path, solved.x.data(), params, run,
                     plugin == Plugin::pairMag ? MagnitudePenalty::plain
                                               : MagnitudePenalty::capped);
    } else if (capped == CappedTerms::none) {
        solveSignedDiff(data, path, solved.x.data(), params, run);
    } else {
        solveSignedDiffCapped(data, path, solved.x.data(), params, run, capped);
    }
    return solved;
}

TEST(NewtonRoute, CertifiedAccuracyOnTheTableOfCases)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        double lambdaMax = 0.0;
        const RandomProblem problem = makeCase(c, lambdaMax);
        const std::vector<double> l1{c.lambda1 * lambdaMax};
        const std::vector<double> l2{c.lambda2 * lambdaMax};
        const Solved reference = solve(problem, l1, l2, SolveMethod::admm, 1e-11);
        ASSERT_EQ(reference.reports[0].status, SolveStatus::converged);
        const double fRef = reference.reports[0].objective;
        for (const double t : {1e-6, 1e-8}) {
            SCOPED_TRACE(t);
            const Solved newton = solve(problem, l1, l2, SolveMethod::newton, t);
            const SolveReport& report = newton.reports[0];
            ASSERT_EQ(report.status, SolveStatus::converged);
            EXPECT_LE(report.gap, t);
            // Within t of the minimum, which the reference bounds from above
            // (to its own 1e-11) and from below.
            EXPECT_LE(report.objective - fRef, (t + 1e-11) * std::fabs(fRef));
            EXPECT_GE(report.objective - fRef, -1e-11 * std::fabs(fRef));
            EXPECT_GT(report.iterations[0], 0u);
        }
        // At 1e-10 the support is the reference's wherever the reference's
        // coefficient stands clear of zero.
        const Solved tight = solve(problem, l1, l2, SolveMethod::newton, 1e-10);
        ASSERT_EQ(tight.reports[0].status, SolveStatus::converged);
        double largest = 0.0;
        for (double v : reference.x) {
            largest = std::max(largest, std::fabs(v));
        }
        for (std::uint64_t i = 0; i < c.p; ++i) {
            if (std::fabs(reference.x[i]) > 1e-3 * largest) {
                EXPECT_NE(tight.x[i], 0.0) << "coefficient " << i;
            }
            if (tight.x[i] == 0.0) {
                EXPECT_LE(std::fabs(reference.x[i]), 1e-3 * largest) << "coefficient " << i;
            }
        }
    }
}

// Where the edge term holds coefficients at 0 or rows fused, the Newton
// answer has exact zeros there too, as the reference has (the answer is the
// exact solve on the pattern its multipliers give, certified): the same
// support and the same fused rows at aRelTol 1e-6, not values of the size
// of the accuracy.
TEST(NewtonRoute, ExactZerosAndFusedRowsWhereTheReferenceHasThem)
{
    int compared = 0;
    for (const Case& c : kCases) {
        if (c.edges == 0 || c.conditioning != 1.0) {
            continue;
        }
        SCOPED_TRACE(c.name);
        double lambdaMax = 0.0;
        const RandomProblem problem = makeCase(c, lambdaMax);
        const std::vector<double> l1{c.lambda1 * lambdaMax};
        const std::vector<double> l2{c.lambda2 * lambdaMax};
        const Solved reference = solve(problem, l1, l2, SolveMethod::admm, 1e-11);
        ASSERT_EQ(reference.reports[0].status, SolveStatus::converged);
        const Solved newton = solve(problem, l1, l2, SolveMethod::newton, 1e-6);
        ASSERT_EQ(newton.reports[0].status, SolveStatus::converged);
        EXPECT_LE(newton.reports[0].gap, 1e-6);
        double largest = 0.0;
        for (double v : reference.x) {
            largest = std::max(largest, std::fabs(v));
        }
        const auto nearZero = [&](double value) { return std::fabs(value) <= 1e-7 * largest; };
        for (std::uint64_t i = 0; i < c.p; ++i) {
            EXPECT_EQ(newton.x[i] == 0.0, nearZero(reference.x[i])) << "coefficient " << i;
        }
        for (std::size_t k = 0; k < problem.edges.size(); ++k) {
            const double s = problem.weights[k] < 0.0 ? 1.0 : -1.0;
            const std::uint64_t i = problem.edges[k].i;
            const std::uint64_t j = problem.edges[k].j;
            EXPECT_EQ(newton.x[i] + s * newton.x[j] == 0.0,
                      nearZero(reference.x[i] + s * reference.x[j]))
                << "edge " << k;
        }
        ++compared;
    }
    EXPECT_EQ(compared, 4);
}

TEST(NewtonRoute, OrthogonalLassoIsTheSoftThreshold)
{
    // A = 2*I, no edges: x_i = soft(2*y_i, lambda1)/4.
    RandomProblem problem;
    problem.n = 12;
    problem.p = 12;
    problem.A.assign(144, 0.0);
    problem.y.resize(12);
    for (std::uint64_t i = 0; i < 12; ++i) {
        problem.A[i + i * 12] = 2.0;
        problem.y[i] = std::sin(1.0 + 3.0 * static_cast<double>(i));
    }
    const double lambda1 = 0.9;
    const Solved newton = solve(problem, {lambda1}, {0.0}, SolveMethod::newton, 1e-12);
    ASSERT_EQ(newton.reports[0].status, SolveStatus::converged);
    for (std::uint64_t i = 0; i < 12; ++i) {
        const double b = 2.0 * problem.y[i];
        const double expected =
            (b > lambda1 ? b - lambda1 : (b < -lambda1 ? b + lambda1 : 0.0)) / 4.0;
        EXPECT_NEAR(newton.x[i], expected, 1e-10) << i;
        if (expected == 0.0) {
            EXPECT_EQ(newton.x[i], 0.0) << i;  // zeros are exact
        }
    }
}

TEST(NewtonRoute, WarmPathAsAccurateAsColdCalls)
{
    for (const Case& c : {kCases[1], kCases[2], kCases[3]}) {
        SCOPED_TRACE(c.name);
        double lambdaMax = 0.0;
        const RandomProblem problem = makeCase(c, lambdaMax);
        std::vector<double> l1;
        std::vector<double> l2;
        for (int k = 0; k < 6; ++k) {
            const double level = std::pow(10.0, -0.3 * k);
            l1.push_back(0.3 * level * lambdaMax);
            l2.push_back((c.lambda2 > 1.0 ? c.lambda2 : 2.0 * 0.3 * level) * lambdaMax);
        }
        const double t = 1e-8;
        const Solved warm = solve(problem, l1, l2, SolveMethod::newton, t, true);
        const Solved cold = solve(problem, l1, l2, SolveMethod::newton, t, false);
        for (std::size_t k = 0; k < l1.size(); ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(warm.reports[k].status, SolveStatus::converged);
            ASSERT_EQ(cold.reports[k].status, SolveStatus::converged);
            EXPECT_LE(warm.reports[k].gap, t);
            const double f = cold.reports[k].objective;
            EXPECT_NEAR(warm.reports[k].objective, f, 2.0 * t * std::fabs(f));
        }
    }
}

TEST(NewtonRoute, CappedPassesFollowTheReference)
{
    // Each DC pass is the convex problem with its linear term; solved tightly
    // by both methods, the passes and the final objective agree.
    double lambdaMax = 0.0;
    const RandomProblem problem = makeCase(kCases[1], lambdaMax);
    for (const CappedTerms capped : {CappedTerms::coefficient, CappedTerms::edge, CappedTerms::both}) {
        SCOPED_TRACE(static_cast<int>(capped));
        const std::vector<double> l1{0.05 * lambdaMax};
        const std::vector<double> l2{0.05 * lambdaMax};
        const Solved reference =
            solve(problem, l1, l2, SolveMethod::admm, 1e-11, true, capped, 4);
        const Solved newton = solve(problem, l1, l2, SolveMethod::newton, 1e-11, true, capped, 4);
        ASSERT_GE(reference.reports[0].objectiveTrace.size(), 2u);
        ASSERT_EQ(newton.reports[0].objectiveTrace.size(), reference.reports[0].objectiveTrace.size());
        for (std::size_t pass = 0; pass < newton.reports[0].objectiveTrace.size(); ++pass) {
            const double f = reference.reports[0].objectiveTrace[pass];
            EXPECT_NEAR(newton.reports[0].objectiveTrace[pass], f, 1e-9 * std::fabs(f)) << pass;
        }
        EXPECT_LE(newton.reports[0].gap, 1e-11);
    }
}

TEST(NewtonRoute, PairSplitFamily)
{
    // edgemax on the table's graphs (convex: within t of the reference), and
    // the DC passes of edgemag and edgemag_capboth.
    for (const Case& c : {kCases[1], kCases[2], kCases[3]}) {
        SCOPED_TRACE(c.name);
        double lambdaMax = 0.0;
        const RandomProblem problem = makeCase(c, lambdaMax);
        const std::vector<double> l1{c.lambda1 * lambdaMax};
        const std::vector<double> l2{std::min(c.lambda2, 1.0) * lambdaMax};
        const Solved reference = solve(problem, l1, l2, SolveMethod::admm, 1e-11, true,
                                       CappedTerms::none, 100, Plugin::pairMax);
        ASSERT_EQ(reference.reports[0].status, SolveStatus::converged);
        const double fRef = reference.reports[0].objective;
        const Solved newton = solve(problem, l1, l2, SolveMethod::newton, 1e-8, true,
                                    CappedTerms::none, 100, Plugin::pairMax);
        ASSERT_EQ(newton.reports[0].status, SolveStatus::converged);
        EXPECT_LE(newton.reports[0].gap, 1e-8);
        EXPECT_LE(newton.reports[0].objective - fRef, (1e-8 + 1e-11) * std::fabs(fRef));
        EXPECT_GE(newton.reports[0].objective - fRef, -1e-11 * std::fabs(fRef));
    }
    double lambdaMax = 0.0;
    const RandomProblem problem = makeCase(kCases[1], lambdaMax);
    for (const Plugin plugin : {Plugin::pairMag, Plugin::pairMagCapped}) {
        SCOPED_TRACE(plugin == Plugin::pairMag ? "edgemag" : "edgemag_capboth");
        const std::vector<double> l1{0.05 * lambdaMax};
        const std::vector<double> l2{0.05 * lambdaMax};
        const Solved reference = solve(problem, l1, l2, SolveMethod::admm, 1e-11, true,
                                       CappedTerms::none, 4, plugin);
        const Solved newton = solve(problem, l1, l2, SolveMethod::newton, 1e-11, true,
                                    CappedTerms::none, 4, plugin);
        // The first pass (from zero) is a convex problem; later passes
        // linearise at x_v != 0, so they follow the support each method
        // returns exactly and may part ways. Each pass is a descent step.
        const auto& expected = reference.reports[0].objectiveTrace;
        const auto& trace = newton.reports[0].objectiveTrace;
        ASSERT_GE(trace.size(), 2u);
        EXPECT_NEAR(trace[0], expected[0], 1e-9 * std::fabs(expected[0]));
        for (std::size_t pass = 1; pass < trace.size(); ++pass) {
            EXPECT_LE(trace[pass], trace[pass - 1] * (1.0 + 1e-9)) << pass;
        }
        EXPECT_LE(newton.reports[0].gap, 1e-11);
    }
}

TEST(NewtonRoute, ANewtonSystemThatCannotBeFactorisedEndsTheCall)
{
    // A'A overflows although A is finite: every plug-in prints the message
    // once, reports factorizationFailed for every pair and returns its start.
    double lambdaMax = 0.0;
    RandomProblem problem = makeCase(kCases[1], lambdaMax);
    for (double& value : problem.A) {
        value *= 1e200;
    }
    for (const Plugin plugin : {Plugin::signedFamily, Plugin::pairMax, Plugin::pairMag}) {
        for (const CappedTerms capped : {CappedTerms::none, CappedTerms::both}) {
            if (plugin != Plugin::signedFamily && capped != CappedTerms::none) {
                continue;
            }
            clearConsole();
            const Solved solved = solve(problem, {1.0, 0.5}, {1.0, 1.0}, SolveMethod::newton,
                                        1e-6, true, capped, 100, plugin);
            EXPECT_EQ(consoleOutput(), "Chol factorization fails\n");
            for (const SolveReport& report : solved.reports) {
                EXPECT_EQ(report.status, SolveStatus::factorizationFailed);
            }
            for (double value : solved.x) {
                EXPECT_EQ(value, 0.0);  // the start of solve() is zero
            }
        }
    }
}

// The Newton systems of both back ends against H formed and solved here.
TEST(NewtonSystems, BothRoutesSolveTheGeneralisedHessian)
{
    for (const std::uint64_t p : {std::uint64_t{12}, std::uint64_t{40}}) {
        const std::uint64_t n = 20;
        RandomProblem problem = makeRandomProblem(n, p, 2 * p, 21, 0.4, true);
        PenaltyRows rows;
        for (const Edge& e : problem.edges) {
            rows.first.push_back(e.i);
            rows.second.push_back(e.j);
            rows.sign.push_back(rows.first.size() % 2 == 0 ? 1.0 : -1.0);
            rows.bound.push_back(1.0);
        }
        rows.first.push_back(3);  // a self-loop of sign +1
        rows.second.push_back(3);
        rows.sign.push_back(1.0);
        rows.bound.push_back(1.0);
        NewtonProblem np;
        np.A = problem.A.data();
        np.n = n;
        np.p = p;
        np.rows = &rows;
        std::vector<std::uint8_t> coefInside(p);
        std::vector<std::uint8_t> rowInside(rows.count());
        for (std::uint64_t i = 0; i < p; ++i) {
            coefInside[i] = i % 3 == 0 ? 1 : 0;
        }
        for (std::uint64_t k = 0; k < rows.count(); ++k) {
            rowInside[k] = k % 2 == 0 ? 1 : 0;
        }
        const double sigma = 7.5;
        const double shift = 1e-3;
        // H = A'A + shift*I + sigma*(P1 + D'P2 D), formed plainly.
        std::vector<double> H(p * p, 0.0);
        for (std::uint64_t a = 0; a < p; ++a) {
            for (std::uint64_t b = 0; b < p; ++b) {
                double sum = 0.0;
                for (std::uint64_t r = 0; r < n; ++r) {
                    sum += problem.A[r + a * n] * problem.A[r + b * n];
                }
                H[a + b * p] = sum;
            }
            H[a + a * p] += shift + (coefInside[a] != 0 ? sigma : 0.0);
        }
        for (std::uint64_t k = 0; k < rows.count(); ++k) {
            if (rowInside[k] == 0) {
                continue;
            }
            std::vector<double> d(p, 0.0);
            d[rows.first[k]] += 1.0;
            d[rows.second[k]] += rows.sign[k];
            for (std::uint64_t a = 0; a < p; ++a) {
                for (std::uint64_t b = 0; b < p; ++b) {
                    H[a + b * p] += sigma * d[a] * d[b];
                }
            }
        }
        std::vector<double> expected(p);
        for (std::uint64_t i = 0; i < p; ++i) {
            expected[i] = std::cos(0.7 * static_cast<double>(i));
        }
        std::vector<double> b(p, 0.0);
        for (std::uint64_t a = 0; a < p; ++a) {
            for (std::uint64_t c = 0; c < p; ++c) {
                b[a] += H[a + c * p] * expected[c];
            }
        }
        for (const NewtonRoute route : {NewtonRoute::dense, NewtonRoute::woodbury}) {
            SCOPED_TRACE(route == NewtonRoute::dense ? "dense" : "woodbury");
            NewtonSystem system(np, route);
            ASSERT_TRUE(system.factorise(coefInside.data(), rowInside.data(), sigma, shift));
            std::vector<double> x = b;
            system.solveInPlace(x.data());
            for (std::uint64_t i = 0; i < p; ++i) {
                EXPECT_NEAR(x[i], expected[i], 1e-8) << i;
            }
        }
    }
}

}  // namespace
