// Coordinate descent on edge-free working sets, through the call layer: all
// seven plug-ins, dense and sparse A, penalty factors with zeros, warm and
// cold λ paths, on problems without edges, with edges of weight 0 and with a
// graph whose working sets end up holding no edge (its edges only leave W,
// as extra weights). Each answer against an ADMM solve of the same call at
// aRelTol 1e-11 (method 'admm'): within the certified gap for the convex
// plug-ins, pass by pass to the tolerance for the DC ones. A sparse A against
// its dense copy; a graph with edges inside W still takes the ADMM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "call_test_values.h"
#include "checked_call.h"
#include "test_console.h"
#include "test_problems.h"

namespace {

const char* const kPlugins[] = {"edgediff",         "edgemax",          "edgediff_capcoef",
                                "edgediff_capedge", "edgediff_capboth", "edgemag",
                                "edgemag_capboth"};

bool isConvex(const std::string& name)
{
    return name == "edgediff" || name == "edgemax";
}

enum class Graph {
    none,          // no edges at all
    zeroWeights,   // a random graph whose weights are all 0
    leavingOnly,   // edges only from the support to quiet features
    inside,        // a random graph of positive weights: edges inside W
};

const char* graphName(Graph graph)
{
    switch (graph) {
    case Graph::none:
        return "no edges";
    case Graph::zeroWeights:
        return "weights 0";
    case Graph::leavingOnly:
        return "edges leaving W only";
    case Graph::inside:
        break;
    }
    return "edges inside W";
}

struct Problem {
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    std::vector<double> A;  // n-by-p, about a third of the entries non-zero
    std::vector<double> y;
    std::vector<std::int64_t> pairs;
    std::vector<double> weights;
    double lambdaMax = 0.0;  // max |A'y|
};

// n = 40, p = 120; y from five coefficients. For `leavingOnly` the last 20
// columns are scaled by 1e-2 (quiet: their gradients stay far below λ1) and
// each support feature has an edge to two of them.
Problem makeProblem(Graph graph, unsigned seed)
{
    const std::uint64_t n = 40;
    const std::uint64_t p = 120;
    const RandomProblem random = makeRandomProblem(n, p, 2 * p, seed);
    Problem out;
    out.n = n;
    out.p = p;
    out.A = random.A;
    for (std::uint64_t k = 0; k < out.A.size(); ++k) {
        if ((k * 2654435761u + seed) % 3 != 0) {
            out.A[k] = 0.0;
        }
    }
    const std::uint64_t support[] = {3, 17, 40, 41, 90};
    const double values[] = {2.0, -1.5, 1.2, 0.8, -2.5};
    if (graph == Graph::leavingOnly) {
        for (std::uint64_t j = p - 20; j < p; ++j) {
            for (std::uint64_t i = 0; i < n; ++i) {
                out.A[i + j * n] *= 1e-2;
            }
        }
    }
    out.y.assign(n, 0.0);
    for (std::uint64_t i = 0; i < n; ++i) {
        for (int k = 0; k < 5; ++k) {
            out.y[i] += out.A[i + support[k] * n] * values[k];
        }
        out.y[i] += 0.3 * random.y[i] / 10.0;
    }
    switch (graph) {
    case Graph::none:
        break;
    case Graph::zeroWeights:
    case Graph::inside:
        for (std::size_t e = 0; e < random.edges.size(); ++e) {
            out.pairs.push_back(static_cast<std::int64_t>(random.edges[e].i));
            out.pairs.push_back(static_cast<std::int64_t>(random.edges[e].j));
            out.weights.push_back(graph == Graph::inside ? random.weights[e] : 0.0);
        }
        break;
    case Graph::leavingOnly:
        for (int k = 0; k < 5; ++k) {
            for (std::uint64_t t = 0; t < 2; ++t) {
                out.pairs.push_back(static_cast<std::int64_t>(support[k]));
                out.pairs.push_back(static_cast<std::int64_t>(p - 20 + 4 * k + t));
                out.weights.push_back(t == 0 ? 1.0 : -0.5);
            }
        }
        break;
    }
    for (std::uint64_t j = 0; j < p; ++j) {
        double dot = 0.0;
        for (std::uint64_t i = 0; i < n; ++i) {
            dot += out.A[i + j * n] * out.y[i];
        }
        out.lambdaMax = std::max(out.lambdaMax, std::fabs(dot));
    }
    return out;
}

struct Settings {
    bool sparse = false;
    bool factors = false;  // penalty factors, some 0
    bool warm = true;
    double relTol = 1e-6;
    const char* method = nullptr;  // null: the default ('auto')
    double iterations = 1e6;       // aMaxIter
    const char* workingSet = nullptr;  // null: the default ('auto' under aRelTol)
    // A sparse A's implicit centring and scaling (options center, scale).
    const std::vector<double>* center = nullptr;
    const std::vector<double>* scale = nullptr;
    // The λ1 path as shares of the problem's λmax.
    std::vector<double> lambda1Shares = {0.5, 0.2, 0.08};
};

struct CallRun {
    std::vector<double> x;  // p-by-L
    std::vector<SolveReport> reports;
};

std::vector<double> penaltyFactors(std::uint64_t p)
{
    std::vector<double> factor(p);
    for (std::uint64_t j = 0; j < p; ++j) {
        factor[j] = j % 29 == 0 ? 0.0 : j % 3 == 0 ? 0.5 : j % 3 == 1 ? 1.0 : 2.0;
    }
    factor[3] = 0.0;  // a support feature, unpenalised
    // The quiet features of `leavingOnly` stay penalised (an unpenalised
    // one is always in W, and its edges with it).
    for (std::uint64_t j = p - 20; j < p; ++j) {
        factor[j] = 1.0;
    }
    return factor;
}

CallRun runCall(const char* name, const Problem& problem, const Settings& settings)
{
    std::vector<double> lambda1;
    for (double share : settings.lambda1Shares) {
        lambda1.push_back(share * problem.lambdaMax);
    }
    const std::vector<double> lambda2{0.02 * problem.lambdaMax};
    const std::vector<double> tau{0.5};
    const std::vector<double> relTol{settings.relTol};
    const std::vector<double> iterations{settings.iterations};
    const std::vector<double> passes{200};
    const std::vector<double> outerTol{1e-10};
    const std::vector<double> warm{settings.warm ? 1.0 : 0.0};
    const std::vector<double> factor = penaltyFactors(problem.p);
    const HostSparse sparse = settings.sparse
                                  ? HostSparse::fromDense(problem.A, problem.n, problem.p)
                                  : HostSparse{};
    CallArguments arguments;
    if (settings.sparse) {
        arguments.A = sparse.view(8);
    } else {
        arguments.A = realMatrix(problem.A, problem.n, problem.p);
    }
    arguments.y = realMatrix(problem.y, problem.n, 1);
    arguments.E.zeroBasedPairs = true;
    arguments.E.pairs = problem.pairs.data();
    arguments.E.nPairs = problem.weights.size();
    arguments.lambda1 = realMatrix(lambda1, 1, lambda1.size());
    arguments.lambda2 = realMatrix(lambda2, 1, 1);
    arguments.options.kind = OptionsView::Kind::structure;
    arguments.options.fields = {{"aRelTol", realMatrix(relTol, 1, 1)},
                                {"aMaxIter", realMatrix(iterations, 1, 1)},
                                {"maxIter", realMatrix(passes, 1, 1)},
                                {"tol", realMatrix(outerTol, 1, 1)},
                                {"tau", realMatrix(tau, 1, 1)},
                                {"warmStart", realMatrix(warm, 1, 1)}};
    if (!problem.weights.empty()) {
        arguments.options.fields.push_back(
            {"wt", realMatrix(problem.weights, 1, problem.weights.size())});
    }
    if (settings.factors) {
        arguments.options.fields.push_back(
            {"penaltyFactor", realMatrix(factor, problem.p, 1)});
    }
    if (settings.center != nullptr) {
        arguments.options.fields.push_back(
            {"center", realMatrix(*settings.center, problem.p, 1)});
        arguments.options.fields.push_back({"scale", realMatrix(*settings.scale, problem.p, 1)});
    }
    if (settings.method != nullptr) {
        arguments.options.fields.push_back({"method", text(settings.method)});
    }
    if (settings.workingSet != nullptr) {
        arguments.options.fields.push_back({"workingSet", text(settings.workingSet)});
    }
    CheckedCall call;
    checkCall(*findPlugin(name), arguments, call);
    CallRun run;
    run.x.assign(problem.p * lambda1.size(), 0.0);
    run.reports.resize(lambda1.size());
    const CallOutcome outcome = runCheckedCall(call, run.x.data(), run.reports.data());
    EXPECT_TRUE(outcome.ok) << outcome.error.message;
    return run;
}

double relativeDistance(const double* a, const double* b, std::uint64_t count)
{
    double difference = 0.0;
    double norm = 0.0;
    for (std::uint64_t k = 0; k < count; ++k) {
        difference += (a[k] - b[k]) * (a[k] - b[k]);
        norm += b[k] * b[k];
    }
    return std::sqrt(difference) / std::max(std::sqrt(norm), 1e-300);
}

}  // namespace

