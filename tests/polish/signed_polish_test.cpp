// The exact solve on a pattern (polish/) for the signed family: from the
// pattern of a tight reference it returns the reference's minimiser, with a
// certified gap; a wrong pattern (a group split, groups merged, a sign
// flipped, a group zeroed) is refused by the certificate as it is read, and
// either refused or mended into the minimiser by the corrections; the ADMM
// still converges; inside the ADMM under the relative stop the answers are within
// the tolerance of references computed with the polish off, on trees, graphs
// with cycles, mixed signs and full fusion (A = I on a chain: mean(y)), cold
// and along warm λ paths; from early iterates on trees, whose restricted
// solutions cross several signs or whose blocks at 0 must leave it, the try
// reaches the minimiser; from everything read at 0 it does so only with the
// rounds the work budget allows beyond the first ones; a zero read fused into
// a non-zero block is split off by one mend, and the next solve, whose system
// forms that block anew and keeps the other groups', is the minimiser; the
// optimum's pattern without any duals on graphs dense with cycles is
// certified, the duals of the rows at 0 outside the trees fitted before the
// trees' are built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <random>
#include <vector>

#include "accuracy_setup.h"
#include "admm_signed_diff.h"
#include "data_scale.h"
#include "gap_check.h"
#include "signed_diff_system.h"
#include "signed_polish.h"
#include "solve_signed_diff.h"
#include "test_console.h"
#include "test_problems.h"

namespace {

// The polish off for the lifetime of a reference computation.
struct PolishOff {
    PolishOff() { setPatternPolish(false); }
    ~PolishOff() { setPatternPolish(true); }
};

enum class Graph { tree, cycles, manyCycles, chain };  // manyCycles: 3p extra edges

struct Case {
    const char* name;
    std::uint64_t n;
    std::uint64_t p;
    Graph graph;
    double negativeShare;  // share of edges with a negative weight (|x_i + x_j|)
    double lambda1;        // times lambda_max = max|A'y|
    double lambda2;        // times lambda_max
    bool identity;         // A = I (n = p)
    unsigned seed;
};

const Case kCases[] = {
    {"random tree, fused", 40, 30, Graph::tree, 0.0, 0.01, 1.0, false, 21},
    {"random tree, mixed signs", 40, 30, Graph::tree, 0.4, 0.02, 0.5, false, 22},
    {"graph with cycles, 10 lambda_max", 50, 25, Graph::cycles, 0.0, 0.01, 10.0, false, 23},
    {"graph with cycles, 100 lambda_max", 50, 25, Graph::cycles, 0.0, 0.01, 100.0, false, 24},
    {"graph with cycles, mixed signs", 50, 25, Graph::cycles, 0.3, 0.02, 0.3, false, 25},
    {"A = I chain, fully fused", 30, 30, Graph::chain, 0.0, 0.0, 20.0, true, 26},
};

struct Data {
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    std::vector<double> A;
    std::vector<double> y;
    std::vector<Edge> edges;
    std::vector<double> weights;  // as a caller gives them (signs: the edge's kind)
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
    d.A.assign(c.n * c.p, 0.0);
    for (std::uint64_t j = 0; j < c.p; ++j) {
        for (std::uint64_t i = 0; i < c.n; ++i) {
            d.A[i + j * c.n] = c.identity ? (i == j ? 1.0 : 0.0) : normal(random);
        }
    }
    const auto weight = [&]() {
        const double w = 0.5 + uniform(random);
        return uniform(random) < c.negativeShare ? -w : w;
    };
    for (std::uint64_t j = 1; j < c.p; ++j) {
        const std::uint64_t parent =
            c.graph == Graph::chain ? j - 1
                                    : static_cast<std::uint64_t>(uniform(random) * j) % j;
        d.edges.push_back({parent, j});
        d.weights.push_back(c.graph == Graph::chain ? 1.0 : weight());
    }
    if (c.graph == Graph::cycles || c.graph == Graph::manyCycles) {
        const std::uint64_t extra = c.graph == Graph::manyCycles ? 3 * c.p : c.p;
        for (std::uint64_t m = 0; m < extra; ++m) {
            const std::uint64_t i = static_cast<std::uint64_t>(uniform(random) * c.p) % c.p;
            const std::uint64_t j = static_cast<std::uint64_t>(uniform(random) * c.p) % c.p;
            if (i != j) {
                d.edges.push_back({i, j});
                d.weights.push_back(weight());
            }
        }
    }
    // y from coefficients constant on blocks of consecutive features, plus noise.
    d.y.assign(c.n, 0.0);
    for (std::uint64_t i = 0; i < c.n; ++i) {
        d.y[i] = c.identity ? std::sin(1.0 + static_cast<double>(i)) +
                                  static_cast<double>(i) / 10.0
                            : 0.3 * normal(random);
    }
    if (!c.identity) {
        for (std::uint64_t j = 0; j < c.p; ++j) {
            const double value = (j / 5) % 2 == 0 ? 1.0 + static_cast<double>(j / 10) : 0.0;
            for (std::uint64_t i = 0; i < c.n; ++i) {
                d.y[i] += value * d.A[i + j * c.n];
            }
        }
    }
    for (std::uint64_t j = 0; j < c.p; ++j) {
        double sum = 0.0;
        for (std::uint64_t i = 0; i < c.n; ++i) {
            sum += d.A[i + j * c.n] * d.y[i];
        }
        d.lambdaMax = std::max(d.lambdaMax, std::fabs(sum));
    }
    return d;
}

// The objective, written out plainly.
double objective(const Data& d, const double* x, double lambda1, double lambda2)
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
        f += lambda1 * std::fabs(x[j]);
    }
    for (std::size_t k = 0; k < d.edges.size(); ++k) {
        const double w = d.weights[k];
        const double s = w < 0.0 ? 1.0 : -1.0;
        f += lambda2 * std::fabs(w) * std::fabs(x[d.edges[k].i] + s * x[d.edges[k].j]);
    }
    return f;
}

