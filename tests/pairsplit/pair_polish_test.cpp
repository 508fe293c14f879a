// The exact solve on the pattern for the pair family (pair_polish.h): the
// signed problem it poses has the pair problem's objective, dual bound and
// gap at any point; inside the pair ADMM under the relative stop (edgemax and
// a magnitude DC pass with its linear parts; chain, tree and random graphs;
// a λ2 that leaves magnitudes apart and one that ties them; penalty factors)
// the try is accepted with a certified gap and gives a tight reference's
// minimiser, support and tied rows; a wrong reading is refused and the
// solve still converges; warm paths on working sets are as accurate as cold
// calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "accuracy_setup.h"
#include "admm_pair_split.h"
#include "data_scale.h"
#include "gap_check.h"
#include "magnitude_terms.h"
#include "pair_max_objective.h"
#include "pair_polish.h"
#include "pair_system.h"
#include "signed_polish.h"
#include "solve_pair_mag.h"
#include "solve_pair_max.h"
#include "test_problems.h"

namespace {

// The polish off for the lifetime of a reference computation.
struct PolishOff {
    PolishOff() { setPatternPolish(false); }
    ~PolishOff() { setPatternPolish(true); }
};

enum class Graph { chain, tree, random };
enum class Kind { edgemax, magnitudePass };

struct Case {
    const char* name;
    std::uint64_t n;
    std::uint64_t p;
    Graph graph;
    Kind kind;
    double lambda1;  // times lambda_max = max|A'y|
    double lambda2;  // times lambda_max
    bool factors;    // penalty factors (some 0)
    bool ties;       // the minimiser has tied magnitudes (rows at 0)
    unsigned seed;
};

const Case kCases[] = {
    {"edgemax chain, small lambda2", 60, 30, Graph::chain, Kind::edgemax, 0.02, 0.01, false, false, 31},
    {"edgemax chain, tied", 60, 30, Graph::chain, Kind::edgemax, 0.02, 0.5, false, true, 32},
    {"edgemax tree, tied", 60, 30, Graph::tree, Kind::edgemax, 0.02, 0.05, false, true, 33},
    {"edgemax random graph, tied", 60, 30, Graph::random, Kind::edgemax, 0.005, 0.15, false, true, 34},
    {"edgemax tree, factors", 60, 30, Graph::tree, Kind::edgemax, 0.05, 0.3, true, true, 35},
    {"magnitude pass chain, small lambda2", 60, 30, Graph::chain, Kind::magnitudePass, 0.02, 0.005, false, false, 36},
    {"magnitude pass tree, tied", 60, 30, Graph::tree, Kind::magnitudePass, 0.02, 0.3, false, true, 37},
    {"magnitude pass random graph, factors", 60, 30, Graph::random, Kind::magnitudePass, 0.03, 0.5, true, true, 38},
};

struct Data {
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    std::vector<double> A;
    std::vector<double> y;
    std::vector<double> aty;
    std::vector<Edge> edges;
    std::vector<double> weights;
    std::vector<double> truth;
    double lambdaMax = 0.0;
};

Data makeData(const Case& c)
{
    Data d;
    d.n = c.n;
    d.p = c.p;
    std::mt19937 random(c.seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    d.A.resize(c.n * c.p);
    for (double& value : d.A) {
        value = normal(random);
    }
    for (std::uint64_t j = 1; j < c.p; ++j) {
        const std::uint64_t parent =
            c.graph == Graph::chain ? j - 1
                                    : static_cast<std::uint64_t>(uniform(random) * j) % j;
        d.edges.push_back({parent, j});
    }
    if (c.graph == Graph::random) {
        for (std::uint64_t m = 0; m < c.p; ++m) {
            const std::uint64_t i = static_cast<std::uint64_t>(uniform(random) * c.p) % c.p;
            const std::uint64_t j = static_cast<std::uint64_t>(uniform(random) * c.p) % c.p;
            if (i != j) {
                d.edges.push_back({i, j});
            }
        }
    }
    for (std::size_t k = 0; k < d.edges.size(); ++k) {
        d.weights.push_back(0.5 + uniform(random));
    }
    // Blocks of five equal magnitudes with mixed signs, every third block 0.
    d.truth.assign(c.p, 0.0);
    for (std::uint64_t j = 0; j < c.p; ++j) {
        const std::uint64_t block = j / 5;
        const double sign = (j % 2 == 0) == (block % 2 == 0) ? 1.0 : -1.0;
        d.truth[j] = block % 3 == 2 ? 0.0 : sign * (1.0 + 0.5 * static_cast<double>(block));
    }
    d.y.assign(c.n, 0.0);
    for (std::uint64_t i = 0; i < c.n; ++i) {
        double sum = 0.3 * normal(random);
        for (std::uint64_t j = 0; j < c.p; ++j) {
            sum += d.A[i + j * c.n] * d.truth[j];
        }
        d.y[i] = sum;
    }
    d.aty.assign(c.p, 0.0);
    for (std::uint64_t j = 0; j < c.p; ++j) {
        for (std::uint64_t i = 0; i < c.n; ++i) {
            d.aty[j] += d.A[i + j * c.n] * d.y[i];
        }
        d.lambdaMax = std::max(d.lambdaMax, std::fabs(d.aty[j]));
    }
    return d;
}

// One convex problem of the family as its drivers pose it: edgemax, or a
// plain magnitude DC pass linearised at the truth.
struct PairProblem {
    double rowScale = 1.0;
    double a = 0.0;  // coefficient weight
    double b = 0.0;  // edge weight
    std::vector<double> c;
    std::vector<double> h;  // the pass's linear parts (empty: none)
    std::vector<double> e;
    std::vector<double> factor;  // empty: none
};

PairProblem makeProblem(Data& d, const Case& c)
{
    PairProblem q;
    const double lambda1 = c.lambda1 * d.lambdaMax;
    const double lambda2 = c.lambda2 * d.lambdaMax;
    if (c.factors) {
        q.factor.assign(d.p, 1.0);
        for (std::uint64_t j = 0; j < d.p; ++j) {
            q.factor[j] = j % 7 == 0 ? 0.0 : (j % 3 == 0 ? 2.0 : 1.0);
        }
    }
    const double* factor = c.factors ? q.factor.data() : nullptr;
    if (c.kind == Kind::edgemax) {
        q.rowScale = kPairMaxScale;
        q.a = lambda1;
        q.b = lambda2;
        q.c = d.aty;
        return q;
    }
    SolveParams params = defaultParams(d.n, d.p, d.weights);
    const MagnitudeWeights weights =
        magnitudeWeights(MagnitudePenalty::plain, lambda1, lambda2, params);
    q.a = weights.b;
    q.b = weights.cc;
    q.c.assign(d.p, 0.0);
    q.h.assign(d.p, 0.0);
    q.e.assign(2 * d.edges.size(), 0.0);
    buildMagnitudeLinearTerm(weights, d.truth.data(), d.aty.data(), d.edges.data(), d.p,
                             d.edges.size(), d.weights.data(), q.c.data(), factor);
    magnitudeShifts(weights, d.truth.data(), d.edges.data(), d.p, d.edges.size(), q.h.data(),
                    q.e.data(), factor);
    return q;
}

GapProblem gapProblemOf(const Data& d, const PairProblem& q)
{
    GapProblem g = pairGapProblem(d.n, d.p, d.y.data(), q.a, q.b, d.edges.data(),
                                  d.edges.size(), d.weights.data(), q.rowScale);
    g.factor = q.factor.empty() ? nullptr : q.factor.data();
    g.coefficientShift = q.h.empty() ? nullptr : q.h.data();
    g.rowShift = q.e.empty() ? nullptr : q.e.data();
    return g;
}

// The objective of the problem, written out plainly:
// 0.5||y - Ax||^2 + sum (a_i|x_i| - h_i x_i) + sum over rows (b|(Dx)_k| - e_k (Dx)_k).
double objective(const Data& d, const PairProblem& q, const std::vector<double>& x)
{
    double f = 0.0;
    for (std::uint64_t i = 0; i < d.n; ++i) {
        double r = d.y[i];
        for (std::uint64_t j = 0; j < d.p; ++j) {
            r -= d.A[i + j * d.n] * x[j];
        }
        f += 0.5 * r * r;
    }
    for (std::uint64_t j = 0; j < d.p; ++j) {
        const double weight = q.a * (q.factor.empty() ? 1.0 : q.factor[j]);
        f += weight * std::fabs(x[j]) - (q.h.empty() ? 0.0 : q.h[j] * x[j]);
    }
    for (std::size_t k = 0; k < d.edges.size(); ++k) {
        const double scale = q.rowScale * d.weights[k];
        const double rows[2] = {scale * (x[d.edges[k].i] - x[d.edges[k].j]),
                                scale * (x[d.edges[k].i] + x[d.edges[k].j])};
        for (int r = 0; r < 2; ++r) {
            f += q.b * std::fabs(rows[r]) - (q.e.empty() ? 0.0 : q.e[2 * k + r] * rows[r]);
        }
    }
    return f;
}

// The pair ADMM as the drivers run it (dense route, rho adapted from the
// data's scale, the certificate of the problem).
struct PairRun {
    std::vector<double> weights;
    SolveParams params;
    PairSystem system;
    PairAdmmState state;
    DataGapCertifier certifier;
    AdmmControl control;
    AdmmOutcome outcome;
    std::vector<double> x;

    PairRun(const Data& d, const PairProblem& q, double relTol)
        : weights(d.weights), certifier(d.n, d.p)
    {
        params = defaultParams(d.n, d.p, weights);
        params.aMaxIter = 3000000;
        const Design A = denseDesign(d.A.data(), d.n, d.p);
        const double columnScale = meanSquaredColumnNorm(A);
        EXPECT_TRUE(buildPairSystem(A, d.y.data(), d.edges.data(), q.rowScale, params, system,
                                    SolverRoute::dense, startingRho(columnScale)));
        control = relativeControl(relTol, true, q.c.data(), d.p, columnScale);
        control.coefficientFactor = q.factor.empty() ? nullptr : q.factor.data();
        certifyWith(control, certifier, A, gapProblemOf(d, q), q.c.data());
        coldStartPairAdmm(state, d.p, d.edges.size());
        x.assign(d.p, 0.0);
    }

    void solve(const Data& d, const PairProblem& q)
    {
        admmPairSplit(x.data(), *system.solve, q.c.data(), d.edges.data(), q.rowScale, q.a,
                      q.b, params, state, ProgressClock{}, outcome, control);
    }

    ~PairRun() { releasePairSystem(system); }
};

double largestMagnitude(const std::vector<double>& x)
{
    double largest = 0.0;
    for (double v : x) {
        largest = std::max(largest, std::fabs(v));
    }
    return largest;
}

}  // namespace

TEST(PairPolish, TheSignedProblemHasThePairProblemsObjectiveAndGap)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Data d = makeData(c);
        PairProblem q = makeProblem(d, c);
        GapProblem pair = gapProblemOf(d, q);
        // Working sets' extra weights as well.
        std::vector<double> extra(d.p);
        for (double& value : extra) {
            value = 0.1 * q.b * (1.0 + uniform(random));
        }
        pair.extra = extra.data();
        const Design A = denseDesign(d.A.data(), d.n, d.p);
        DataGapCertifier pairCertifier(d.n, d.p);
        pairCertifier.set(A, pair, q.c.data());
        PairPatternSolve solve;
        setPairPatternSolve(solve, pairCertifier, 0.0);
        ASSERT_EQ(solve.rows.problem.edges.nEdges, 2 * d.edges.size());