TEST(CoordinateDescent, EdgeFreeProblemsMatchATightAdmmWithinTheCertifiedGap)
{
    const double tight = 1e-11;
    for (Graph graph : {Graph::none, Graph::zeroWeights, Graph::leavingOnly}) {
        const Problem problem = makeProblem(graph, 11);
        for (const char* name : kPlugins) {
            for (bool sparse : {false, true}) {
                for (bool factors : {false, true}) {
                    for (int variant = 0; variant < 3; ++variant) {
                        // warm and cold paths on working sets, and a warm
                        // path with working sets off (one W of all features).
                        const bool warm = variant != 1;
                        const bool off = variant == 2;
                        if (off && graph == Graph::leavingOnly) {
                            continue;  // the whole problem has edges: the ADMM
                        }
                        SCOPED_TRACE(std::string(name) + ", " + graphName(graph) +
                                     (sparse ? ", sparse" : ", dense") +
                                     (factors ? ", penalty factors" : "") +
                                     (warm ? ", warm" : ", cold") +
                                     (off ? ", workingSet off" : ""));
                        Settings settings;
                        settings.sparse = sparse;
                        settings.factors = factors;
                        settings.warm = warm;
                        settings.workingSet = off ? "off" : nullptr;
                        const CallRun cd = runCall(name, problem, settings);
                        settings.workingSet = nullptr;
                        settings.method = "admm";
                        settings.relTol = tight;
                        settings.iterations = 50000;
                        const CallRun reference = runCall(name, problem, settings);
                        for (std::size_t k = 0; k < cd.reports.size(); ++k) {
                            const SolveReport& got = cd.reports[k];
                            const SolveReport& want = reference.reports[k];
                            // (A pair whose W stays empty solves nothing.)
                            if (got.workingSetSize > 0 || off) {
                                EXPECT_EQ(got.route, SolverRoute::coordinateDescent)
                                    << "pair " << k;
                            }
                            if (off) {
                                EXPECT_EQ(got.workingSetSize, 0u) << "pair " << k;
                            }
                            EXPECT_NE(want.route, SolverRoute::coordinateDescent);
                            // (A DC pass's restricted certificate includes its
                            // coefficient shifts also where there are no edges.)
                            EXPECT_EQ(got.status, SolveStatus::converged) << "pair " << k;
                            EXPECT_EQ(want.status, SolveStatus::converged) << "pair " << k;
                            if (got.status == SolveStatus::converged &&
                                (got.workingSetSize > 0 || off)) {
                                EXPECT_LE(got.gap, 1e-6) << "pair " << k;
                            }
                            const double f = got.objective;
                            const double fRef = want.objective;
                            if (isConvex(name)) {
                                // F(x) - F* <= gap*F(x), and F* >= F_ref - gap_ref*F_ref.
                                EXPECT_LE(f - fRef, got.gap * f + 1e-12 * f) << "pair " << k;
                                EXPECT_GE(f - fRef, -want.gap * fRef - 1e-12 * f)
                                    << "pair " << k;
                            } else {
                                // Each pass to 1e-6 against passes to 1e-11.
                                EXPECT_LE(std::fabs(f - fRef), 1e-5 * fRef) << "pair " << k;
                                EXPECT_LE(relativeDistance(&cd.x[k * problem.p],
                                                           &reference.x[k * problem.p],
                                                           problem.p),
                                          1e-2)
                                    << "pair " << k;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(CoordinateDescent, SparseAGivesTheXOfItsDenseCopy)
{
    for (Graph graph : {Graph::none, Graph::leavingOnly}) {
        const Problem problem = makeProblem(graph, 5);
        for (const char* name : kPlugins) {
            for (bool factors : {false, true}) {
                SCOPED_TRACE(std::string(name) + ", " + graphName(graph) +
                             (factors ? ", penalty factors" : ""));
                Settings settings;
                settings.factors = factors;
                settings.relTol = 1e-12;
                const CallRun dense = runCall(name, problem, settings);
                settings.sparse = true;
                const CallRun sparse = runCall(name, problem, settings);
                ASSERT_EQ(dense.reports.back().route, SolverRoute::coordinateDescent);
                ASSERT_EQ(sparse.reports.back().route, SolverRoute::coordinateDescent);
                EXPECT_LE(relativeDistance(sparse.x.data(), dense.x.data(), dense.x.size()),
                          1e-12);
            }
        }
    }
}

TEST(CoordinateDescent, CentredSparseAGivesTheXOfTheFormedMatrix)
{
    // The columns' means and norms folded into a sparse A against the dense
    // matrix (A - 1*center')*diag(1/scale) formed: other arithmetic, the
    // same answers to 1e-12 (4e-15 measured here).
    const Problem problem = makeProblem(Graph::leavingOnly, 7);
    std::vector<double> center(problem.p);
    std::vector<double> scale(problem.p);
    Problem formed = problem;
    for (std::uint64_t j = 0; j < problem.p; ++j) {
        double sum = 0.0;
        for (std::uint64_t i = 0; i < problem.n; ++i) {
            sum += problem.A[i + j * problem.n];
        }
        // Not the column's mean: then the centred column is not orthogonal
        // to 1 and the common shift of A x matters.
        center[j] = 0.5 * sum / static_cast<double>(problem.n) + 0.05;
        scale[j] = 0.5 + 0.01 * static_cast<double>(j % 13);
        for (std::uint64_t i = 0; i < problem.n; ++i) {
            formed.A[i + j * problem.n] = (problem.A[i + j * problem.n] - center[j]) / scale[j];
        }
    }
    for (const char* name : kPlugins) {
        SCOPED_TRACE(name);
        Settings settings;
        settings.relTol = 1e-12;
        const CallRun dense = runCall(name, formed, settings);
        settings.sparse = true;
        settings.center = &center;
        settings.scale = &scale;
        const CallRun sparse = runCall(name, problem, settings);
        ASSERT_EQ(sparse.reports.back().route, SolverRoute::coordinateDescent);
        EXPECT_LE(relativeDistance(sparse.x.data(), dense.x.data(), dense.x.size()), 1e-12);
    }
}

TEST(CoordinateDescent, EdgesInsideTheWorkingSetKeepTheAdmmAndAdmmCanBeChosen)
{
    struct Case {
        Graph graph;
        const char* method;
        bool descent;
    };
    const Case cases[] = {
        {Graph::inside, nullptr, false},
        {Graph::none, "admm", false},
        {Graph::zeroWeights, "admm", false},
        {Graph::none, nullptr, true},
    };
    for (const Case& test : cases) {
        const Problem problem = makeProblem(test.graph, 3);
        for (const char* name : kPlugins) {
            SCOPED_TRACE(std::string(name) + ", " + graphName(test.graph) + ", method " +
                         (test.method != nullptr ? test.method : "auto"));
            Settings settings;
            settings.method = test.method;
            settings.iterations = 50000;
            clearConsole();
            const CallRun run = runCall(name, problem, settings);
            EXPECT_EQ(consoleOutput(), "");
            for (std::size_t k = 0; k < run.reports.size(); ++k) {
                // With a random graph the first pairs' W may hold no edge yet;
                // the last pair's (λ1 = 0.08 λmax) holds some.
                // (A pair whose W stays empty solves nothing.)
                if ((test.graph != Graph::inside || k + 1 == run.reports.size()) &&
                    run.reports[k].workingSetSize > 0) {
                    EXPECT_EQ(run.reports[k].route == SolverRoute::coordinateDescent,
                              test.descent)
                        << "pair " << k;
                }
                EXPECT_EQ(run.reports[k].status, SolveStatus::converged) << "pair " << k;
            }
        }
    }
}

TEST(CoordinateDescent, AnUnpenalisedFeatureLeavesAZeroStartAboveLambdaMax)
{
    // λ1 far above λmax: every penalised feature is 0 at the minimum, the
    // unpenalised support feature 3 is not. At the zero start the penalised
    // boxes all hold; the unpenalised one must still be swept, and the
    // answer is the ADMM's (which starts nowhere near a certificate).
    const Problem problem = makeProblem(Graph::none, 5);
    for (const char* name : kPlugins) {
        SCOPED_TRACE(name);
        Settings settings;
        settings.factors = true;
        settings.lambda1Shares = {20.0, 10.0};
        settings.relTol = 1e-9;
        const CallRun descent = runCall(name, problem, settings);
        settings.method = "admm";
        const CallRun admm = runCall(name, problem, settings);
        for (std::size_t k = 0; k < descent.reports.size(); ++k) {
            const double* x = descent.x.data() + k * problem.p;
            EXPECT_EQ(descent.reports[k].route, SolverRoute::coordinateDescent) << "pair " << k;
            EXPECT_EQ(descent.reports[k].status, SolveStatus::converged) << "pair " << k;
            EXPECT_NE(x[3], 0.0) << "pair " << k;
            EXPECT_LE(relativeDistance(x, admm.x.data() + k * problem.p, problem.p), 1e-6)
                << "pair " << k;
        }
    }
}