// One ADMM solve as the drivers run it (dense route, rho adapted from the
// data's scale, the certificate of the problem), from a cold state.
struct AdmmRun {
    std::vector<double> weights;  // the system's magnitudes
    SolveParams params;
    SignedDiffSystem system;
    SignedAdmmState state;
    DataGapCertifier certifier;
    AdmmOutcome outcome;
    std::vector<double> x;

    AdmmRun(const Data& d, double lambda1, double lambda2, double relTol,
            std::uint64_t maxIterations = 3000000)
        : weights(d.weights), certifier(d.n, d.p)
    {
        params = defaultParams(d.n, d.p, weights);
        params.aMaxIter = maxIterations;
        const Design A = denseDesign(d.A.data(), d.n, d.p);
        const double columnScale = meanSquaredColumnNorm(A);
        EXPECT_TRUE(buildSignedDiffSystem(A, d.y.data(), d.edges.data(), params, system,
                                          SolverRoute::dense, startingRho(columnScale), false));
        AdmmControl control =
            relativeControl(relTol, true, system.aty.data(), d.p, columnScale);
        certifyWith(control, certifier, A,
                    signedGapProblem(d.n, d.p, d.y.data(), lambda1, lambda2, d.edges.data(),
                                     d.edges.size(), params.wt, system.edgeSign.data()),
                    system.aty.data());
        coldStartSignedAdmm(state, d.p, d.edges.size());
        x.assign(d.p, 0.0);
        admmSignedDiff(x.data(), *system.solve, system.aty.data(), d.edges.data(), lambda1,
                       lambda2, params, system.edgeSign.data(), state, ProgressClock{},
                       outcome, control);
    }
};

double largestMagnitude(const std::vector<double>& x)
{
    double largest = 0.0;
    for (double v : x) {
        largest = std::max(largest, std::fabs(v));
    }
    return largest;
}

// The group of each feature (its root, a plain union-find) when the rows for
// which joins(k) holds join their two ends.
template <class Joins>
std::vector<std::uint64_t> groupRoots(const Data& d, Joins joins)
{
    std::vector<std::uint64_t> root(d.p);
    for (std::uint64_t i = 0; i < d.p; ++i) {
        root[i] = i;
    }
    const auto find = [&](std::uint64_t i) {
        while (root[i] != i) {
            i = root[i] = root[root[i]];
        }
        return i;
    };
    for (std::uint64_t k = 0; k < d.edges.size(); ++k) {
        if (joins(k)) {
            root[find(d.edges[k].i)] = find(d.edges[k].j);
        }
    }
    for (std::uint64_t i = 0; i < d.p; ++i) {
        root[i] = find(i);
    }
    return root;
}

}  // namespace

