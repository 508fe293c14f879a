// The magnitude-difference DC driver: its linear terms and objectives on
// hand-computed cases, its pass counting, the link between passes, and the
// descent of the true objective from pass to pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "admm_pair_split.h"
#include "magnitude_terms.h"
#include "pair_reference.h"
#include "pair_system.h"
#include "solve_pair_mag.h"
#include "test_console.h"
#include "test_problems.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// tau 0.5, lambda1 1, lambda2 2, A'y = (1, 2, 3): plain weights b 1, cc 2;
// capped weights b 2, cc 4. Every value below is exact in binary.
struct TermCase {
    const char* name;
    std::vector<double> x;
    std::vector<Edge> edges;
    std::vector<double> w;
    std::vector<double> plainC;
    std::vector<double> cappedGathered;
    std::vector<double> cappedC;
    double plainPenalty;   // objective with A*x = y
    double cappedPenalty;
};

const std::vector<TermCase> kTermCases = {
    // Edge (0,1): alpha - beta = 0.75 > tau, 2*cc*1 on coefficient 0. Edge
    // (1,2): |alpha - beta| = 0.25 < tau, cc*2 on both. Plain penalty
    // lambda1*1.25 + lambda2*(0.75*1 + 0.25*2); capped b*0.75 + cc*(0.5 + 2*0.25).
    {"workedExample", {1.0, -0.25, 0.0}, {{0, 1}, {1, 2}}, {1.0, 2.0}, {3.0, -4.0, 3.0},
     {8.0, 8.0, 8.0}, {11.0, -6.0, 3.0}, 3.75, 5.5},
    // |alpha - beta| = tau exactly: no edge correction; min(tau, tau) = tau.
    {"gapEqualToCap", {0.75, 0.25, 0.0}, {{0, 1}}, {1.0}, {3.0, 4.0, 3.0}, {0.0, 0.0, 0.0},
     {3.0, 2.0, 3.0}, 2.0, 3.5},
    // x_i = +-tau: no +-b, but the sign still applies to the gathered part.
    {"coefficientsAtCap", {0.5, -0.5, 0.125}, {{0, 2}, {1, 2}}, {1.0, 1.0}, {3.0, 0.0, 7.0},
     {4.0, 4.0, 8.0}, {5.0, -2.0, 11.0}, 2.625, 5.25},
    // x_0 = 0: no endpoint correction (plain); its gathered 4 is dropped (capped).
    {"zeroCoefficient", {0.0, 0.75, 0.25}, {{0, 1}, {0, 2}}, {1.0, 1.0}, {1.0, 4.0, 5.0},
     {4.0, 8.0, 4.0}, {1.0, 12.0, 7.0}, 3.0, 4.5},
    // Self-loops: both endpoint corrections land on one entry; the edge adds
    // nothing to the plain penalty; capped alpha = beta, cc*w gathered twice.
    {"selfLoops", {-0.25, 1.0, 0.0}, {{0, 0}, {1, 1}}, {1.0, 0.5}, {-3.0, 4.0, 3.0},
     {8.0, 4.0, 0.0}, {-7.0, 8.0, 3.0}, 1.25, 1.5},
    // Weight 0 changes neither c nor the objective.
    {"zeroWeights", {1.0, -0.25, 0.0}, {{0, 1}, {1, 2}}, {0.0, 0.0}, {1.0, 2.0, 3.0},
     {0.0, 0.0, 0.0}, {3.0, 2.0, 3.0}, 1.25, 1.5},
};

SolveParams termParams(std::vector<double>& w)
{
    SolveParams params = defaultParams(2, 3, w);
    params.tau = 0.5;
    return params;
}

