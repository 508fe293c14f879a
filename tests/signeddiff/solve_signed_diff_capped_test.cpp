// The capped signed-difference DC driver: the linear term of one pass, the
// objective, the stop rule, the pass count, and descent on random problems.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "admm_signed_diff.h"
#include "capped_linearisation.h"
#include "objective_settled.h"
#include "signed_diff_system.h"
#include "solve_signed_diff_capped.h"
#include "test_console.h"
#include "test_problems.h"

namespace {

// One linearisation at a fixed x. Both the linear term and the penalty are checked against values
// worked by hand.
struct LinearTermCase {
    const char* name;
    CappedTerms capped;
    std::vector<double> x;
    std::vector<Edge> edges;
    std::vector<double> weights;  // already absolute
    std::vector<std::int64_t> signs;
    // Starts from A'y. A capped coefficient with |x_i| > tau adds a * sign(x_i) to entry i. A
    // capped edge with |m| > tau, where m = x_i + s * x_j, adds b * w * sign(m) to entry i and s
    // times that to entry j.
    std::vector<double> expectedC;
    double expectedPenalty;  // a*P1 + b*P2
};

}  // namespace

TEST(CappedLinearisation, LinearTermAndPenalties)
{
    // tau = 0.5, lambda1 = 1, lambda2 = 2, A'y = (1, 2).
    const std::vector<LinearTermCase> cases = {
        {"capboth worked", CappedTerms::both, {1, -0.25}, {{0, 1}}, {2}, {-1}, {11, -6}, 5.5},
        {"capedge worked", CappedTerms::edge, {1, -0.25}, {{0, 1}}, {2}, {-1}, {9, -6}, 5.25},
        {"capcoef worked", CappedTerms::coefficient, {1, -0.25}, {{0, 1}}, {2}, {-1}, {3, 2}, 6.5},
        // x_0 = tau and m = x_0 + x_1 = tau exactly: no correction; each capped
        // term counts tau.
        {"ties at tau", CappedTerms::both, {0.5, 0.0}, {{0, 1}}, {1}, {+1}, {1, 2}, 2 * 0.5 + 4 * 0.5},
        {"tie at -tau", CappedTerms::both, {-0.25, -0.25}, {{0, 1}}, {1}, {+1}, {1, 2}, 2 * 0.5 + 4 * 0.5},
        // Weight 0 (sign 0): no correction, no share of the objective.
        {"zero weight", CappedTerms::edge, {0.25, 0.125}, {{0, 1}}, {0}, {0}, {1, 2}, 0.375},
        // Self-loop with sign +1: m = 2*x_0 = 1.2 > tau; both corrections land
        // on entry 0 (b*w twice, b = 4, w = 1).
        {"self-loop", CappedTerms::edge, {0.6, 0.0}, {{0, 0}}, {1}, {+1}, {9, 2}, 0.6 + 4 * 0.5},
        // Self-loop with sign -1: m = 0 whatever x, nothing happens.
        {"null self-loop", CappedTerms::both, {0.2, 0.0}, {{0, 0}}, {3}, {-1}, {1, 2}, 2 * 0.2},
    };
    const std::vector<double> aty = {1.0, 2.0};
    for (const LinearTermCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> weights = c.weights;
        SolveParams params = defaultParams(2, 2, weights);
        params.tau = 0.5;
        const CappedWeights w = cappedWeights(c.capped, 1.0, 2.0, params.tau);
        // The filler shows up in the result if an entry is added to instead of overwritten.
        std::vector<double> cTerm(2, -99.0);
        buildCappedLinearTerm(cTerm.data(), aty.data(), c.x.data(), c.edges.data(),
                              c.signs.data(), params, w);
        EXPECT_EQ(cTerm, c.expectedC);
        // r = y makes the fit term zero, leaving a*P1 + b*P2.
        const std::vector<double> r = {3.0, 4.0};
        EXPECT_EQ(cappedObjective(r.data(), r.data(), c.x.data(), c.edges.data(), c.signs.data(),
                                  params, w),
                  c.expectedPenalty);
    }
}

