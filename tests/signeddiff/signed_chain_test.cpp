// The exact routes of edgediff where A'A = I, under the relative stop: the
// chain route against a tight classic ADMM solve, where it applies and where
// it does not, and the sparse identity route against the dense one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "solve_signed_diff.h"
#include "test_console.h"
#include "test_problems.h"

namespace {

// An identity design: A = I (n = p), or p columns of the n-by-n identity in
// a shuffled order, with signs.
std::vector<double> identityDesign(std::uint64_t n, std::uint64_t p, bool shuffled)
{
    std::vector<double> A(n * p, 0.0);
    for (std::uint64_t j = 0; j < p; ++j) {
        const std::uint64_t row = shuffled ? (5 * j + 2) % n : j;
        A[row + j * n] = shuffled && j % 3 == 1 ? -1.0 : 1.0;
    }
    return A;
}

struct PathResult {
    std::vector<double> x;
    std::vector<SolveReport> reports;
};

PathResult solveDesignPath(const Design& A, const std::vector<double>& y,
                           const std::vector<Edge>& edges, std::vector<double> weights,
                           const std::vector<double>& lambda1, const std::vector<double>& lambda2,
                           SolveRun run, double aTol = 1e-3, std::uint64_t aMaxIter = 1000,
                           const double* penaltyFactor = nullptr)
{
    const std::uint64_t p = A.p;
    SolveParams params = defaultParams(y.size(), p, weights);
    params.aTol = aTol;
    params.aMaxIter = aMaxIter;
    params.rho = 1.0;
    PathResult result;
    result.x.assign(p * lambda1.size(), 0.0);
    result.reports.resize(lambda1.size());
    run.reports = result.reports.data();
    const SolveProblem problem{A, y.data(), edges.data(), penaltyFactor};
    const LambdaPath path{lambda1.data(), lambda2.data(), lambda1.size()};
    solveSignedDiff(problem, path, result.x.data(), params, run);
    return result;
}

PathResult solvePath(const std::vector<double>& A, const std::vector<double>& y, std::uint64_t p,
                     const std::vector<Edge>& edges, std::vector<double> weights,
                     const std::vector<double>& lambda1, const std::vector<double>& lambda2,
                     SolveRun run, double aTol = 1e-3, std::uint64_t aMaxIter = 1000)
{
    return solveDesignPath(denseDesign(A.data(), y.size(), p), y, edges, std::move(weights),
                           lambda1, lambda2, run, aTol, aMaxIter);
}

// The sparse identity as the hosts pass speye(p).
struct SparseIdentity {
    std::vector<std::uint64_t> colptr;
    std::vector<std::uint64_t> rowind;
    std::vector<double> values;

    explicit SparseIdentity(std::uint64_t p) : values(p, 1.0)
    {
        for (std::uint64_t j = 0; j <= p; ++j) {
            colptr.push_back(j);
        }
        rowind.assign(colptr.begin(), colptr.end() - 1);
    }
    Design design() const
    {
        const std::uint64_t p = values.size();
        return sparseDesign(p, p, colptr.data(), rowind.data(), values.data());
    }
};

SolveRun relativeRun(double relTol)
{
    SolveRun run;
    run.route = SolverRoute::automatic;
    run.relTol = relTol;
    run.adaptiveRho = true;
    return run;
}

// A chain 0-1-...-(p-1) given with shuffled edges, reversed ends and mixed
// signs, and y = sin(t) + t/10 (the chain's own order).
struct ChainProblem {
    std::vector<Edge> edges;
    std::vector<double> weights;
    std::vector<double> y;
};

ChainProblem chainProblem(std::uint64_t p)
{
    ChainProblem c;
    // Edge t joins a and a + 1 for a = 7t mod (p - 1): every a once when
    // p - 1 is coprime to 7.
    for (std::uint64_t t = 0; t + 1 < p; ++t) {
        const std::uint64_t a = (t * 7) % (p - 1);
        c.edges.push_back(a % 2 == 0 ? Edge{a, a + 1} : Edge{a + 1, a});
        c.weights.push_back((a % 3 == 0 ? -1.0 : 1.0) * (0.5 + 0.1 * static_cast<double>(a % 4)));
    }
    for (std::uint64_t t = 0; t < p; ++t) {
        c.y.push_back(std::sin(static_cast<double>(t + 1)) + static_cast<double>(t + 1) / 10.0);
    }
    return c;
}

double maxAbsDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    }
    return worst;
}

}  // namespace