TEST(PairSplitMagTerms, LinearTermsHandComputed)
{
    const std::vector<double> aty = {1.0, 2.0, 3.0};
    for (const TermCase& t : kTermCases) {
        SCOPED_TRACE(t.name);
        std::vector<double> w = t.w;
        const SolveParams params = termParams(w);
        const MagnitudeWeights plain =
            magnitudeWeights(MagnitudePenalty::plain, 1.0, 2.0, params);
        const MagnitudeWeights capped =
            magnitudeWeights(MagnitudePenalty::capped, 1.0, 2.0, params);
        ASSERT_EQ(capped.b, 2.0);
        ASSERT_EQ(capped.cc, 4.0);

        std::vector<double> c(3, kNaN);  // overwritten in full
        buildMagnitudeLinearTerm(plain, t.x.data(), aty.data(), t.edges.data(), 3,
                                 t.edges.size(), w.data(), c.data());
        EXPECT_EQ(c, t.plainC);

        std::vector<double> gathered(3, 0.0);
        gatherCappedEdgeMagnitudes(t.x.data(), t.edges.data(), t.edges.size(), w.data(),
                                   capped.cc, capped.tau, gathered.data());
        EXPECT_EQ(gathered, t.cappedGathered);

        std::fill(c.begin(), c.end(), kNaN);
        buildMagnitudeLinearTerm(capped, t.x.data(), aty.data(), t.edges.data(), 3,
                                 t.edges.size(), w.data(), c.data());
        EXPECT_EQ(c, t.cappedC);
    }
}

TEST(PairSplitMagTerms, ObjectivesHandComputed)
{
    const std::vector<double> y = {0.5, -1.0};
    for (const TermCase& t : kTermCases) {
        SCOPED_TRACE(t.name);
        std::vector<double> w = t.w;
        const SolveParams params = termParams(w);
        const MagnitudeWeights plain = magnitudeWeights(MagnitudePenalty::plain, 1.0, 2.0, params);
        const MagnitudeWeights capped =
            magnitudeWeights(MagnitudePenalty::capped, 1.0, 2.0, params);
        for (const double misfit : {0.0, 1.0}) {
            // r - y = (misfit, -2*misfit) adds 0.5*5*misfit^2 to both.
            const std::vector<double> r = {y[0] + misfit, y[1] - 2.0 * misfit};
            const double fit = 2.5 * misfit * misfit;
            EXPECT_EQ(magnitudeObjective(plain, r.data(), y.data(), t.x.data(), t.edges.data(), 2,
                                         3, t.edges.size(), w.data()),
                      fit + t.plainPenalty);
            EXPECT_EQ(magnitudeObjective(capped, r.data(), y.data(), t.x.data(), t.edges.data(), 2,
                                         3, t.edges.size(), w.data()),
                      fit + t.cappedPenalty);
        }
    }
}

struct Variant {
    const char* name;
    MagnitudePenalty penalty;
};
const std::vector<Variant> kVariants = {{"edgemag", MagnitudePenalty::plain},
                                        {"edgemagCapboth", MagnitudePenalty::capped}};

SolveParams magParams(RandomProblem& problem)
{
    SolveParams params = defaultParams(problem.n, problem.p, problem.weights);
    params.tau = 0.5;
    return params;
}

TEST(PairSplitMag, PassCounts)
{
    struct Case {
        std::uint64_t maxIter;
        double tol;
        std::uint64_t expected;  // 0 where only "at least two" is known
    };
    const std::vector<Case> cases = {
        {0, 1e-3, 0}, {1, 1e300, 1}, {1, 0.0, 1}, {5, 1e300, 2}, {5, 0.0, 5}, {100, 1e-3, 0},
    };
    RandomProblem problem = makePairProblem(25, 8, 10, 31);
    const std::vector<double> start = {0.5, -0.5, 0.0, 1.0, 0.0, 0.0, -2.0, 0.25};
    for (const Variant& v : kVariants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << v.name << ", maxIter " << c.maxIter << ", tol "
                                            << c.tol);
            SolveParams params = magParams(problem);
            params.maxIter = c.maxIter;
            params.tol = c.tol;
            std::vector<double> x = start;
            std::uint64_t passes = 12345;
            clearConsole();
            solvePairMag(problem.A.data(), problem.y.data(), x.data(), problem.edges.data(), 1.0,
                         1.0, params, v.penalty, &passes);
            EXPECT_EQ(consoleOutput(), "");
            if (c.maxIter == 0) {
                EXPECT_EQ(passes, 0u);
                EXPECT_EQ(x, start);
            } else if (c.expected > 0) {
                EXPECT_EQ(passes, c.expected);
            } else {
                EXPECT_GE(passes, 2u);
                EXPECT_LT(passes, c.maxIter);  // this problem settles
            }
        }
    }
}