// A capped penalty (lambda / tau) * min(|t|, tau) has slope lambda / tau below the cap, so the
// capped weights are 1/0.5 = 2 and 2/0.5 = 4. A penalty that is not capped keeps its plain lambda.
TEST(CappedLinearisation, WeightsPerVariant)
{
    const CappedWeights both = cappedWeights(CappedTerms::both, 1.0, 2.0, 0.5);
    const CappedWeights coefficient = cappedWeights(CappedTerms::coefficient, 1.0, 2.0, 0.5);
    const CappedWeights edge = cappedWeights(CappedTerms::edge, 1.0, 2.0, 0.5);
    EXPECT_EQ(both.a, 2.0);
    EXPECT_EQ(both.b, 4.0);
    EXPECT_EQ(coefficient.a, 2.0);
    EXPECT_EQ(coefficient.b, 2.0);
    EXPECT_EQ(edge.a, 1.0);
    EXPECT_EQ(edge.b, 4.0);
}

// The comparison is strict, so tol = 0 fails even when the objective did not move (0 < 0 is
// false). A NaN objective makes the comparison false too and never counts as settled. The value
// -1e20 stands for "no previous objective": it lies about 1e20 away from f, which only a tolerance
// as absurd as 1e21 accepts.
TEST(ObjectiveSettled, RelativeAndAbsoluteRegimes)
{
    struct Case { double f, fPrev, tol; bool settled; };
    const Case cases[] = {
        {50.04, 50.0, 0.001, true},    // |f - 50| < 0.05
        {50.06, 50.0, 0.001, false},
        {49.96, 50.0, 0.001, true},
        {0.5009, 0.5, 0.001, true},    // below 1 the test is absolute
        {0.502, 0.5, 0.001, false},
        {10.0, -1e20, 0.001, false},   // a first pass never settles
        {10.0, -1e20, 1e21, true},
        {NAN, 1.0, 0.001, false},
        {1.0, 1.0, 0.0, false},        // tol 0 never settles
    };
    for (const Case& c : cases) {
        EXPECT_EQ(objectiveSettled(c.f, c.fPrev, c.tol), c.settled)
            << "f " << c.f << " fPrev " << c.fPrev << " tol " << c.tol;
    }
}

namespace {

// The driver tests below loop over this list, so a variant left out of it is not exercised by
// them.
const CappedTerms kVariants[] = {CappedTerms::coefficient, CappedTerms::edge, CappedTerms::both};

struct DriverRun {
    std::vector<double> x;
    std::uint64_t passes = 0;
};

// Runs the driver on one lambda pair. An empty start means all zeros. The values tau = 0.3,
// lambda1 = 0.4 and lambda2 = 0.3 are fixed in here, so a test that computes its own reference
// must use the same numbers.
DriverRun runDriver(const RandomProblem& problem, CappedTerms capped, std::uint64_t maxIter,
                    double tol, double aTol = 0.001, std::uint64_t aMaxIter = 1000,
                    std::vector<double> start = {})
{
    // The set-up makes weights positive in place. Without this copy, a second run on the same
    // problem would lose its negative weights and solve something else.
    std::vector<double> weights = problem.weights;
    SolveParams params = defaultParams(problem.n, problem.p, weights);
    params.maxIter = maxIter;
    params.tol = tol;
    params.tau = 0.3;
    params.aTol = aTol;
    params.aMaxIter = aMaxIter;
    DriverRun run;
    // x is the starting point on entry and the solution on return.
    run.x = start.empty() ? std::vector<double>(problem.p, 0.0) : start;
    solveSignedDiffCapped(problem.A.data(), problem.y.data(), run.x.data(), problem.edges.data(),
                          0.4, 0.3, params, capped, &run.passes);
    return run;
}

// The capped objective computed directly from the caller's signed weights.
double cappedReference(const RandomProblem& problem, const std::vector<double>& x,
                       CappedTerms capped, double lambda1, double lambda2, double tau)
{
    // Each variant leaves out one cap at most: edge keeps the plain l1 term on x, and coefficient
    // keeps the plain edge term.
    const bool capCoef = capped != CappedTerms::edge;
    const bool capEdge = capped != CappedTerms::coefficient;
    double value = halfResidualSquared(problem, x);
    for (double xi : x) {
        // With lambda1 = 0.4 and tau = 0.3, x = 0.9 costs 0.4 when capped, the most one entry can
        // cost. x = 0.15 costs 0.2 when capped and 0.06 when not.
        value += capCoef ? (lambda1 / tau) * std::min(std::fabs(xi), tau) : lambda1 * std::fabs(xi);
    }
    for (std::size_t k = 0; k < problem.edges.size(); ++k) {
        const double w = problem.weights[k];
        // The sign comes from the caller's weight and not from the solver's edgeSign, which keeps
        // this reference independent. Weight 0 gets -1 here, but |w| = 0 removes the term anyway.
        const double s = w < 0 ? 1.0 : -1.0;
        const double m = std::fabs(x[problem.edges[k].i] + s * x[problem.edges[k].j]);
        value += capEdge ? (lambda2 / tau) * std::fabs(w) * std::min(m, tau)
                         : lambda2 * std::fabs(w) * m;
    }
    return value;
}

}  // namespace