TEST(SignedPolish, TheReferencePatternGivesTheMinimiserAndWrongPatternsAreRefused)
{
    clearConsole();
    std::map<std::string, int> triedKinds;
    int mendedPatterns = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Data d = makeData(c);
        const double lambda1 = c.lambda1 * d.lambdaMax;
        const double lambda2 = c.lambda2 * d.lambdaMax;
        PolishOff off;
        AdmmRun reference(d, lambda1, lambda2, 1e-11);
        ASSERT_FALSE(reference.outcome.reachedLimit);
        setPatternPolish(true);
        const std::uint64_t p = d.p;
        const std::uint64_t rows = d.edges.size();
        const std::vector<double> z = reference.state.z;
        const std::vector<double> t = reference.state.t;
        const std::vector<double> v = reference.state.v;

        SignedPolish polish;
        ASSERT_TRUE(polishSignedPattern(reference.certifier, z.data(), t.data(), v.data(), 1e-10,
                                        polish));
        EXPECT_LE(polish.gap, 1e-10);
        const double scale = largestMagnitude(reference.x);
        for (std::uint64_t i = 0; i < p; ++i) {
            EXPECT_NEAR(polish.x[i], reference.x[i], 1e-6 * scale) << "coefficient " << i;
            // The reference's zeros are exact or at the size of its accuracy.
            EXPECT_EQ(polish.x[i] == 0.0, std::fabs(reference.x[i]) <= 1e-7 * scale)
                << "coefficient " << i;
        }
        // The polished objective is the reference's, to the reference's accuracy.
        const double fReference = objective(d, reference.x.data(), lambda1, lambda2);
        EXPECT_NEAR(objective(d, polish.x.data(), lambda1, lambda2), fReference,
                    1e-10 * std::fabs(fReference));
        if (c.identity) {
            double mean = 0.0;
            for (double value : d.y) {
                mean += value / static_cast<double>(d.n);
            }
            for (std::uint64_t i = 0; i < p; ++i) {
                EXPECT_NEAR(polish.x[i], mean, 1e-12 * std::fabs(mean) + 1e-14);
            }
        }

        // Wrong patterns, each refused.
        struct Wrong {
            const char* what;
            std::vector<double> z;
            std::vector<double> t;
        };
        std::vector<Wrong> wrongs;
        // A coefficient of a non-zero group cut from it: every fused row at
        // it made a jump (of the sign that pushes it up).
        for (std::uint64_t i = 0; i < p && wrongs.size() < 1; ++i) {
            if (std::fabs(z[i]) <= 1e-6 * scale) {
                continue;
            }
            Wrong split{"a group split", z, t};
            for (std::uint64_t k = 0; k < rows; ++k) {
                const bool atI = d.edges[k].i == i || d.edges[k].j == i;
                if (atI && std::fabs(t[k]) <= 1e-9 * scale) {
                    split.t[k] = 1e-3 * scale;
                }
            }
            if (split.t != t) {
                wrongs.push_back(split);
            }
        }
        // A jump row made fused: two groups merged.
        for (std::uint64_t k = 0; k < rows; ++k) {
            if (std::fabs(t[k]) > 1e-6 * scale && std::fabs(z[d.edges[k].i]) > 1e-6 * scale &&
                std::fabs(z[d.edges[k].j]) > 1e-6 * scale) {
                Wrong merged{"two groups merged", z, t};
                merged.t[k] = 0.0;
                wrongs.push_back(merged);
                break;
            }
        }
        // The sign of a non-zero coefficient's group flipped.
        for (std::uint64_t i = 0; i < p; ++i) {
            if (std::fabs(z[i]) > 1e-6 * scale) {
                Wrong flipped{"a sign flipped", z, t};
                for (std::uint64_t j = 0; j < p; ++j) {
                    flipped.z[j] = -flipped.z[j];
                }
                wrongs.push_back(flipped);
                Wrong zeroed{"the non-zero coefficients set to 0", z, t};
                std::fill(zeroed.z.begin(), zeroed.z.end(), 0.0);
                wrongs.push_back(zeroed);
                break;
            }
        }
        for (const Wrong& wrong : wrongs) {
            SCOPED_TRACE(wrong.what);
            ++triedKinds[wrong.what];
            // Read as it is (one round), the certificate refuses it.
            SignedPolish once;
            EXPECT_FALSE(polishSignedPattern(reference.certifier, wrong.z.data(), wrong.t.data(),
                                             v.data(), 1e-8, once, 1));
            // With the corrections, it is refused or mended into the minimiser.
            SignedPolish mended;
            if (polishSignedPattern(reference.certifier, wrong.z.data(), wrong.t.data(), v.data(),
                                    1e-8, mended)) {
                ++mendedPatterns;
                EXPECT_LE(mended.gap, 1e-8);
                for (std::uint64_t i = 0; i < p; ++i) {
                    EXPECT_NEAR(mended.x[i], reference.x[i], 1e-6 * scale) << "coefficient " << i;
                }
            }
        }
    }
    // Every kind of wrong pattern was tried somewhere in the table.
    EXPECT_EQ(triedKinds.size(), 4u);
    // Some wrong patterns are one correction away from the right one.
    EXPECT_GT(mendedPatterns, 0);
}