// From a zero start every coefficient is 0, so the first pass's linear term is
// A'y in both variants and the first pass is one pair-split solve with the
// variant's weights.
TEST(PairSplitMag, FirstPassFromZeroIsPlainPairSplitSolve)
{
    RandomProblem problem = makePairProblem(25, 8, 10, 41);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        SolveParams params = magParams(problem);
        params.maxIter = 1;
        const double lambda1 = 0.75, lambda2 = 1.25;
        std::vector<double> x(problem.p, 0.0);
        solvePairMag(problem.A.data(), problem.y.data(), x.data(), problem.edges.data(), lambda1,
                     lambda2, params, v.penalty);

        PairSystem system;
        ASSERT_TRUE(buildPairSystem(problem.A.data(), problem.y.data(), problem.edges.data(), 1.0,
                                    params, system));
        const bool capped = v.penalty == MagnitudePenalty::capped;
        std::vector<double> direct(problem.p, kNaN);
        admmPairSplit(direct.data(), system.factor.data(), system.aty.data(),
                      problem.edges.data(), 1.0, capped ? lambda1 / 0.5 : lambda1,
                      capped ? lambda2 / 0.5 : lambda2, params);
        EXPECT_TRUE(sameBits(x, direct));
        EXPECT_NE(std::count(x.begin(), x.end(), 0.0), static_cast<long>(problem.p));
    }
}

// Two starts for the pass tests on the 10-coefficient problem: zero, and one
// where the linearisation is not trivial.
std::vector<std::vector<double>> passStarts(const RandomProblem& problem)
{
    return {std::vector<double>(problem.p, 0.0),
            {1.5, -0.2, 0.0, -1.0, 0.7, 0.0, 2.0, -0.1, 0.3, 0.0}};
}

// Each pass solves, for the linear term built at the x it starts from, the
// convex problem 0.5*||Ax - y||^2 - g'x + b*sum|x_i| + 2*cc*sum w*max(|x_i|, |x_j|)
// with g = c - A'y. Checked against the independent primal-dual solve for the
// first pass (from a zero start and from one where the linearisation is not
// trivial) and for the second pass, which must start from the first's result.
TEST(PairSplitMag, EachPassSolvesItsLinearisedProblem)
{
    RandomProblem problem = makePairProblem(40, 10, 14, 51);
    const std::vector<std::vector<double>> starts = passStarts(problem);
    const double lambda1 = 1.0, lambda2 = 0.5;
    for (const Variant& v : kVariants) {
        SolveParams params = magParams(problem);
        params.tol = 0.0;
        params.aTol = 1e-12;
        params.aMaxIter = 1000000;
        const MagnitudeWeights weights = magnitudeWeights(v.penalty, lambda1, lambda2, params);
        PairSystem system;
        ASSERT_TRUE(buildPairSystem(problem.A.data(), problem.y.data(), problem.edges.data(), 1.0,
                                    params, system));
        for (std::size_t s = 0; s < starts.size(); ++s) {
            std::vector<double> linearisedAt = starts[s];
            for (std::uint64_t passes = 1; passes <= 2; ++passes) {
                SCOPED_TRACE(testing::Message()
                             << v.name << ", start " << s << ", pass " << passes);
                params.maxIter = passes;
                std::vector<double> x = starts[s];
                solvePairMag(problem.A.data(), problem.y.data(), x.data(), problem.edges.data(),
                             lambda1, lambda2, params, v.penalty);

                std::vector<double> g(problem.p, 0.0);
                buildMagnitudeLinearTerm(weights, linearisedAt.data(), system.aty.data(),
                                         problem.edges.data(), problem.p, problem.edges.size(),
                                         problem.weights.data(), g.data());
                for (std::uint64_t i = 0; i < problem.p; ++i) {
                    g[i] -= system.aty[i];
                }
                const std::vector<double> reference =
                    minimisePairMaxReference(problem, g, weights.b, 2.0 * weights.cc, 50000);
                const double solved = pairMaxObjective(problem, x, g, weights.b, 2.0 * weights.cc);
                const double best =
                    pairMaxObjective(problem, reference, g, weights.b, 2.0 * weights.cc);
                EXPECT_NEAR(solved, best, 1e-8 * std::max(1.0, std::fabs(best)));
                for (std::uint64_t i = 0; i < problem.p; ++i) {
                    EXPECT_NEAR(x[i], reference[i], 1e-5) << "coefficient " << i;
                }
                if (passes == 1) {
                    EXPECT_NE(x, linearisedAt);  // the second pass has a new point to start from
                }
                linearisedAt = x;
            }
        }
    }
}