        // Points with zeros, ties of either kind and neither; duals anywhere
        // in [-b, b] and beyond (the certificate clips them).
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<double> x(d.p);
            for (std::uint64_t j = 0; j < d.p; ++j) {
                x[j] = trial == 0 ? d.truth[j] : d.truth[j] + 0.3 * trial * uniform(random);
            }
            std::vector<double> theta(2 * d.edges.size());
            for (double& value : theta) {
                value = 1.5 * q.b * uniform(random);
            }
            const double pairGap = pairCertifier.relativeGap(x.data(), theta.data());
            const GapResult pairResult = pairCertifier.last();
            const double signedGap = solve.certifier.relativeGap(x.data(), theta.data());
            const GapResult signedResult = solve.certifier.last();
            const double size = std::fabs(pairResult.primal);
            EXPECT_NEAR(signedResult.primal, pairResult.primal, 1e-13 * size);
            EXPECT_NEAR(signedResult.dual, pairResult.dual, 1e-12 * size);
            EXPECT_NEAR(signedResult.gap, pairResult.gap, 1e-12 * size);
            EXPECT_NEAR(signedResult.scale, pairResult.scale, 1e-12);
            EXPECT_NEAR(signedGap, pairGap, 1e-12 * std::max(1.0, pairGap));
            // Both describe the problem the test writes out.
            double extraTerm = 0.0;
            for (std::uint64_t j = 0; j < d.p; ++j) {
                extraTerm += extra[j] * std::fabs(x[j]);
            }
            EXPECT_NEAR(pairResult.primal, objective(d, q, x) + extraTerm, 1e-12 * size);
        }
    }
}