// A = I and selections of identity columns, λ2 on both sides of full fusion
// (up to far beyond it) and λ1 from 0 to a value that zeroes most of x: the
// chain route's answer is the tight classic solve's, certified by its gap,
// and equal whether the path runs warm, cold or on working sets.
TEST(SignedChainRoute, MatchesTightClassicSolvesAlongAPath)
{
    clearConsole();
    const std::uint64_t p = 12;  // p - 1 = 11 is coprime to 7: the edges form a chain
    const ChainProblem chain = chainProblem(p);
    const std::vector<double> lambda1 = {0.0, 0.0, 0.0, 0.3, 1.0, 0.05};
    const std::vector<double> lambda2 = {0.1, 1.0, 200.0, 0.5, 0.2, 3.0};
    for (const bool shuffled : {false, true}) {
        SCOPED_TRACE(shuffled ? "signed selection of identity columns" : "A = I");
        const std::uint64_t n = shuffled ? p + 5 : p;
        std::vector<double> y = chain.y;
        y.resize(n, 0.25);
        const std::vector<double> A = identityDesign(n, p, shuffled);
        const PathResult exact =
            solvePath(A, y, p, chain.edges, chain.weights, lambda1, lambda2, relativeRun(1e-6));
        SolveRun cold = relativeRun(1e-6);
        cold.warmStart = false;
        SolveRun sets = relativeRun(1e-6);
        sets.workingSet = true;
        EXPECT_EQ(solvePath(A, y, p, chain.edges, chain.weights, lambda1, lambda2, cold).x,
                  exact.x);
        EXPECT_EQ(solvePath(A, y, p, chain.edges, chain.weights, lambda1, lambda2, sets).x,
                  exact.x);
        for (std::size_t k = 0; k < lambda1.size(); ++k) {
            SCOPED_TRACE("pair " + std::to_string(k));
            const SolveReport& report = exact.reports[k];
            EXPECT_EQ(report.route, SolverRoute::chain);
            EXPECT_EQ(report.status, SolveStatus::converged);
            EXPECT_EQ(report.iterations, std::vector<std::uint64_t>{0});
            EXPECT_GE(report.gap, 0.0);
            EXPECT_LE(report.gap, 1e-14);
            const PathResult reference = solvePath(A, y, p, chain.edges, chain.weights,
                                                   {lambda1[k]}, {lambda2[k]}, SolveRun{},
                                                   1e-14, 2000000);
            const std::vector<double> column(exact.x.begin() + k * p,
                                             exact.x.begin() + (k + 1) * p);
            EXPECT_LE(maxAbsDifference(column, reference.x), 1e-8);
            EXPECT_LE(report.objective, reference.reports[0].objective * (1.0 + 1e-13));
        }
    }
    EXPECT_TRUE(consoleOutput().empty());
}