TEST(SolveSignedDiffCapped, PassCounts)
{
    const RandomProblem problem = makeRandomProblem(20, 8, 10, 7);
    const std::vector<double> start = {0.1, -0.2, 0.3, 0, 0, 0.7, -0.9, 0};
    for (CappedTerms capped : kVariants) {
        clearConsole();
        // With no pass allowed, the nonzero start must come back unchanged.
        const DriverRun none = runDriver(problem, capped, 0, 0.001, 0.001, 1000, start);
        EXPECT_EQ(none.passes, 0u);
        EXPECT_EQ(none.x, start);
        EXPECT_EQ(runDriver(problem, capped, 1, 1e30).passes, 1u);
        EXPECT_EQ(runDriver(problem, capped, 1, 0.0).passes, 1u);
        // 1e19 is still smaller than the 1e20 distance to the "no previous objective" value, so
        // the first pass cannot settle and a second one has to follow.
        EXPECT_GE(runDriver(problem, capped, 5, 1e19).passes, 2u);
        // tol = 0 never settles, so the pass count equals the limit exactly.
        EXPECT_EQ(runDriver(problem, capped, 6, 0.0).passes, 6u);
        EXPECT_TRUE(consoleOutput().empty());
    }
}

// At x = 0 no coefficient and no edge difference exceeds tau, so the corrections vanish and the
// linear term is A'y. The first pass is then one plain ADMM solve with weights a and b, and the
// two results must agree bit for bit.
TEST(SolveSignedDiffCapped, FirstPassFromZeroSolvesConvexProblem)
{
    const RandomProblem problem = makeRandomProblem(20, 8, 10, 11);
    const double tau = 0.3;
    for (CappedTerms capped : kVariants) {
        const DriverRun run = runDriver(problem, capped, 1, 0.001);

        std::vector<double> weights = problem.weights;
        SolveParams params = defaultParams(problem.n, problem.p, weights);
        params.tau = tau;
        SignedDiffSystem system;
        ASSERT_TRUE(buildSignedDiffSystem(problem.A.data(), problem.y.data(),
                                          problem.edges.data(), params, system));
        // The lambdas and tau repeat those fixed in runDriver. For the edge variant they give a =
        // 0.4 and b = 0.3/0.3 = 1.
        const CappedWeights w = cappedWeights(capped, 0.4, 0.3, tau);
        std::vector<double> direct(problem.p, 0.0);
        admmSignedDiff(direct.data(), system.factor.data(), system.aty.data(),
                       problem.edges.data(), w.a, w.b, params, system.edgeSign.data());
        EXPECT_EQ(run.x, direct);
    }
}

TEST(SolveSignedDiffCapped, FactorisationFailureMakesNoPass)
{
    const RandomProblem problem = makeRandomProblem(6, 4, 3, 3);
    std::vector<double> weights = problem.weights;
    SolveParams params = defaultParams(problem.n, problem.p, weights);
    // With A = 0 and rho = 0 the system matrix is all zeros, so the first pivot is 0 and the
    // factorisation fails.
    params.rho = 0.0;
    const std::vector<double> zeroA(problem.n * problem.p, 0.0);
    for (CappedTerms capped : kVariants) {
        clearConsole();
        std::vector<double> x = {1, 2, 3, 4};
        // The value 99 proves that the driver itself writes the 0, even though it returns early.
        std::uint64_t passes = 99;
        solveSignedDiffCapped(zeroA.data(), problem.y.data(), x.data(), problem.edges.data(), 0.4,
                              0.3, params, capped, &passes);
        EXPECT_EQ(x, (std::vector<double>{1, 2, 3, 4}));
        EXPECT_EQ(passes, 0u);
        EXPECT_EQ(consoleOutput(), "Chol factorization fails\n");
    }
    clearConsole();
}