TEST(PairPolish, AcceptedInsideTheAdmmWithTheReferencesMinimiserSupportAndTies)
{
    const double relTol = 1e-6;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Data d = makeData(c);
        PairProblem q = makeProblem(d, c);
        std::vector<double> reference;
        double referenceGap = 0.0;
        {
            PolishOff off;
            PairRun tight(d, q, 1e-11);
            tight.solve(d, q);
            ASSERT_FALSE(tight.outcome.reachedLimit);
            ASSERT_FALSE(tight.outcome.polished);
            reference = tight.x;
            referenceGap = tight.outcome.gap;
        }
        PairRun run(d, q, relTol);
        run.solve(d, q);
        EXPECT_TRUE(run.outcome.polished);
        EXPECT_FALSE(run.outcome.reachedLimit);
        EXPECT_LE(run.outcome.gap, relTol);
        EXPECT_EQ(run.outcome.relPrimal, 0.0);

        const double fRef = objective(d, q, reference);
        const double fPol = objective(d, q, run.x);
        // The polished point is the minimiser: no worse than the reference
        // beyond the reference's own certified gap.
        EXPECT_LE(fPol - fRef, 1e-12 * std::fabs(fRef));
        EXPECT_GE(fPol - fRef, -(referenceGap + 1e-10) * std::fabs(fRef));

        const double scale = largestMagnitude(reference);
        std::uint64_t zeros = 0;
        std::uint64_t tiedRows = 0;
        for (std::uint64_t j = 0; j < d.p; ++j) {
            EXPECT_NEAR(run.x[j], reference[j], 1e-5 * scale) << "coefficient " << j;
            const bool referenceZero = std::fabs(reference[j]) <= 1e-7 * scale;
            EXPECT_EQ(run.x[j] == 0.0, referenceZero) << "coefficient " << j;
            zeros += referenceZero ? 1 : 0;
        }
        for (std::size_t k = 0; k < d.edges.size(); ++k) {
            const std::uint64_t i = d.edges[k].i;
            const std::uint64_t j = d.edges[k].j;
            for (double s : {-1.0, 1.0}) {
                const bool referenceTied = std::fabs(reference[i] + s * reference[j]) <= 1e-7 * scale;
                const bool polishedTied = std::fabs(run.x[i] + s * run.x[j]) <= 1e-12 * scale;
                EXPECT_EQ(polishedTied, referenceTied) << "edge " << k << " row " << s;
                tiedRows += referenceTied && reference[i] != 0.0 ? 1 : 0;
            }
        }
        // The fixture exercises what it names: zeros, and ties of non-zero
        // magnitudes where the case says so.
        EXPECT_GT(zeros, 0u);
        if (c.ties) {
            EXPECT_GT(tiedRows, 0u);
        }
    }
}