// The outer stop rule against the objectives the passes actually reach: with
// f_k the objective after pass k, the driver stops after the first pass k >= 2
// with max(1, f_{k-1})*tol > |f_k - f_{k-1}|. The tolerances are chosen so that
// relative and absolute readings of the rule disagree on this problem.
TEST(PairSplitMag, StopRuleFollowsObjectiveChanges)
{
    RandomProblem problem = makePairProblem(30, 10, 16, 62);
    std::vector<double> start(problem.p, 0.0);
    for (std::uint64_t i = 0; i < problem.p; ++i) {
        start[i] = (i % 3 == 0) ? 0.0 : 0.4 * std::cos(1.0 + 2.0 * i + 62);
    }
    const double lambda1 = 1.0, lambda2 = 1.0;
    const std::uint64_t maxIter = 8;
    for (const Variant& v : kVariants) {
        const bool capped = v.penalty == MagnitudePenalty::capped;
        SolveParams params = magParams(problem);
        std::vector<double> objectives;  // f_1 .. f_maxIter
        int relativeCases = 0;  // stops only because the bound is relative
        for (std::uint64_t k = 1; k <= maxIter; ++k) {
            params.maxIter = k;
            params.tol = 0.0;
            std::vector<double> x = start;
            solvePairMag(problem.A.data(), problem.y.data(), x.data(), problem.edges.data(),
                         lambda1, lambda2, params, v.penalty);
            objectives.push_back(
                magnitudeObjectiveReference(problem, x, lambda1, lambda2, capped, 0.5));
        }
        for (const double tol : {0.2, 0.05, 0.02, 1e-3, 1e-6}) {
            SCOPED_TRACE(testing::Message() << v.name << ", tol " << tol);
            std::uint64_t expected = maxIter;
            bool relativeMatters = false;
            for (std::uint64_t k = 2; k <= maxIter; ++k) {
                const double previous = objectives[k - 2];
                const double change = std::fabs(objectives[k - 1] - previous);
                const double bound = std::max(1.0, previous) * tol;
                ASSERT_GT(std::fabs(change - bound), 1e-9 * bound) << "borderline at pass " << k;
                if (bound > change) {
                    expected = k;
                    relativeMatters = relativeMatters || !(tol > change);
                    break;
                }
            }
            params.maxIter = maxIter;
            params.tol = tol;
            std::vector<double> x = start;
            std::uint64_t passes = 0;
            solvePairMag(problem.A.data(), problem.y.data(), x.data(), problem.edges.data(),
                         lambda1, lambda2, params, v.penalty, &passes);
            EXPECT_EQ(passes, expected);
            relativeCases += relativeMatters ? 1 : 0;
        }
        EXPECT_GT(relativeCases, 0) << v.name << ": no tolerance separates the readings";
    }
}