// The largest non-zero fused group of the minimiser read as 0 (its rows still fused):
// the members' duals together cannot hold it there, and the corrections must
// let it leave 0 as one block, not member by member (a lone member leaving
// goes back to 0 in the next round, the same two patterns in turn). The
// mended point is certified and has the reference's support and fused rows.
TEST(SignedPolish, AGroupReadAtZeroLeavesItAsOneBlock)
{
    clearConsole();
    int mended = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Data d = makeData(c);
        const double lambda1 = c.lambda1 * d.lambdaMax;
        const double lambda2 = c.lambda2 * d.lambdaMax;
        PolishOff off;
        AdmmRun reference(d, lambda1, lambda2, 1e-11);
        ASSERT_FALSE(reference.outcome.reachedLimit);
        setPatternPolish(true);
        const std::uint64_t p = d.p;
        const std::uint64_t rows = d.edges.size();
        const double scale = largestMagnitude(reference.x);
        const auto isZero = [&](double value) { return std::fabs(value) <= 1e-7 * scale; };
        // The fused groups of the reference, by their rows at 0 between
        // non-zero ends.
        const std::vector<std::uint64_t> root = groupRoots(d, [&](std::uint64_t k) {
            return isZero(reference.state.t[k]) && !isZero(reference.x[d.edges[k].i]) &&
                   !isZero(reference.x[d.edges[k].j]);
        });
        const auto find = [&](std::uint64_t i) { return root[i]; };
        std::map<std::uint64_t, std::uint64_t> groupSize;
        for (std::uint64_t i = 0; i < p; ++i) {
            if (!isZero(reference.x[i])) {
                ++groupSize[find(i)];
            }
        }
        // The largest group, read at 0.
        std::uint64_t group = p;
        std::uint64_t size = 0;
        for (const auto& [at, members] : groupSize) {
            if (members > size) {
                group = at;
                size = members;
            }
        }
        if (size >= 2) {
            SCOPED_TRACE(size);
            std::vector<double> z = reference.state.z;
            for (std::uint64_t i = 0; i < p; ++i) {
                if (!isZero(reference.x[i]) && find(i) == group) {
                    z[i] = 0.0;
                }
            }
            SignedPolish once;
            EXPECT_FALSE(polishSignedPattern(reference.certifier, z.data(),
                                             reference.state.t.data(), reference.state.v.data(),
                                             1e-8, once, 1));
            SignedPolish polish;
            ASSERT_TRUE(polishSignedPattern(reference.certifier, z.data(),
                                            reference.state.t.data(), reference.state.v.data(),
                                            1e-8, polish));
            ++mended;
            EXPECT_LE(polish.gap, 1e-8);
            for (std::uint64_t i = 0; i < p; ++i) {
                EXPECT_EQ(polish.x[i] == 0.0, isZero(reference.x[i])) << "coefficient " << i;
                EXPECT_NEAR(polish.x[i], reference.x[i], 1e-6 * scale) << "coefficient " << i;
            }
            for (std::uint64_t k = 0; k < rows; ++k) {
                EXPECT_EQ(polish.t[k] == 0.0, isZero(reference.state.t[k])) << "row " << k;
            }
        }
    }
    // The table has such groups (trees, cycles, mixed signs, full fusion).
    EXPECT_GE(mended, 5);
}

TEST(SignedPolish, AdmmAnswersAreCertifiedWithinTheToleranceOfTheReference)
{
    clearConsole();
    std::uint64_t polishedSolves = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Data d = makeData(c);
        const double lambda1 = c.lambda1 * d.lambdaMax;
        const double lambda2 = c.lambda2 * d.lambdaMax;
        std::vector<double> reference;
        std::uint64_t referenceIterations = 0;
        {
            PolishOff off;
            AdmmRun run(d, lambda1, lambda2, 1e-11);
            ASSERT_FALSE(run.outcome.reachedLimit);
            reference = run.x;
            referenceIterations = run.outcome.iterations;
        }
        const double fReference = objective(d, reference.data(), lambda1, lambda2);
        for (const double t : {1e-6, 1e-8}) {
            SCOPED_TRACE(t);
            AdmmRun run(d, lambda1, lambda2, t);
            ASSERT_FALSE(run.outcome.reachedLimit);
            EXPECT_LE(run.outcome.gap, t);
            EXPECT_LE(run.outcome.relPrimal, t);
            EXPECT_LE(run.outcome.relDual, t);
            const double f = objective(d, run.x.data(), lambda1, lambda2);
            EXPECT_LE(f - fReference, (t + 1e-11) * std::fabs(fReference));
            EXPECT_GE(f - fReference, -1e-11 * std::fabs(fReference));
            if (run.outcome.polished) {
                ++polishedSolves;
                EXPECT_LT(run.outcome.iterations, referenceIterations);
            }
        }
    }
    // The fused cases end by the polish.
    EXPECT_GE(polishedSolves, 6u);
}

TEST(SignedPolish, WarmPathColumnsAgreeWithColdCallsWithinTheirGaps)
{
    clearConsole();
    for (const Case& c : {kCases[0], kCases[2], kCases[4]}) {
        SCOPED_TRACE(c.name);
        const Data d = makeData(c);
        std::vector<double> lambda1;
        std::vector<double> lambda2;
        for (int k = 0; k < 8; ++k) {
            lambda1.push_back(c.lambda1 * d.lambdaMax);
            lambda2.push_back(c.lambda2 * d.lambdaMax * std::pow(0.6, k));
        }
        const auto solvePath = [&](bool warm, std::vector<double>& x,
                                   std::vector<SolveReport>& reports) {
            std::vector<double> weights = d.weights;
            SolveParams params = defaultParams(d.n, d.p, weights);
            params.aMaxIter = 3000000;
            const SolveProblem problem{denseDesign(d.A.data(), d.n, d.p), d.y.data(),
                                       d.edges.data()};
            const LambdaPath path{lambda1.data(), lambda2.data(), lambda1.size()};
            x.assign(d.p * lambda1.size(), 0.0);
            reports.assign(lambda1.size(), SolveReport{});
            SolveRun run;
            run.route = SolverRoute::dense;
            run.relTol = 1e-7;
            run.adaptiveRho = true;
            run.warmStart = warm;
            run.reports = reports.data();
            solveSignedDiff(problem, path, x.data(), params, run);
        };
        std::vector<double> warm;
        std::vector<double> cold;
        std::vector<SolveReport> warmReports;
        std::vector<SolveReport> coldReports;
        solvePath(true, warm, warmReports);
        solvePath(false, cold, coldReports);
        std::uint64_t warmIterations = 0;
        std::uint64_t coldIterations = 0;
        for (std::size_t k = 0; k < lambda1.size(); ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(warmReports[k].status, SolveStatus::converged);
            ASSERT_EQ(coldReports[k].status, SolveStatus::converged);
            EXPECT_LE(warmReports[k].gap, 1e-7);
            const double fWarm = objective(d, warm.data() + k * d.p, lambda1[k], lambda2[k]);
            const double fCold = objective(d, cold.data() + k * d.p, lambda1[k], lambda2[k]);
            // Each is within its certified gap of the minimum.
            EXPECT_LE(std::fabs(fWarm - fCold),
                      (warmReports[k].gap + coldReports[k].gap + 1e-12) * std::fabs(fCold));
            warmIterations += warmReports[k].iterations[0];
            coldIterations += coldReports[k].iterations[0];
        }
        EXPECT_LT(warmIterations, coldIterations);
    }
}