TEST(PairPolish, WrongReadingsAreRefusedAndTheSolveStillConverges)
{
    const double relTol = 1e-6;
    const Case& c = kCases[1];  // edgemax chain, tied
    Data d = makeData(c);
    PairProblem q = makeProblem(d, c);
    PairRun tight(d, q, 1e-11);
    {
        PolishOff off;
        tight.solve(d, q);
    }
    const std::vector<double>& reference = tight.x;
    const double scale = largestMagnitude(reference);
    const double fRef = objective(d, q, reference);

    // Two wrong patterns: the largest magnitude's whole group set to 0, and
    // its signs flipped.
    const double top = scale;
    std::vector<double> zeroed = reference;
    std::vector<double> flipped = reference;
    for (std::uint64_t j = 0; j < d.p; ++j) {
        if (std::fabs(std::fabs(reference[j]) - top) <= 1e-7 * scale) {
            zeroed[j] = 0.0;
            flipped[j] = -reference[j];
        }
    }
    for (const std::vector<double>* wrong : {&zeroed, &flipped}) {
        SCOPED_TRACE(wrong == &zeroed ? "group zeroed" : "signs flipped");
        // The pattern as read, without corrections: refused.
        PairPatternSolve solve;
        setPairPatternSolve(solve, tight.certifier, tight.control.primalScale);
        std::vector<double> t(2 * d.edges.size());
        for (std::size_t k = 0; k < d.edges.size(); ++k) {
            const double w = q.rowScale * d.weights[k];
            t[2 * k] = w * ((*wrong)[d.edges[k].i] - (*wrong)[d.edges[k].j]);
            t[2 * k + 1] = w * ((*wrong)[d.edges[k].i] + (*wrong)[d.edges[k].j]);
        }
        EXPECT_FALSE(polishPairPattern(solve, wrong->data(), t.data(), tight.state.v.data(),
                                       relTol, 1));
        EXPECT_TRUE(std::isnan(solve.polish.gap) || solve.polish.gap > relTol);

        // A warm start at the wrong point: the first try is refused (the
        // solve does not end at its first step), the ADMM goes on and ends
        // certified at the minimiser.
        PairRun run(d, q, relTol);
        run.state.z = *wrong;
        run.state.xPrev = *wrong;
        run.state.t = t;
        run.state.v = tight.state.v;
        run.state.u = tight.state.u;
        run.solve(d, q);
        EXPECT_GT(run.outcome.iterations, 1u);
        EXPECT_FALSE(run.outcome.reachedLimit);
        EXPECT_LE(run.outcome.gap, relTol);
        EXPECT_LE(objective(d, q, run.x) - fRef, relTol * std::fabs(fRef));
    }
}