// Each pass minimises a convex upper bound that touches the capped objective at the current x, so
// the objective cannot rise from one pass to the next.
TEST(SolveSignedDiffCapped, ObjectiveNeverRisesAcrossPasses)
{
    for (unsigned seed : {21u, 22u}) {
        const RandomProblem problem = makeRandomProblem(30, 15, 30, seed);
        // A start far from the answer, so that the linearisation changes over
        // several passes.
        std::vector<double> start(problem.p);
        for (std::size_t i = 0; i < start.size(); ++i) {
            // The values cycle through -0.6, -0.35, -0.1, 0.15, 0.4, 0.65 and 0.9, so five of
            // every seven lie beyond tau = 0.3 and start out with a correction.
            start[i] = 0.25 * static_cast<double>(i % 7) - 0.6;
        }
        for (CappedTerms capped : kVariants) {
            double previous = INFINITY;
            // Each run restarts from the same start with a higher pass limit, and tol = 0 stops it
            // from ending early, so run number k shows the x after pass k.
            for (std::uint64_t passes = 1; passes <= 6; ++passes) {
                const DriverRun run =
                    runDriver(problem, capped, passes, 0.0, 1e-10, 200000, start);
                const double f = cappedReference(problem, run.x, capped, 0.4, 0.3, 0.3);
                // Descent holds for passes solved exactly. The tight ADMM tolerance of 1e-10 comes
                // close to that, and the slack of 1e-7 covers what remains.
                EXPECT_LE(f, previous + 1e-7)
                    << "seed " << seed << " variant " << static_cast<int>(capped) << " pass "
                    << passes;
                previous = f;
            }
        }
    }
}

namespace {

// The passes as separate cold ADMM solves, each from the linear term at the
// x the last one left: what the driver must give, whether or not it solves
// a pass that repeats the last one again. Keeps x after each pass and counts
// the passes whose linear term was bit for bit the previous pass's.
struct PassLoop {
    std::vector<std::vector<double>> xAfter;
    std::vector<std::uint64_t> iterations;
    int repeats = 0;
};

PassLoop solvePassByPass(const RandomProblem& problem, CappedTerms capped, double lambda1,
                         double lambda2, std::vector<double> x, std::uint64_t passes)
{
    std::vector<double> weights = problem.weights;
    SolveParams params = defaultParams(problem.n, problem.p, weights);
    params.tau = 0.3;
    SignedDiffSystem system;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_TRUE(buildSignedDiffSystem(problem.A.data(), problem.y.data(), problem.edges.data(),
                                      params, system));
    const CappedWeights w = cappedWeights(capped, lambda1, lambda2, params.tau);
    PassLoop loop;
    std::vector<double> c(problem.p), previous;
    for (std::uint64_t pass = 0; pass < passes; ++pass) {
        buildCappedLinearTerm(c.data(), system.aty.data(), x.data(), problem.edges.data(),
                              system.edgeSign.data(), params, w);
        // The first pass never counts as a repeat, since previous is still empty. The comparison
        // is on bytes, so 0.0 and -0.0 count as different.
        const bool repeated =
            previous.size() == c.size() &&
            std::memcmp(c.data(), previous.data(), c.size() * sizeof(double)) == 0;
        loop.repeats += repeated ? 1 : 0;
        previous = c;
        // A fresh state per pass keeps multipliers from carrying over: the passes are linked
        // through x alone.
        SignedAdmmState state;
        coldStartSignedAdmm(state, problem.p, problem.edges.size());
        AdmmOutcome outcome;
        admmSignedDiff(x.data(), *system.solve, c.data(), problem.edges.data(), w.a, w.b,
                       params, system.edgeSign.data(), state, ProgressClock{}, outcome);
        loop.xAfter.push_back(x);
        loop.iterations.push_back(outcome.iterations);
    }
    return loop;
}

}  // namespace