// A pair that starts cold from 0 whose answer is 0 (a large lambda2 on a
// connected graph: the edges' duals hold every coefficient at 0 once lambda1
// is above the mean of A'y, far below max|A'y|) ends at the first try, with
// x exactly 0; the ADMM alone gets there only after many iterations. Where 0
// is not the answer (a small lambda2) the try is refused and the solve agrees
// with the ADMM alone within their gaps.
TEST(SignedPolish, AColdPairWhoseAnswerIsZeroEndsAtTheFirstTry)
{
    clearConsole();
    for (const Case& c : {kCases[0], kCases[2]}) {
        SCOPED_TRACE(c.name);
        const Data d = makeData(c);
        double sum = 0.0;
        for (std::uint64_t j = 0; j < d.p; ++j) {
            for (std::uint64_t i = 0; i < d.n; ++i) {
                sum += d.A[i + j * d.n] * d.y[i];
            }
        }
        const double lambda1 = std::max(2.0 * std::fabs(sum) / static_cast<double>(d.p),
                                        0.2 * d.lambdaMax);
        ASSERT_LT(lambda1, 0.9 * d.lambdaMax);
        const auto solve = [&](double lambda2, std::vector<double>& x, SolveReport& report) {
            std::vector<double> weights = d.weights;
            SolveParams params = defaultParams(d.n, d.p, weights);
            params.aMaxIter = 1000000;
            const SolveProblem problem{denseDesign(d.A.data(), d.n, d.p), d.y.data(),
                                       d.edges.data()};
            const LambdaPath path{&lambda1, &lambda2, 1};
            x.assign(d.p, 0.0);
            report = SolveReport{};
            SolveRun run;
            run.route = SolverRoute::automatic;
            run.relTol = 1e-8;
            run.adaptiveRho = true;
            run.workingSet = true;
            run.reports = &report;
            solveSignedDiff(problem, path, x.data(), params, run);
        };
        const double zeroObjective = objective(d, std::vector<double>(d.p, 0.0).data(), 0.0, 0.0);
        for (const double lambda2 : {1000.0 * d.lambdaMax, 0.01 * d.lambdaMax}) {
            SCOPED_TRACE(lambda2 / d.lambdaMax);
            std::vector<double> x;
            std::vector<double> alone;
            SolveReport report;
            SolveReport aloneReport;
            solve(lambda2, x, report);
            {
                PolishOff off;
                solve(lambda2, alone, aloneReport);
            }
            ASSERT_EQ(report.status, SolveStatus::converged);
            ASSERT_EQ(aloneReport.status, SolveStatus::converged);
            const double f = objective(d, x.data(), lambda1, lambda2);
            const double fAlone = objective(d, alone.data(), lambda1, lambda2);
            EXPECT_LE(std::fabs(f - fAlone),
                      (report.gap + aloneReport.gap + 1e-12) * std::fabs(fAlone));
            const bool zero = std::all_of(x.begin(), x.end(), [](double v) { return v == 0.0; });
            if (lambda2 > d.lambdaMax) {
                EXPECT_TRUE(zero);
                ASSERT_EQ(report.iterations.size(), 1u);
                EXPECT_EQ(report.iterations[0], 1u);
                EXPECT_GT(aloneReport.iterations[0], 10u);
                EXPECT_LE(report.gap, 1e-8);
            } else {
                EXPECT_FALSE(zero);
                EXPECT_LT(f, zeroObjective * (1.0 - 1e-6));
            }
        }
    }
}