// The try a restricted solve makes before it sets up W's system
// (polishPairStart) is the ADMM's own first step: from a start whose pattern
// holds (the tight answer's state) it is accepted and leaves x, the state
// and the report exactly as the ADMM would; from wrong readings it is
// refused, and the ADMM that follows does not try again and ends on the
// same bits as the ADMM alone.
TEST(PairPolish, TheTryBeforeTheSetUpIsTheAdmmsFirstStep)
{
    const double relTol = 1e-6;
    const Case& c = kCases[1];  // edgemax chain, tied
    Data d = makeData(c);
    PairProblem q = makeProblem(d, c);
    PairRun tight(d, q, 1e-11);
    {
        PolishOff off;
        tight.solve(d, q);
    }
    const std::vector<double>& reference = tight.x;
    const double top = largestMagnitude(reference);
    PairAdmmState zeroed = tight.state;
    PairAdmmState flipped = tight.state;
    for (std::uint64_t j = 0; j < d.p; ++j) {
        if (std::fabs(std::fabs(reference[j]) - top) <= 1e-7 * top) {
            zeroed.z[j] = 0.0;
            flipped.z[j] = -reference[j];
        }
    }
    struct Start {
        const char* name;
        const PairAdmmState* state;
        bool accepted;
    };
    const Start starts[] = {
        {"the answer's pattern", &tight.state, true},
        {"a group zeroed", &zeroed, false},
        {"signs flipped", &flipped, false},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        PairRun alone(d, q, relTol);
        alone.state = *start.state;
        alone.solve(d, q);

        PairRun first(d, q, relTol);
        first.state = *start.state;
        const double rho = first.system.solve->rho();
        AdmmOutcome tried;
        const bool accepted =
            polishPairStart(first.x.data(), first.params, rho, first.state, tried, first.control);
        EXPECT_EQ(accepted, start.accepted);
        EXPECT_EQ(accepted, alone.outcome.polished && alone.outcome.iterations == 1);
        if (accepted) {
            EXPECT_FALSE(first.state.startTried);
            EXPECT_EQ(tried.iterations, 1u);
            EXPECT_TRUE(tried.polished);
            EXPECT_FALSE(tried.reachedLimit);
            EXPECT_EQ(tried.gap, alone.outcome.gap);
            EXPECT_LE(tried.gap, relTol);
            EXPECT_EQ(tried.relPrimal, alone.outcome.relPrimal);
            EXPECT_EQ(tried.relDual, alone.outcome.relDual);
            EXPECT_EQ(tried.finalRho, alone.outcome.finalRho);
            EXPECT_EQ(first.state.z, alone.state.z);
            EXPECT_EQ(first.state.t, alone.state.t);
            EXPECT_EQ(first.state.v, alone.state.v);
            EXPECT_EQ(first.state.u, alone.state.u);
            EXPECT_EQ(first.x, alone.x);
        } else {
            EXPECT_TRUE(first.state.startTried);
            EXPECT_EQ(first.state.z, start.state->z);  // a refusal changes nothing
            first.solve(d, q);
            EXPECT_FALSE(first.state.startTried);
            EXPECT_EQ(first.outcome.iterations, alone.outcome.iterations);
            EXPECT_EQ(first.outcome.gap, alone.outcome.gap);
            EXPECT_EQ(first.x, alone.x);
            EXPECT_LE(first.outcome.gap, relTol);
        }
    }
}