// The DC property: with each pass solved tightly, the true objective never
// rises from one pass to the next (nor above its value at the start). Run k
// passes for k = 1..K with tol 0, so each run makes exactly k passes.
TEST(PairSplitMag, ObjectiveDescendsFromPassToPass)
{
    struct Case {
        unsigned seed;
        bool zeroStart;
    };
    const std::vector<Case> cases = {{61, true}, {62, false}, {63, false}};
    const double lambda1 = 1.0, lambda2 = 1.0, tau = 0.5;
    const std::uint64_t kPasses = 8;
    for (const Variant& v : kVariants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << v.name << ", seed " << c.seed);
            RandomProblem problem = makePairProblem(30, 10, 16, c.seed);
            std::vector<double> start(problem.p, 0.0);
            if (!c.zeroStart) {
                for (std::uint64_t i = 0; i < problem.p; ++i) {
                    start[i] = (i % 3 == 0) ? 0.0 : 0.4 * std::cos(1.0 + 2.0 * i + c.seed);
                }
            }
            const bool capped = v.penalty == MagnitudePenalty::capped;
            double previous =
                magnitudeObjectiveReference(problem, start, lambda1, lambda2, capped, tau);
            const double initial = previous;
            double afterFirst = previous;
            for (std::uint64_t k = 1; k <= kPasses; ++k) {
                SolveParams params = magParams(problem);
                params.maxIter = k;
                params.tol = 0.0;
                params.aTol = 1e-10;
                params.aMaxIter = 1000000;
                std::vector<double> x = start;
                std::uint64_t passes = 0;
                solvePairMag(problem.A.data(), problem.y.data(), x.data(), problem.edges.data(),
                             lambda1, lambda2, params, v.penalty, &passes);
                ASSERT_EQ(passes, k);
                const double f =
                    magnitudeObjectiveReference(problem, x, lambda1, lambda2, capped, tau);
                EXPECT_LE(f, previous + 1e-8 * std::max(1.0, std::fabs(previous))) << "pass " << k;
                if (k == 1) {
                    afterFirst = f;
                }
                previous = f;
            }
            EXPECT_LT(previous, initial);
            EXPECT_LT(previous, afterFirst);  // the later passes do improve here
        }
    }
}

// edgemag has no cap: a NaN tau changes nothing. The same call with the
// capped variant does read it.
TEST(PairSplitMag, PlainVariantIgnoresTau)
{
    RandomProblem problem = makePairProblem(20, 6, 8, 71);
    std::vector<std::vector<double>> results;
    for (const double tau : {0.15, kNaN}) {
        SolveParams params = magParams(problem);
        params.tau = tau;
        std::vector<double> x = {0.5, -0.5, 0.0, 1.0, 0.0, 0.25};
        solvePairMag(problem.A.data(), problem.y.data(), x.data(), problem.edges.data(), 1.0,
                     1.0, params, MagnitudePenalty::plain);
        results.push_back(x);
    }
    EXPECT_TRUE(sameBits(results[0], results[1]));
}

TEST(PairSplitMag, EmptyDimensions)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        std::vector<double> weights = {1.0};
        const std::vector<Edge> edge = {{0, 1}};
        SolveParams params = defaultParams(0, 2, weights);
        params.tau = 0.5;
        std::vector<double> x = {0.0, 0.0};
        std::uint64_t passes = 0;
        solvePairMag(nullptr, nullptr, x.data(), edge.data(), 1.0, 1.0, params, v.penalty,
                     &passes);
        EXPECT_EQ(x, std::vector<double>(2, 0.0));  // no data: c = 0 and the solves return 0
        EXPECT_EQ(passes, 2u);                       // objective 0 twice: settled

        std::vector<double> none;
        params = defaultParams(3, 0, none);
        params.tau = 0.5;
        const std::vector<double> y = {1.0, 2.0, 3.0};
        solvePairMag(nullptr, y.data(), nullptr, nullptr, 1.0, 1.0, params, v.penalty, &passes);
        EXPECT_EQ(passes, 2u);  // objective 0.5*|y|^2 twice: settled
    }
}

}  // namespace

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