// Early iterates on trees (a few ADMM iterations), from which the
// corrections used to run out of rounds: on the first, the restricted
// solution crosses the signs of several groups and rows at once (reading
// every crossing item at 0 together, then mending the duals that this left
// out of bounds, circled); on the second, a subtree at 0 must leave it but
// one of its children's subtrees holds its row's dual at the bound the other
// way (sent off whole, the block came back to 0 in the next solve). Stepping
// to the first sign that reaches 0, and sending off only the part of the
// subtree whose duals ask for it, reaches the minimiser: certified, with the
// support and the fused rows of a tight reference computed without the
// polish.
TEST(SignedPolish, EarlyIteratesOnTreesReachTheMinimiser)
{
    clearConsole();
    struct Start {
        const char* what;
        std::size_t caseIndex;  // into kCases (trees only)
        double lambda1;         // times lambda_max
        double lambda2;         // times lambda_max
        std::uint64_t iterations;
    };
    const Start starts[] = {
        {"several signs crossed at once", 0, 0.01, 0.1, 10},
        {"a block at 0 with a saturated child", 1, 0.05, 0.3, 10},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        const Case& c = kCases[start.caseIndex];
        ASSERT_EQ(c.graph, Graph::tree);
        const Data d = makeData(c);
        const double lambda1 = start.lambda1 * d.lambdaMax;
        const double lambda2 = start.lambda2 * d.lambdaMax;
        PolishOff off;
        AdmmRun reference(d, lambda1, lambda2, 1e-11);
        ASSERT_FALSE(reference.outcome.reachedLimit);
        AdmmRun early(d, lambda1, lambda2, 1e-11, start.iterations);
        setPatternPolish(true);
        const double scale = largestMagnitude(reference.x);
        const auto isZero = [&](double value) { return std::fabs(value) <= 1e-7 * scale; };

        SignedPolish once;
        EXPECT_FALSE(polishSignedPattern(early.certifier, early.state.z.data(),
                                         early.state.t.data(), early.state.v.data(), 1e-8, once,
                                         1));
        SignedPolish polish;
        ASSERT_TRUE(polishSignedPattern(early.certifier, early.state.z.data(),
                                        early.state.t.data(), early.state.v.data(), 1e-8,
                                        polish));
        EXPECT_LE(polish.gap, 1e-8);
        std::uint64_t support = 0;
        for (std::uint64_t i = 0; i < d.p; ++i) {
            support += polish.x[i] != 0.0 ? 1 : 0;
            EXPECT_EQ(polish.x[i] == 0.0, isZero(reference.x[i])) << "coefficient " << i;
            EXPECT_NEAR(polish.x[i], reference.x[i], 1e-6 * scale) << "coefficient " << i;
        }
        std::uint64_t fused = 0;
        for (std::uint64_t k = 0; k < d.edges.size(); ++k) {
            const bool bothNonZero =
                polish.x[d.edges[k].i] != 0.0 && polish.x[d.edges[k].j] != 0.0;
            fused += bothNonZero && polish.t[k] == 0.0 ? 1 : 0;
            EXPECT_EQ(polish.t[k] == 0.0, isZero(reference.state.t[k])) << "row " << k;
        }
        // The minimiser has both a support and fused groups within it.
        EXPECT_GT(support, 0u);
        EXPECT_LT(support, d.p);
        EXPECT_GT(fused, 0u);
    }
}

// Everything read at 0 in one fused block (z = 0, every row 0, no duals):
// on trees with a small lambda2 the blocks leave 0 one mend per group and
// round, and the minimiser needs more than the first kPolishRounds rounds.
// With exactly that many the try is refused; under the work budget (the
// default) it goes on and ends at the minimiser of a tight solve with the
// polish off.
TEST(SignedPolish, AFarPatternIsMendedBeyondTheFirstRounds)
{
    clearConsole();
    struct FarCase {
        const char* name;  // the case of kCases
        double lambda2;    // times the case's lambda2
    };
    const FarCase farCases[] = {
        {"random tree, fused", 0.03},
        {"random tree, mixed signs", 0.3},
        {"random tree, mixed signs", 0.1},
        {"random tree, mixed signs", 0.03},
    };
    for (const FarCase& far : farCases) {
        SCOPED_TRACE(std::string(far.name) + ", lambda2 times " + std::to_string(far.lambda2));
        const Case* found = nullptr;
        for (const Case& c : kCases) {
            if (std::string(c.name) == far.name) {
                found = &c;
            }
        }
        ASSERT_NE(found, nullptr);
        const Data d = makeData(*found);
        const double lambda1 = found->lambda1 * d.lambdaMax;
        const double lambda2 = far.lambda2 * found->lambda2 * d.lambdaMax;
        PolishOff off;
        AdmmRun reference(d, lambda1, lambda2, 1e-11);
        ASSERT_FALSE(reference.outcome.reachedLimit);
        setPatternPolish(true);
        const std::vector<double> z(d.p, 0.0);
        const std::vector<double> rows(d.edges.size(), 0.0);
        SignedPolish first;
        EXPECT_FALSE(polishSignedPattern(reference.certifier, z.data(), rows.data(), rows.data(),
                                         1e-8, first, kPolishRounds));
        SignedPolish polish;
        ASSERT_TRUE(polishSignedPattern(reference.certifier, z.data(), rows.data(), rows.data(),
                                        1e-8, polish));
        EXPECT_LE(polish.gap, 1e-8);
        const double scale = largestMagnitude(reference.x);
        for (std::uint64_t i = 0; i < d.p; ++i) {
            EXPECT_NEAR(polish.x[i], reference.x[i], 1e-6 * scale) << "coefficient " << i;
            EXPECT_EQ(polish.x[i] == 0.0, std::fabs(reference.x[i]) <= 1e-7 * scale)
                << "coefficient " << i;
        }
        const double fReference = objective(d, reference.x.data(), lambda1, lambda2);
        EXPECT_NEAR(objective(d, polish.x.data(), lambda1, lambda2), fReference,
                    1e-10 * std::fabs(fReference));
    }
}