TEST(PairPolish, WhereTheLooksAreRefusedTheAdmmStillConverges)
{
    // A tree with large zero groups, where the tries at the looks can be
    // refused (pair edges between zero coefficients take the iterate's duals
    // on their second row): whatever the tries give, the solve ends
    // certified within relTol of the minimum.
    const Case c = {"edgemax tree", 60, 30, Graph::tree, Kind::edgemax, 0.01, 0.1, false, true, 33};
    const double relTol = 1e-6;
    Data d = makeData(c);
    PairProblem q = makeProblem(d, c);
    double fRef = 0.0;
    {
        PolishOff off;
        PairRun tight(d, q, 1e-11);
        tight.solve(d, q);
        fRef = objective(d, q, tight.x);
    }
    PairRun run(d, q, relTol);
    run.solve(d, q);
    EXPECT_FALSE(run.outcome.reachedLimit);
    EXPECT_LE(run.outcome.gap, relTol);
    EXPECT_LE(objective(d, q, run.x) - fRef, relTol * std::fabs(fRef));
}

TEST(PairPolish, WarmPathsOnWorkingSetsAreAsAccurateAsColdCalls)
{
    const Case& c = kCases[2];
    Data d = makeData(c);
    const std::uint64_t count = 8;
    std::vector<double> lambda1(count);
    std::vector<double> lambda2(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        lambda1[k] = 0.02 * d.lambdaMax;
        lambda2[k] = d.lambdaMax * std::pow(10.0, -0.25 * static_cast<double>(k));
    }
    SolveParams params = defaultParams(d.n, d.p, d.weights);
    params.aMaxIter = 100000;
    const SolveProblem problem{denseDesign(d.A.data(), d.n, d.p), d.y.data(), d.edges.data()};
    SolveRun run;
    run.route = SolverRoute::automatic;
    run.relTol = 1e-6;
    run.adaptiveRho = true;
    run.workingSet = true;
    std::vector<SolveReport> reports(count);
    run.reports = reports.data();
    std::vector<double> path(d.p * count, 0.0);
    solvePairMax(problem, LambdaPath{lambda1.data(), lambda2.data(), count}, path.data(),
                 params, run);
    std::uint64_t pathIterations = 0;
    std::uint64_t coldIterations = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        SolveReport cold;
        SolveRun one = run;
        one.reports = &cold;
        std::vector<double> x(d.p, 0.0);
        solvePairMax(problem, LambdaPath{&lambda1[k], &lambda2[k], 1}, x.data(), params, one);
        EXPECT_EQ(reports[k].status, SolveStatus::converged);
        EXPECT_EQ(cold.status, SolveStatus::converged);
        EXPECT_LE(reports[k].gap, 1e-6);
        EXPECT_LE(cold.gap, 1e-6);
        // Both within their certified gaps of the minimum.
        const double f = std::fabs(cold.objective);
        EXPECT_NEAR(reports[k].objective, cold.objective, 2e-6 * f);
        for (std::uint64_t it : reports[k].iterations) pathIterations += it;
        for (std::uint64_t it : cold.iterations) coldIterations += it;
    }
    // The warm path reuses its patterns.
    EXPECT_LT(pathIterations, coldIterations);
}