PassLoop solvePassByPass(RandomProblem& problem, const Variant& v, double lambda1,
                         double lambda2, std::vector<double> x, std::uint64_t passes)
{
    const SolveParams params = magParams(problem);
    PairSystem system;
    EXPECT_TRUE(buildPairSystem(problem.A.data(), problem.y.data(), problem.edges.data(), 1.0,
                                params, system));
    const MagnitudeWeights weights = magnitudeWeights(v.penalty, lambda1, lambda2, params);
    PassLoop loop;
    std::vector<double> c(problem.p), previous;
    for (std::uint64_t pass = 0; pass < passes; ++pass) {
        buildMagnitudeLinearTerm(weights, x.data(), system.aty.data(), problem.edges.data(),
                                 problem.p, problem.edges.size(), params.wt, c.data());
        loop.repeats += sameBits(c, previous) ? 1 : 0;
        previous = c;
        PairAdmmState state;
        coldStartPairAdmm(state, problem.p, problem.edges.size());
        AdmmOutcome outcome;
        admmPairSplit(x.data(), *system.solve, c.data(), problem.edges.data(), 1.0, weights.b,
                      weights.cc, params, state, ProgressClock{}, outcome);
        loop.xAfter.push_back(x);
        loop.iterations.push_back(outcome.iterations);
    }
    return loop;
}

}  // namespace

// A pass whose linear term repeats the last pass's is not solved again; what
// the driver returns and reports is still what solving it would give.
TEST(PairSplitMag, RepeatedPassesGiveWhatSolvingThemGives)
{
    RandomProblem problem = makePairProblem(40, 10, 14, 51);
    const std::vector<std::vector<double>> starts = passStarts(problem);
    const double lambda1 = 1.0, lambda2 = 0.5;
    constexpr std::uint64_t kPasses = 6;
    int repeats = 0;
    for (const Variant& v : kVariants) {
        for (std::size_t s = 0; s < starts.size(); ++s) {
            const PassLoop expected =
                solvePassByPass(problem, v, lambda1, lambda2, starts[s], kPasses);
            repeats += expected.repeats;
            for (std::uint64_t passes = 1; passes <= kPasses; ++passes) {
                SCOPED_TRACE(testing::Message() << v.name << ", start " << s << ", passes "
                                                << passes);
                SolveParams params = magParams(problem);
                params.tol = 0.0;  // every pass is made
                params.maxIter = passes;
                std::vector<double> x = starts[s];
                SolveReport report;
                SolveRun run;
                run.reports = &report;
                solvePairMag(SolveProblem{denseDesign(problem.A.data(), problem.n, problem.p), problem.y.data(),
                                          problem.edges.data()},
                             LambdaPath{&lambda1, &lambda2, 1}, x.data(), params, run, v.penalty);
                EXPECT_TRUE(sameBits(x, expected.xAfter[passes - 1]));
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
TEST(PairSplitMag, PairsOfAPathDoNotRepeatEachOther)
{
    RandomProblem problem = makePairProblem(40, 10, 14, 52);
    const double lambda1[2] = {1e6, 1.0};
    const double lambda2[2] = {0.5, 0.5};
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const SolveParams params = magParams(problem);
        std::vector<double> path(2 * problem.p, 0.0);
        SolveRun run;
        run.warmStart = false;
        solvePairMag(SolveProblem{denseDesign(problem.A.data(), problem.n, problem.p), problem.y.data(), problem.edges.data()},
                     LambdaPath{lambda1, lambda2, 2}, path.data(), params, run, v.penalty);
        const std::vector<double> first(path.begin(), path.begin() + problem.p);
        const std::vector<double> second(path.begin() + problem.p, path.end());
        EXPECT_EQ(first, std::vector<double>(problem.p, 0.0));

        std::vector<double> alone(problem.p, 0.0);
        solvePairMag(SolveProblem{denseDesign(problem.A.data(), problem.n, problem.p), problem.y.data(), problem.edges.data()},
                     LambdaPath{&lambda1[1], &lambda2[1], 1}, alone.data(), params, SolveRun{},
                     v.penalty);
        EXPECT_NE(alone, first);
        EXPECT_TRUE(sameBits(second, alone));
    }
}