// The minimiser's own pattern with no duals for its rows (a point alone, or
// the rows outside a working set): on a graph dense with cycles, nearly all
// coefficients at 0 and one group at 0 spanning most of the graph, the rows
// outside its spanning tree must carry duals too, and 0 (the iterate's
// missing duals) leaves the tree's rows beyond their bounds. With those rows'
// duals fitted first the pattern is certified as it is read, and the point is
// the minimiser of a tight solve with the polish off.
TEST(SignedPolish, TheOptimumsPatternWithoutDualsIsCertifiedOnAGraphWithCycles)
{
    clearConsole();
    const Case cycleCases[] = {
        {"mixed signs, lambda2 = 10 lambda1", 60, 120, Graph::manyCycles, 0.5, 0.02, 0.2, false,
         31},
        {"positive weights, every coefficient fused and non-zero", 60, 120, Graph::manyCycles,
         0.0, 0.02, 0.2, false, 33},
        {"30% negative weights, lambda2 = 10 lambda1", 60, 120, Graph::manyCycles, 0.3, 0.01, 0.1,
         false, 35},
        {"mixed signs, lambda2 = lambda1", 60, 120, Graph::manyCycles, 0.5, 0.05, 0.05, false, 36},
    };
    for (const Case& c : cycleCases) {
        SCOPED_TRACE(c.name);
        const Data d = makeData(c);
        const double lambda1 = c.lambda1 * d.lambdaMax;
        const double lambda2 = c.lambda2 * d.lambdaMax;
        PolishOff off;
        AdmmRun reference(d, lambda1, lambda2, 1e-11);
        ASSERT_FALSE(reference.outcome.reachedLimit);
        setPatternPolish(true);
        const std::vector<double>& z = reference.state.z;
        const std::vector<double>& t = reference.state.t;
        const double scale = largestMagnitude(reference.x);
        ASSERT_GT(scale, 0.0) << "the minimiser has non-zero groups";
        // The case is what it claims: rows at 0 beyond a spanning forest of
        // the features they join (a union-find count of the fused rows that
        // close a cycle).
        std::vector<std::uint64_t> parent(d.p);
        for (std::uint64_t i = 0; i < d.p; ++i) {
            parent[i] = i;
        }
        const auto root = [&parent](std::uint64_t i) {
            while (parent[i] != i) {
                i = parent[i];
            }
            return i;
        };
        std::uint64_t closing = 0;
        for (std::size_t k = 0; k < d.edges.size(); ++k) {
            if (t[k] != 0.0) {
                continue;
            }
            const std::uint64_t a = root(d.edges[k].i);
            const std::uint64_t b = root(d.edges[k].j);
            closing += a == b ? 1 : 0;
            parent[a] = b;
        }
        EXPECT_GT(closing, d.p) << "rows at 0 outside the trees";
        const std::vector<double> noDuals(d.edges.size(), 0.0);
        for (const std::uint64_t rounds : {std::uint64_t{1}, kPolishBudgeted}) {
            SCOPED_TRACE(rounds == 1 ? "read as it is" : "with the corrections");
            SignedPolish polish;
            const bool certified = polishSignedPattern(reference.certifier, z.data(), t.data(),
                                                       noDuals.data(), 1e-9, polish, rounds);
            EXPECT_TRUE(certified);
            if (!certified) {
                continue;
            }
            EXPECT_LE(polish.gap, 1e-9);
            for (std::uint64_t i = 0; i < d.p; ++i) {
                EXPECT_NEAR(polish.x[i], reference.x[i], 1e-6 * scale) << "coefficient " << i;
                EXPECT_EQ(polish.x[i] == 0.0, std::fabs(reference.x[i]) <= 1e-7 * scale)
                    << "coefficient " << i;
            }
            const double fReference = objective(d, reference.x.data(), lambda1, lambda2);
            EXPECT_NEAR(objective(d, polish.x.data(), lambda1, lambda2), fReference,
                        1e-10 * std::fabs(fReference));
            // The duals it certifies with are within their bounds.
            for (const double theta : polish.theta) {
                EXPECT_LE(std::fabs(theta), lambda2 * (1.0 + 1e-12));
            }
        }
    }
}