TEST(PairPolish, MagnitudePluginsEndAtTheTightReferencesAnswer)
{
    // The DC drivers with the pattern solve in every pass, on the whole
    // problem and on working sets, against the same drivers at aRelTol 1e-11
    // with it off: the same answer, certified.
    const Case& c = kCases[6];  // magnitude pass tree, tied
    Data d = makeData(c);
    const double lambda1 = c.lambda1 * d.lambdaMax;
    const double lambda2 = c.lambda2 * d.lambdaMax;
    const SolveProblem problem{denseDesign(d.A.data(), d.n, d.p), d.y.data(), d.edges.data()};
    for (MagnitudePenalty penalty : {MagnitudePenalty::plain, MagnitudePenalty::capped}) {
        for (bool workingSet : {false, true}) {
            SCOPED_TRACE(std::string(penalty == MagnitudePenalty::plain ? "edgemag" : "capboth") +
                         (workingSet ? ", working sets" : ", whole problem"));
            SolveParams params = defaultParams(d.n, d.p, d.weights);
            params.aMaxIter = 1000000;
            params.tau = 0.5;
            SolveRun run;
            run.route = SolverRoute::dense;
            run.adaptiveRho = true;
            run.workingSet = workingSet;
            const auto solve = [&](double relTol, SolveReport& report) {
                SolveRun one = run;
                one.relTol = relTol;
                one.reports = &report;
                std::vector<double> x(d.p, 0.0);
                solvePairMag(problem, LambdaPath{&lambda1, &lambda2, 1}, x.data(), params, one,
                             penalty);
                return x;
            };
            SolveReport tight;
            std::vector<double> reference;
            {
                PolishOff off;
                reference = solve(1e-11, tight);
            }
            SolveReport report;
            const std::vector<double> x = solve(1e-6, report);
            EXPECT_EQ(report.status, SolveStatus::converged);
            EXPECT_EQ(tight.status, SolveStatus::converged);
            EXPECT_LE(report.gap, 1e-6);
            EXPECT_NEAR(report.objective, tight.objective, 1e-6 * std::fabs(tight.objective));
            const double scale = largestMagnitude(reference);
            for (std::uint64_t j = 0; j < d.p; ++j) {
                EXPECT_NEAR(x[j], reference[j], 1e-4 * scale) << "coefficient " << j;
            }
        }
    }
}