// A pass whose linear term repeats the last pass's is not solved again; what
// the driver returns and reports is still what solving it would give.
TEST(SolveSignedDiffCapped, RepeatedPassesGiveWhatSolvingThemGives)
{
    const RandomProblem problem = makeRandomProblem(30, 15, 30, 21);
    // From zero the first linear term has no corrections. From 0.9 every coefficient lies beyond
    // tau, so the variants that cap coefficients begin with corrections on all entries.
    const std::vector<std::vector<double>> starts = {
        std::vector<double>(problem.p, 0.0), std::vector<double>(problem.p, 0.9)};
    const double lambda1 = 0.4, lambda2 = 0.3;
    constexpr std::uint64_t kPasses = 6;
    int repeats = 0;
    for (CappedTerms capped : kVariants) {
        for (const std::vector<double>& start : starts) {
            // One reference loop serves all the pass limits: a run of k passes is compared with
            // xAfter[k - 1] and with the first k iteration counts.
            const PassLoop expected =
                solvePassByPass(problem, capped, lambda1, lambda2, start, kPasses);
            repeats += expected.repeats;
            for (std::uint64_t passes = 1; passes <= kPasses; ++passes) {
                SCOPED_TRACE(testing::Message() << "variant " << static_cast<int>(capped)
                                                << ", start " << start[0] << ", passes " << passes);
                std::vector<double> weights = problem.weights;
                SolveParams params = defaultParams(problem.n, problem.p, weights);
                params.tau = 0.3;
                params.tol = 0.0;  // every pass is made
                params.maxIter = passes;
                std::vector<double> x = start;
                SolveReport report;
                SolveRun run;
                // The driver writes one report per lambda pair through this pointer, so a single
                // report is enough for this path of length one.
                run.reports = &report;
                solveSignedDiffCapped(SolveProblem{denseDesign(problem.A.data(), problem.n, problem.p), problem.y.data(),
                                                   problem.edges.data()},
                                      LambdaPath{&lambda1, &lambda2, 1}, x.data(), params, run,
                                      capped);
                EXPECT_EQ(x, expected.xAfter[passes - 1]);
                // Comparing whole vectors checks the number of passes as well: a pass that was not
                // solved again must still report its iteration count.
                EXPECT_EQ(report.iterations,
                          std::vector<std::uint64_t>(expected.iterations.begin(),
                                                     expected.iterations.begin() + passes));
            }
        }
    }
    EXPECT_GT(repeats, 0) << "no pass repeated its predecessor: the fixture shows nothing";
}

// A repeat is looked for within one lambda pair only. Without a warm start
// the second pair starts from zero, so its first linear term is A'y, the same
// as the last one of a first pair whose x stayed at zero.
TEST(SolveSignedDiffCapped, PairsOfAPathDoNotRepeatEachOther)
{
    const RandomProblem problem = makeRandomProblem(30, 15, 30, 22);
    for (CappedTerms capped : kVariants) {
        SCOPED_TRACE(static_cast<int>(capped));
        std::vector<double> weights = problem.weights;
        SolveParams params = defaultParams(problem.n, problem.p, weights);
        params.tau = 0.3;
        // lambda1 = 1e6 holds the first pair at zero, so its linear term stays A'y. If the search
        // for repeats crossed pairs, the second pair would wrongly be given those zeros.
        const double lambda1[2] = {1e6, 0.4};
        const double lambda2[2] = {0.3, 0.3};
        // One column of p values per pair: the first pair fills entries 0 to p - 1 and the second
        // the next p.
        std::vector<double> path(2 * problem.p, 0.0);
        SolveRun run;
        run.warmStart = false;
        solveSignedDiffCapped(SolveProblem{denseDesign(problem.A.data(), problem.n, problem.p), problem.y.data(),
                                           problem.edges.data()},
                              LambdaPath{lambda1, lambda2, 2}, path.data(), params, run, capped);
        const std::vector<double> first(path.begin(), path.begin() + problem.p);
        const std::vector<double> second(path.begin() + problem.p, path.end());
        EXPECT_EQ(first, std::vector<double>(problem.p, 0.0));

        // The run above left the weights positive, so the signed ones are put back before the
        // second pair is solved alone.
        weights = problem.weights;
        params.wt = weights.data();
        std::vector<double> alone(problem.p, 0.0);
        solveSignedDiffCapped(SolveProblem{denseDesign(problem.A.data(), problem.n, problem.p), problem.y.data(),
                                           problem.edges.data()},
                              LambdaPath{&lambda1[1], &lambda2[1], 1}, alone.data(), params,
                              SolveRun{}, capped);
        // Guards the next check: if the second pair's own answer were zero too, equality would not
        // tell a skipped solve from a real one.
        EXPECT_NE(alone, first);
        EXPECT_EQ(second, alone);
    }
}