// A zero coefficient next to a non-zero block of a chain, read fused into the
// block (its row read at 0; the block's members outnumber it, so the group
// is read non-zero): the certificate refuses the pattern as read, and the
// mend cuts the zero's row, so the next solve has the block without it and
// every other group as before. That solve's system must form the block anew
// from A: its kept column of A B and Gram entries are those of the block
// with the zero member in, and are not a sum of whole kept groups. With one
// group new of several, the kept system is used for the others. The second
// round's solve is then the minimiser: accepted, certified, and equal to a
// tight solve with the polish off. On A = I every kept entry between two
// groups is 0; a small dense perturbation of A makes them non-zero.
TEST(SignedPolish, AZeroReadFusedIntoABlockIsSplitOffByOneMend)
{
    clearConsole();
    struct SplitCase {
        const char* name;
        double spread;   // A = I + spread * N(0, 1)
        double lambda1;  // absolute (the blocks' levels are 1 to 3)
        double lambda2;
    };
    const SplitCase cases[] = {
        {"A = I, small lambda1", 0.0, 0.1, 0.05},
        {"A = I, larger lambda1", 0.0, 0.3, 0.05},
        {"A = I + 0.02 N", 0.02, 0.3, 0.05},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A chain of blocks of four at alternating levels, a 0 after each.
        Data d;
        d.n = 30;
        d.p = 30;
        std::mt19937 random(31);
        std::normal_distribution<double> normal(0.0, 1.0);
        d.A.assign(d.n * d.p, 0.0);
        for (std::uint64_t j = 0; j < d.p; ++j) {
            for (std::uint64_t i = 0; i < d.n; ++i) {
                d.A[i + j * d.n] = (i == j ? 1.0 : 0.0) + c.spread * normal(random);
            }
        }
        const double levels[] = {1.0, 2.0, -1.5, 3.0, -2.5};
        std::vector<double> truth(d.p);
        for (std::uint64_t j = 0; j < d.p; ++j) {
            truth[j] = j % 5 == 4 ? 0.0 : levels[(j / 5) % 5];
        }
        d.y.assign(d.n, 0.0);
        for (std::uint64_t i = 0; i < d.n; ++i) {
            d.y[i] = 0.01 * normal(random);
            for (std::uint64_t j = 0; j < d.p; ++j) {
                d.y[i] += d.A[i + j * d.n] * truth[j];
            }
        }
        for (std::uint64_t j = 1; j < d.p; ++j) {
            d.edges.push_back({j - 1, j});
            d.weights.push_back(1.0);
        }
        PolishOff off;
        AdmmRun reference(d, c.lambda1, c.lambda2, 1e-11);
        ASSERT_FALSE(reference.outcome.reachedLimit);
        setPatternPolish(true);
        const std::uint64_t p = d.p;
        const std::uint64_t rows = d.edges.size();
        const std::vector<double>& z = reference.state.z;
        const std::vector<double>& t = reference.state.t;
        const std::vector<double>& v = reference.state.v;
        const double scale = largestMagnitude(reference.x);
        const auto isZero = [&](double value) { return std::fabs(value) <= 1e-7 * scale; };
        // The reference's groups (rows at 0, zeros included).
        const std::vector<std::uint64_t> root =
            groupRoots(d, [&](std::uint64_t k) { return isZero(t[k]); });
        const auto find = [&](std::uint64_t i) { return root[i]; };
        std::vector<std::uint64_t> groupSize(p, 0);
        for (std::uint64_t i = 0; i < p; ++i) {
            ++groupSize[find(i)];
        }
        std::uint64_t split = 0;
        for (std::uint64_t k = 0; k < rows; ++k) {
            // A lone zero after a non-zero group of two or more.
            const std::uint64_t i = d.edges[k].i;
            const std::uint64_t j = d.edges[k].j;
            if (isZero(t[k]) || isZero(reference.x[i]) || !isZero(reference.x[j]) ||
                groupSize[find(i)] < 2 || groupSize[find(j)] != 1) {
                continue;
            }
            SCOPED_TRACE("row " + std::to_string(k));
            ++split;
            std::vector<double> fused = t;
            fused[k] = 0.0;
            SignedPolish once;
            EXPECT_FALSE(
                polishSignedPattern(reference.certifier, z.data(), fused.data(), v.data(), 1e-8,
                                    once, 1));
            for (const std::uint64_t rounds : {std::uint64_t{2}, kPolishBudgeted}) {
                SCOPED_TRACE(rounds == kPolishBudgeted ? "the default rounds" : "two rounds");
                SignedPolish polish;
                ASSERT_TRUE(polishSignedPattern(reference.certifier, z.data(), fused.data(),
                                                v.data(), 1e-8, polish, rounds));
                EXPECT_LE(polish.gap, 1e-8);
                for (std::uint64_t q = 0; q < p; ++q) {
                    EXPECT_NEAR(polish.x[q], reference.x[q], 1e-6 * scale) << "coefficient " << q;
                    EXPECT_EQ(polish.x[q] == 0.0, isZero(reference.x[q])) << "coefficient " << q;
                }
                for (std::uint64_t m = 0; m < rows; ++m) {
                    EXPECT_EQ(polish.t[m] == 0.0, isZero(t[m])) << "row " << m;
                }
            }
        }
        // Each block of the fixture ends at such a zero (one block may take
        // in its zero at these lambdas).
        EXPECT_GE(split, 5u);
    }
}