// The route needs the relative stop, the automatic route, A'A = I exactly and
// a chain.
TEST(SignedChainRoute, AppliesOnlyWhereItIsExact)
{
    const std::uint64_t p = 12;
    const ChainProblem chain = chainProblem(p);
    const std::vector<double> identity = identityDesign(p, p, false);
    std::vector<double> scaled = identity;
    scaled[3 + 3 * p] = 1.0 + 1e-15;
    std::vector<double> twice = identity;  // two columns on one row: A'A is not I
    twice[4 + 5 * p] = 1.0;
    twice[5 + 5 * p] = 0.0;
    std::vector<Edge> star = chain.edges;
    star.push_back({0, 7});
    std::vector<double> starWeights = chain.weights;
    starWeights.push_back(1.0);
    std::vector<double> zeroWeights = chain.weights;
    zeroWeights.push_back(0.0);

    SolveRun denseRun = relativeRun(1e-6);
    denseRun.route = SolverRoute::dense;
    struct Case {
        std::string name;
        const std::vector<double>* A;
        const std::vector<Edge>* edges;
        const std::vector<double>* weights;
        SolveRun run;
        bool chain;
    };
    const std::vector<Case> cases = {
        {"relative stop", &identity, &chain.edges, &chain.weights, relativeRun(1e-6), true},
        {"classic stop", &identity, &chain.edges, &chain.weights, SolveRun{}, false},
        {"the dense route asked for", &identity, &chain.edges, &chain.weights, denseRun, false},
        {"an entry off by one ulp", &scaled, &chain.edges, &chain.weights, relativeRun(1e-6),
         false},
        {"two columns on one row", &twice, &chain.edges, &chain.weights, relativeRun(1e-6),
         false},
        {"a feature on three edges", &identity, &star, &starWeights, relativeRun(1e-6), false},
        {"a third edge of weight zero", &identity, &star, &zeroWeights, relativeRun(1e-6), true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const PathResult result =
            solvePath(*test.A, chain.y, p, *test.edges, *test.weights, {0.1}, {0.5}, test.run);
        EXPECT_EQ(result.reports[0].route == SolverRoute::chain, test.chain);
    }
}

// A = I with a graph that is no chain: under the relative stop M is held by
// its sparse factor (route `identity`), and the answers are the dense
// route's, for an adaptive and a fixed rho, whole and on working sets.
TEST(SignedIdentityRoute, MatchesTheDenseRoute)
{
    const std::uint64_t p = 40;
    RandomProblem random = makeRandomProblem(p, p, 90, 7, 0.4);
    const std::vector<double> A = identityDesign(p, p, false);
    struct Case {
        std::string name;
        bool adaptive;
        bool workingSet;
        std::vector<double> lambda1;
        std::vector<double> lambda2;
    };
    const std::vector<Case> cases = {
        {"adaptive rho", true, false, {0.05, 0.2}, {0.3, 2.0}},
        {"fixed rho", false, false, {0.05, 0.2}, {0.3, 2.0}},
        {"working sets", true, true, {1.0, 0.5}, {0.2, 0.1}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SolveRun run = relativeRun(1e-11);
        run.adaptiveRho = test.adaptive;
        run.workingSet = test.workingSet;
        SolveRun dense = run;
        dense.route = SolverRoute::dense;
        const PathResult sparse = solvePath(A, random.y, p, random.edges, random.weights,
                                            test.lambda1, test.lambda2, run, 1e-3, 100000);
        const PathResult reference = solvePath(A, random.y, p, random.edges, random.weights,
                                               test.lambda1, test.lambda2, dense, 1e-3, 100000);
        double scale = 0.0;
        for (const double value : reference.x) {
            scale = std::max(scale, std::fabs(value));
        }
        EXPECT_GT(scale, 0.1);
        EXPECT_LE(maxAbsDifference(sparse.x, reference.x), 1e-10 * scale);
        for (std::size_t k = 0; k < test.lambda1.size(); ++k) {
            EXPECT_EQ(sparse.reports[k].route, SolverRoute::identity);
            EXPECT_EQ(reference.reports[k].route, SolverRoute::dense);
            EXPECT_EQ(sparse.reports[k].status, SolveStatus::converged);
        }
    }
}

// A = I with the edges in chain order (edge t joins t and t + 1, either way
// round) is solved straight from y and the weights; the same edges listed
// backwards or shuffled go through the general layout. Both must give the
// same x bit for bit, and the same objective and gap to rounding, for one
// weight on every edge, several weights, weights of both signs (the flips),
// inert edges of weight 0 and weights far beyond full fusion, for the sparse
// and the dense A = I.
TEST(SignedChainRoute, EdgesInChainOrderGiveTheBitsOfAnyOtherOrder)
{
    const std::uint64_t p = 23;  // p - 1 = 22 is coprime to 5: a shuffle by 5t
    std::vector<double> y;
    for (std::uint64_t t = 0; t < p; ++t) {
        y.push_back(std::sin(1.7 * static_cast<double>(t)) + 0.05 * static_cast<double>(t));
    }
    struct WeightCase {
        std::string name;
        double (*weight)(std::uint64_t t);
    };
    const std::vector<WeightCase> weightCases = {
        {"one weight", [](std::uint64_t) { return 0.8; }},
        {"one magnitude, both signs",
         [](std::uint64_t t) { return t % 3 == 1 || t % 7 == 0 ? -0.8 : 0.8; }},
        {"several weights", [](std::uint64_t t) { return 0.3 + 0.2 * static_cast<double>(t % 4); }},
        {"both signs and inert edges",
         [](std::uint64_t t) {
             return t % 6 == 2 ? 0.0 : (t % 4 == 1 ? -1.0 : 1.0) * (0.2 + 0.1 * (t % 3));
         }},
        {"weights beyond full fusion", [](std::uint64_t t) { return t == 9 ? 0.0 : -1e300; }},
    };
    const std::vector<double> lambda1 = {0.0, 0.0, 0.4, 0.05};
    const std::vector<double> lambda2 = {0.3, 40.0, 0.7, 1.0};
    const SparseIdentity sparse(p);
    const std::vector<double> dense = identityDesign(p, p, false);
    for (const WeightCase& weights : weightCases) {
        std::vector<Edge> inOrder;
        std::vector<Edge> backwards;
        std::vector<Edge> shuffled;
        std::vector<double> w;
        std::vector<double> backwardsWeights;
        std::vector<double> shuffledWeights;
        for (std::uint64_t t = 0; t + 1 < p; ++t) {
            inOrder.push_back(t % 2 == 0 ? Edge{t, t + 1} : Edge{t + 1, t});
            w.push_back(weights.weight(t));
            const std::uint64_t b = p - 2 - t;
            backwards.push_back({b + 1, b});
            backwardsWeights.push_back(weights.weight(b));
            const std::uint64_t a = (5 * t + 3) % (p - 1);
            shuffled.push_back(a % 3 == 0 ? Edge{a + 1, a} : Edge{a, a + 1});
            shuffledWeights.push_back(weights.weight(a));
        }
        for (const bool sparseA : {true, false}) {
            SCOPED_TRACE(weights.name + (sparseA ? ", sparse A = I" : ", dense A = I"));
            const Design A = sparseA ? sparse.design() : denseDesign(dense.data(), p, p);
            const SolveRun run = relativeRun(1e-8);
            const PathResult fast = solveDesignPath(A, y, inOrder, w, lambda1, lambda2, run);
            for (const auto& [edges, edgeWeights] :
                 {std::pair{&backwards, &backwardsWeights}, std::pair{&shuffled, &shuffledWeights}}) {
                const PathResult general =
                    solveDesignPath(A, y, *edges, *edgeWeights, lambda1, lambda2, run);
                EXPECT_EQ(fast.x, general.x);
                for (std::size_t k = 0; k < lambda1.size(); ++k) {
                    SCOPED_TRACE("pair " + std::to_string(k));
                    EXPECT_EQ(fast.reports[k].route, SolverRoute::chain);
                    EXPECT_EQ(general.reports[k].route, SolverRoute::chain);
                    // The objective's edge sum runs in the order of the edge list:
                    // its last bits, and so the relative gap's, follow that order.
                    EXPECT_DOUBLE_EQ(fast.reports[k].objective, general.reports[k].objective);
                    EXPECT_DOUBLE_EQ(fast.reports[k].gap, general.reports[k].gap);
                    EXPECT_GE(fast.reports[k].gap, 0.0);
                    EXPECT_LE(fast.reports[k].gap, 1e-14);
                }
            }
        }
    }
}

// Penalty factors weigh the coefficients apart, which one fused prox cannot
// do: with lambda1 > 0 the route does not apply and the answer is the tight
// classic solve's with the factors; with lambda1 = 0 the factors change
// nothing and the route applies.
TEST(SignedChainRoute, PenaltyFactorsWithLambda1LeaveTheRoute)
{
    const std::uint64_t p = 12;
    const ChainProblem chain = chainProblem(p);
    const SparseIdentity sparse(p);
    std::vector<double> factor(p, 1.0);
    factor[2] = 0.0;
    factor[5] = 3.0;
    factor[9] = 0.5;
    struct Case {
        double lambda1;
        bool chain;
    };
    for (const Case test : {Case{0.0, true}, Case{0.6, false}}) {
        SCOPED_TRACE("lambda1 = " + std::to_string(test.lambda1));
        const PathResult result =
            solveDesignPath(sparse.design(), chain.y, chain.edges, chain.weights, {test.lambda1},
                            {0.4}, relativeRun(1e-10), 1e-3, 200000, factor.data());
        EXPECT_EQ(result.reports[0].route == SolverRoute::chain, test.chain);
        const PathResult reference =
            solveDesignPath(sparse.design(), chain.y, chain.edges, chain.weights, {test.lambda1},
                            {0.4}, SolveRun{}, 1e-14, 2000000, factor.data());
        EXPECT_LE(maxAbsDifference(result.x, reference.x), 1e-7);
    }
}
