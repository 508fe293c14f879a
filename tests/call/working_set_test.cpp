// Working sets against the full problem, through the call layer for all
// seven plug-ins, and the certificate itself on the loop: at aRelTol = 1e-10 the working-set answer ('auto') is the
// full solve's ('off'), features the full solve leaves at zero are exactly
// zero, and a sparse answer keeps W well below p. The edge cases are those
// where a leaving edge's dual matters: an edge into a zero column, negative
// and zero weights, self-loops of both signs, repeated edges, a feature
// pulled in only by a neighbour that enters late on a λ path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "checked_call.h"
#include "design_products.h"
#include "pair_restricted.h"
#include "pair_system.h"
#include "signed_diff_system.h"
#include "signed_restricted.h"
#include "solve_pair_max.h"
#include "solve_signed_diff.h"
#include "solve_path.h"
#include "working_set.h"
#include "working_set_problem.h"
#include "call_test_values.h"
#include "test_console.h"
#include "test_problems.h"

namespace {

// A regression problem with a sparse truth on a graph (0-based pairs).
struct GraphProblem {
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    std::vector<double> A;
    std::vector<double> y;
    std::vector<std::int64_t> pairs;  // 2 per edge
    std::vector<double> weights;
    std::vector<double> truth;

    void addEdge(std::uint64_t i, std::uint64_t j, double w)
    {
        pairs.push_back(static_cast<std::int64_t>(i));
        pairs.push_back(static_cast<std::int64_t>(j));
        weights.push_back(w);
    }
    void setResponse()
    {
        // y = A*truth plus a fixed, deterministic disturbance.
        y.assign(n, 0.0);
        for (std::uint64_t r = 0; r < n; ++r) {
            double sum = 0.3 * std::sin(1.7 * static_cast<double>(r) + 0.4);
            for (std::uint64_t c = 0; c < p; ++c) {
                sum += A[r + c * n] * truth[c];
            }
            y[r] = sum;
        }
    }
    double lambdaMax() const
    {
        double largest = 0.0;
        for (std::uint64_t c = 0; c < p; ++c) {
            double dot = 0.0;
            for (std::uint64_t r = 0; r < n; ++r) {
                dot += A[r + c * n] * y[r];
            }
            largest = std::max(largest, std::fabs(dot));
        }
        return largest;
    }
};

// n = 40, p = 160, a random signed graph of 2p edges (reused from the test
// generators) and six non-zero coefficients.
GraphProblem baseProblem(unsigned seed)
{
    const RandomProblem random = makeRandomProblem(40, 160, 320, seed);
    GraphProblem problem;
    problem.n = random.n;
    problem.p = random.p;
    problem.A = random.A;
    for (const Edge& edge : random.edges) {
        problem.pairs.push_back(static_cast<std::int64_t>(edge.i));
        problem.pairs.push_back(static_cast<std::int64_t>(edge.j));
    }
    problem.weights = random.weights;
    problem.truth.assign(problem.p, 0.0);
    const std::uint64_t support[] = {3, 17, 40, 41, 90, 130};
    const double values[] = {2.0, -1.5, 1.2, 1.2, -2.5, 1.0};
    for (int k = 0; k < 6; ++k) {
        problem.truth[support[k]] = values[k];
    }
    problem.setResponse();
    return problem;
}

struct PluginRun {
    std::vector<double> x;  // p-by-L
    std::vector<SolveReport> reports;
};

PluginRun runPlugin(const char* name, const GraphProblem& problem,
                    const std::vector<double>& lambda1, const std::vector<double>& lambda2,
                    const char* workingSet, bool warmStart, double maxIter = 100,
                    const std::vector<double>& x0 = {}, const char* method = nullptr)
{
    std::vector<double> passes{maxIter};
    std::vector<double> relTol{1e-10};
    std::vector<double> outerTol{1e-12};
    std::vector<double> tau{0.5};
    std::vector<double> warm{warmStart ? 1.0 : 0.0};
    std::vector<double> iterations{200000};
    CallArguments arguments;
    arguments.A = realMatrix(problem.A, problem.n, problem.p);
    arguments.y = realMatrix(problem.y, problem.n, 1);
    arguments.E.zeroBasedPairs = true;
    arguments.E.pairs = problem.pairs.data();
    arguments.E.nPairs = problem.weights.size();
    arguments.lambda1 = realMatrix(lambda1, 1, lambda1.size());
    arguments.lambda2 = realMatrix(lambda2, 1, lambda2.size());
    arguments.options.kind = OptionsView::Kind::structure;
    arguments.options.fields = {{"wt", realMatrix(problem.weights, 1, problem.weights.size())},
                                {"aRelTol", realMatrix(relTol, 1, 1)},
                                {"aMaxIter", realMatrix(iterations, 1, 1)},
                                {"tol", realMatrix(outerTol, 1, 1)},
                                {"tau", realMatrix(tau, 1, 1)},
                                {"warmStart", realMatrix(warm, 1, 1)},
                                {"maxIter", realMatrix(passes, 1, 1)},
                                {"workingSet", text(workingSet)}};
    if (!x0.empty()) {
        arguments.options.fields.push_back({"x0", realMatrix(x0, x0.size(), 1)});
    }
    if (method != nullptr) {
        arguments.options.fields.push_back({"method", text(method)});
    }
    const PluginTraits* plugin = findPlugin(name);
    EXPECT_NE(plugin, nullptr);
    CheckedCall call;
    checkCall(*plugin, arguments, call);
    PluginRun run;
    run.x.assign(problem.p * lambda1.size(), 0.0);
    run.reports.resize(lambda1.size());
    const CallOutcome outcome = runCheckedCall(call, run.x.data(), run.reports.data());
    EXPECT_TRUE(outcome.ok) << outcome.error.message;
    return run;
}

const char* const kPlugins[] = {"edgediff",         "edgemax",          "edgediff_capcoef",
                                "edgediff_capedge", "edgediff_capboth", "edgemag",
                                "edgemag_capboth"};

// The slopes of the capped terms at zero are lambda/tau: their lambdas are
// scaled by tau so that every plug-in sees a comparable problem.
bool capsCoefficients(const std::string& name)
{
    return name == "edgediff_capcoef" || name == "edgediff_capboth" || name == "edgemag_capboth";
}
bool capsEdges(const std::string& name)
{
    return name == "edgediff_capedge" || name == "edgediff_capboth" || name == "edgemag_capboth";
}

struct ExactnessCase {
    const char* label;
    GraphProblem (*build)();
    std::vector<double> lambda1Share;  // of lambdaMax, one per λ pair
    double lambda2Share;
    bool sparse;        // the answer is sparse: W stays below p/2
    std::int64_t late;  // a feature zero at the first λ and non-zero at the last, or -1
};

GraphProblem randomGraph() { return baseProblem(11); }

// Column 150 is all zero, joined to three features of the support.
GraphProblem edgeToZeroColumn()
{
    GraphProblem problem = baseProblem(12);
    std::fill(problem.A.begin() + 150 * problem.n, problem.A.begin() + 151 * problem.n, 0.0);
    problem.setResponse();
    problem.addEdge(3, 150, 1.0);
    problem.addEdge(150, 90, -1.0);
    problem.addEdge(40, 150, 0.7);
    return problem;
}

GraphProblem negativeWeights()
{
    GraphProblem problem = baseProblem(13);
    for (double& w : problem.weights) {
        w = -std::fabs(w);
    }
    problem.addEdge(40, 41, -2.0);  // pulls x_40 towards -x_41, against the truth
    return problem;
}

// Self-loops of both signs on the support and off it: a positive one is
// |x_i - x_i| = 0 in the signed family, a negative one 2|x_i|.
GraphProblem selfLoops()
{
    GraphProblem problem = baseProblem(14);
    problem.addEdge(3, 3, 1.5);
    problem.addEdge(17, 17, -1.5);
    problem.addEdge(100, 100, 1.0);
    problem.addEdge(101, 101, -2.0);
    problem.addEdge(90, 90, -0.8);
    return problem;
}

GraphProblem repeatedEdges()
{
    GraphProblem problem = baseProblem(15);
    problem.addEdge(3, 17, 1.0);
    problem.addEdge(3, 17, -1.0);
    problem.addEdge(17, 3, 1.0);
    problem.addEdge(40, 41, 2.0);
    problem.addEdge(40, 41, 2.0);
    problem.addEdge(90, 120, 1.5);
    problem.addEdge(90, 120, 1.5);
    return problem;
}

GraphProblem zeroWeights()
{
    GraphProblem problem = baseProblem(16);
    for (std::size_t k = 0; k < problem.weights.size(); k += 3) {
        problem.weights[k] = 0.0;
    }
    problem.addEdge(3, 60, 0.0);
    problem.addEdge(60, 17, 0.0);
    return problem;
}

// Feature 71 has a weak column of its own and one neighbour, 70, joined by a
// heavy edge: 71 can only enter with 70, late on the path.
GraphProblem lateNeighbour()
{
    GraphProblem problem = baseProblem(17);
    for (std::uint64_t r = 0; r < problem.n; ++r) {
        problem.A[r + 71 * problem.n] *= 0.2;
    }
    // 70 and 71 keep only the edge between them.
    GraphProblem pruned = problem;
    pruned.pairs.clear();
    pruned.weights.clear();
    for (std::size_t k = 0; k < problem.weights.size(); ++k) {
        const std::int64_t i = problem.pairs[2 * k];
        const std::int64_t j = problem.pairs[2 * k + 1];
        if (i == 70 || i == 71 || j == 70 || j == 71) {
            continue;
        }
        pruned.addEdge(static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j),
                       problem.weights[k]);
    }
    pruned.addEdge(70, 71, 15.0);
    pruned.truth[70] = 1.0;
    pruned.truth[71] = 1.0;
    pruned.setResponse();
    return pruned;
}

double largestMagnitude(const double* x, std::uint64_t p)
{
    double largest = 0.0;
    for (std::uint64_t j = 0; j < p; ++j) {
        largest = std::max(largest, std::fabs(x[j]));
    }
    return largest;
}

const ExactnessCase kCases[] = {
    {"random signed graph", randomGraph, {0.15}, 0.03, true, -1},
    {"edge into a zero column", edgeToZeroColumn, {0.15}, 0.03, true, -1},
    {"negative weights", negativeWeights, {0.12}, 0.05, true, -1},
    {"self-loops of both signs", selfLoops, {0.15}, 0.04, true, -1},
    {"repeated edges", repeatedEdges, {0.15}, 0.04, true, -1},
    {"zero weights", zeroWeights, {0.15}, 0.03, true, -1},
    {"neighbour entering late, warm path", lateNeighbour, {0.5, 0.3, 0.2, 0.14, 0.1}, 0.02,
     true, 71},
    {"warm path into the dense end", randomGraph, {0.5, 0.2, 0.08, 0.02, 0.005}, 0.01, false, -1},
};

// The working-set answer against the full one, column by column: x within
// 1e-6 relative, the objective within 1e-6, no more non-zeros than W holds,
// and W below p/2 where the answer is sparse. A warm point whose previous
// answer's pattern held for the whole problem (the exact solve before any
// set-up: no working set, its one step counted as one iteration) has no W
// to check; the path must still have solved at least one point on working
// sets.
void expectSameAnswer(const PluginRun& sets, const PluginRun& full, std::uint64_t p, bool sparse)
{
    std::uint64_t onSets = 0;
    for (std::size_t k = 0; k < sets.reports.size(); ++k) {
        SCOPED_TRACE(k);
        const double* xs = sets.x.data() + k * p;
        const double* xf = full.x.data() + k * p;
        const SolveReport& rs = sets.reports[k];
        const SolveReport& rf = full.reports[k];
        EXPECT_EQ(rf.workingSetSize, 0u);
        EXPECT_LE(std::fabs(rs.objective - rf.objective), 1e-6 * std::fabs(rf.objective))
            << rs.objective << " against " << rf.objective;
        const double bound = 1e-6 * std::max(1.0, largestMagnitude(xf, p));
        std::uint64_t nonZero = 0;
        for (std::uint64_t j = 0; j < p; ++j) {
            EXPECT_NEAR(xs[j], xf[j], bound) << "feature " << j;
            nonZero += xs[j] != 0.0;
        }
        EXPECT_GT(nonZero, 0u);
        std::uint64_t iterations = 0;
        for (const std::uint64_t count : rs.iterations) {
            iterations += count;
        }
        if (k > 0 && rs.workingSetRounds == 0 && rs.workingSetSize == 0) {
            EXPECT_EQ(iterations, 1u) << "a warm point off the working sets was not the exact solve";
            continue;
        }
        ++onSets;
        EXPECT_GT(rs.workingSetRounds, 0u);
        EXPECT_LE(nonZero, rs.workingSetSize);
        if (sparse) {
            EXPECT_LT(2 * rs.workingSetSize, p) << "W = " << rs.workingSetSize;
        }
    }
    EXPECT_GT(onSets, 0u);
}

std::vector<double> scaledPath(const std::vector<double>& shares, double scale)
{
    std::vector<double> path;
    for (double share : shares) {
        path.push_back(share * scale);
    }
    return path;
}

TEST(WorkingSets, ConvexPluginsEqualTheFullSolve)
{
    clearConsole();
    for (const ExactnessCase& c : kCases) {
        const GraphProblem problem = c.build();
        const double lambdaMax = problem.lambdaMax();
        const std::vector<double> lambda1 = scaledPath(c.lambda1Share, lambdaMax);
        const std::vector<double> lambda2(lambda1.size(), c.lambda2Share * lambdaMax);
        for (const char* name : {"edgediff", "edgemax"}) {
            SCOPED_TRACE(std::string(c.label) + ", " + name);
            const PluginRun sets = runPlugin(name, problem, lambda1, lambda2, "auto", true);
            const PluginRun full = runPlugin(name, problem, lambda1, lambda2, "off", true);
            expectSameAnswer(sets, full, problem.p, c.sparse);
            if (c.late >= 0 && std::string(name) == "edgediff") {
                // The case does what it says: the feature enters on the way,
                // fused to its neighbour (in edgemax the heavy edge keeps
                // both out on this path).
                const std::uint64_t last = (lambda1.size() - 1) * problem.p;
                EXPECT_EQ(full.x[static_cast<std::uint64_t>(c.late)], 0.0);
                EXPECT_NE(full.x[last + static_cast<std::uint64_t>(c.late)], 0.0);
                EXPECT_NE(sets.x[last + static_cast<std::uint64_t>(c.late)], 0.0);
            }
        }
    }
    EXPECT_EQ(consoleOutput(), "");  // quiet without verbose
}

// Each DC pass is a convex problem; a pass with the same linear term must
// give the same x on working sets as on the whole problem. One pass from a
// given start fixes that term in both runs (later passes start from x that
// agree only to the tolerance, and a coefficient at 1e-12 instead of 0 flips
// a sign in the next linear term: the runs can then part into different
// local minima, legitimately). The starts: zero, and one with coefficients
// above and below the cap level and some off the final support.
TEST(WorkingSets, EachDcPassEqualsTheFullPass)
{
    const char* const dcPlugins[] = {"edgediff_capcoef", "edgediff_capedge", "edgediff_capboth",
                                     "edgemag", "edgemag_capboth"};
    for (const ExactnessCase& c : kCases) {
        if (c.lambda1Share.size() != 1) {
            continue;
        }
        const GraphProblem problem = c.build();
        const double lambdaMax = problem.lambdaMax();
        std::vector<double> start = problem.truth;
        start[5] = 0.3;
        start[60] = -0.2;
        start[41] = -0.4;
        for (const char* name : dcPlugins) {
            const std::vector<double> lambda1{c.lambda1Share[0] * lambdaMax *
                                              (capsCoefficients(name) ? 0.5 : 1.0)};
            const std::vector<double> lambda2{c.lambda2Share * lambdaMax *
                                              (capsEdges(name) ? 0.5 : 1.0)};
            for (const std::vector<double>& x0 : {std::vector<double>{}, start}) {
                SCOPED_TRACE(std::string(c.label) + ", " + name + (x0.empty() ? "" : ", from x0"));
                const PluginRun sets =
                    runPlugin(name, problem, lambda1, lambda2, "auto", true, 1, x0);
                const PluginRun full =
                    runPlugin(name, problem, lambda1, lambda2, "off", true, 1, x0);
                EXPECT_EQ(sets.reports[0].passes, 1u);
                expectSameAnswer(sets, full, problem.p, c.sparse);
            }
        }
    }
}

// The signed DC plug-ins' linear terms change only where a coefficient or an
// edge difference crosses the cap level, never at 0, so whole runs (every
// pass, every λ of a warm path) land on the same answer as on the whole
// problem. (The magnitude plug-ins' linear terms take the sign of each
// coefficient, 0 at 0: a coefficient left at 1e-12 by one run and at 0 by
// the other starts the next pass from another linear term; those runs are
// compared pass by pass above.)
TEST(WorkingSets, SignedDcRunsEqualTheFullRun)
{
    for (const ExactnessCase& c : kCases) {
        const GraphProblem problem = c.build();
        const double lambdaMax = problem.lambdaMax();
        for (const char* name : {"edgediff_capcoef", "edgediff_capedge", "edgediff_capboth"}) {
            SCOPED_TRACE(std::string(c.label) + ", " + name);
            const std::vector<double> lambda1 =
                scaledPath(c.lambda1Share, lambdaMax * (capsCoefficients(name) ? 0.5 : 1.0));
            const std::vector<double> lambda2(
                lambda1.size(), c.lambda2Share * lambdaMax * (capsEdges(name) ? 0.5 : 1.0));
            const PluginRun sets = runPlugin(name, problem, lambda1, lambda2, "auto", true);
            const PluginRun full = runPlugin(name, problem, lambda1, lambda2, "off", true);
            expectSameAnswer(sets, full, problem.p, c.sparse);
        }
    }
}

// Without the warm start every column of a path is the scalar call's, bit
// for bit, on working sets as without them.
TEST(WorkingSets, ColdPathColumnsAreTheScalarCalls)
{
    const GraphProblem problem = baseProblem(21);
    const double lambdaMax = problem.lambdaMax();
    const std::vector<double> lambda1 = {0.3 * lambdaMax, 0.1 * lambdaMax, 0.05 * lambdaMax};
    const std::vector<double> lambda2(3, 0.02 * lambdaMax);
    for (const char* name : kPlugins) {
        SCOPED_TRACE(name);
        const PluginRun path = runPlugin(name, problem, lambda1, lambda2, "auto", false);
        for (std::size_t k = 0; k < lambda1.size(); ++k) {
            SCOPED_TRACE(k);
            const PluginRun scalar =
                runPlugin(name, problem, {lambda1[k]}, {lambda2[k]}, "auto", false);
            const std::vector<double> column(path.x.begin() + k * problem.p,
                                             path.x.begin() + (k + 1) * problem.p);
            EXPECT_EQ(column, scalar.x);
            EXPECT_EQ(path.reports[k].iterations, scalar.reports[0].iterations);
            EXPECT_EQ(path.reports[k].workingSetSize, scalar.reports[0].workingSetSize);
            // A zero answer that the edges' duals hold is certified at the
            // start, without a round; any other needs one.
            const bool zero = std::all_of(column.begin(), column.end(),
                                          [](double value) { return value == 0.0; });
            if (zero && scalar.reports[0].workingSetRounds == 0) {
                EXPECT_LE(scalar.reports[0].gap, 1e-10);
            } else {
                EXPECT_GT(scalar.reports[0].workingSetRounds, 0u);
            }
        }
    }
}

// Columns whose answer is 0 report the certificate that says so, on a warm
// path and in scalar calls: above lambda_max (no feature violates at 0) and
// below it where a large lambda2 lets the edges' duals hold every
// coefficient at 0 (certified at the start, without a round). A zero column
// reported no gap at all (NaN) before.
TEST(WorkingSets, ZeroColumnsReportTheirCertifiedGap)
{
    const GraphProblem problem = baseProblem(23);
    const double lambdaMax = problem.lambdaMax();
    const std::vector<double> lambda1 = {1.5 * lambdaMax, 0.8 * lambdaMax, 0.5 * lambdaMax,
                                         0.05 * lambdaMax};
    const std::vector<double> lambda2 = {lambdaMax, 20.0 * lambdaMax, 20.0 * lambdaMax,
                                         0.02 * lambdaMax};
    for (const char* name : kPlugins) {
        SCOPED_TRACE(name);
        const PluginRun path = runPlugin(name, problem, lambda1, lambda2, "auto", true);
        std::uint64_t heldByEdges = 0;
        for (std::size_t k = 0; k < lambda1.size(); ++k) {
            SCOPED_TRACE(k);
            const PluginRun scalar =
                runPlugin(name, problem, {lambda1[k]}, {lambda2[k]}, "auto", false);
            for (const PluginRun* run : {&path, &scalar}) {
                const SolveReport& report = run == &path ? path.reports[k] : scalar.reports[0];
                const std::size_t at = run == &path ? k * problem.p : 0;
                const bool zero = std::all_of(run->x.begin() + static_cast<std::ptrdiff_t>(at),
                                              run->x.begin() + static_cast<std::ptrdiff_t>(at + problem.p),
                                              [](double value) { return value == 0.0; });
                EXPECT_EQ(report.status, SolveStatus::converged);
                EXPECT_GE(report.gap, 0.0);
                EXPECT_LE(report.gap, 1e-10);
                if (run == &scalar && zero && lambda1[k] < lambdaMax &&
                    report.workingSetRounds == 0) {
                    ++heldByEdges;
                }
            }
        }
        // The fixture has what it names: a zero answer below lambda_max,
        // certified without a round.
        EXPECT_GT(heldByEdges, 0u);
    }
}

// The loop with either family's restricted solver, recording the W of every
// round: what the certificate let through and what it added.
class RecordingSolver : public RestrictedSolver {
public:
    explicit RecordingSolver(RestrictedSolver& inner) : inner_(inner) {}
    std::vector<std::vector<std::uint64_t>> sets;

    void addLeavingWeights(const WorkingSetView& view, double* extra) const override
    {
        inner_.addLeavingWeights(view, extra);
    }
    bool solve(const WorkingSetView& view, const Design& AW, const double* cW,
               const double* extra, double* xW, double* uW, AdmmOutcome& outcome) override
    {
        sets.push_back(view.features);
        inner_.iterationBudget = iterationBudget;
        inner_.toleranceFactor = toleranceFactor;
        return inner_.solve(view, AW, cW, extra, xW, uW, outcome);
    }
    void addLeavingDuals(const WorkingSetView& view, const double* xW, const double* uW,
                         const double* extra, double a, double* help,
                         double* theta) const override
    {
        inner_.addLeavingDuals(view, xW, uW, extra, a, help, theta);
    }
    void insideDuals(const WorkingSetView& view, double* theta) const override
    {
        inner_.insideDuals(view, theta);
    }
    std::uint64_t rowsPerEdge() const override { return inner_.rowsPerEdge(); }
    double edgeWeight() const override { return inner_.edgeWeight(); }
    bool carriesWorkingSet() const override { return inner_.carriesWorkingSet(); }
    void addEdgeBounds(const double* x, double* forced, double* capacity) const override
    {
        inner_.addEdgeBounds(x, forced, capacity);
    }
    void shareOutsideDuals(const WorkingSetView& view, double bound, double* residual,
                           double* theta) override
    {
        inner_.shareOutsideDuals(view, bound, residual, theta);
    }

private:
    RestrictedSolver& inner_;
};

// One convex problem of edgediff or edgemax solved by solveOnWorkingSets
// from the start x (p values, overwritten by the answer), as the drivers set
// it up at aRelTol = 1e-10.
struct CertificateRun {
    std::vector<std::vector<std::uint64_t>> sets;
    WorkingSetOutcome outcome;
};

CertificateRun runLoop(const char* name, const GraphProblem& problem, double lambda1,
                       double lambda2, std::vector<double>& x)
{
    std::vector<double> weights = problem.weights;
    const std::uint64_t m = weights.size();
    std::vector<Edge> edges(m);
    for (std::uint64_t k = 0; k < m; ++k) {
        edges[k] = {static_cast<std::uint64_t>(problem.pairs[2 * k]),
                    static_cast<std::uint64_t>(problem.pairs[2 * k + 1])};
    }
    SolveParams params = defaultParams(problem.n, problem.p, weights);
    params.aMaxIter = 200000;
    SolveRun run;
    run.route = SolverRoute::automatic;
    run.relTol = 1e-10;
    run.adaptiveRho = true;
    run.workingSet = true;
    const SolveProblem solveProblem{denseDesign(problem.A.data(), problem.n, problem.p),
                                    problem.y.data(), edges.data()};
    const AccuracySetup accuracy = prepareAccuracy(solveProblem, params, run);
    CertificateRun out;
    if (std::string(name) == "edgediff") {
        SignedDiffSystem system;
        prepareSignedTerms(problem.A.data(), problem.y.data(), params, system);
        const AdmmControl control = controlFor(run, accuracy, system.aty.data(), problem.p);
        SignedRestrictedSolver solver(problem.y.data(), edges.data(), system.edgeSign.data(),
                                      params, run, accuracy);
        solver.setPair(lambda1, lambda2, control);
        RecordingSolver recording(solver);
        solveOnWorkingSets(workingSetProblem(solveProblem, params, system.aty.data(), lambda1,
                                             lambda1, control),
                           recording, x.data(), out.outcome);
        out.sets = recording.sets;
    } else {
        for (double& w : weights) {
            w = std::fabs(w);  // the pair family reads magnitudes only
        }
        PairSystem system;
        preparePairTerms(problem.A.data(), problem.y.data(), edges.data(), params, system);
        const AdmmControl control = controlFor(run, accuracy, system.aty.data(), problem.p);
        PairRestrictedSolver solver(problem.y.data(), edges.data(), 0.5, params, run, accuracy);
        solver.setPair(lambda1, lambda2, control);
        RecordingSolver recording(solver);
        solveOnWorkingSets(workingSetProblem(solveProblem, params, system.aty.data(), lambda1,
                                             lambda1, control),
                           recording, x.data(), out.outcome);
        out.sets = recording.sets;
    }
    return out;
}

bool contains(const std::vector<std::uint64_t>& set, std::uint64_t j)
{
    return std::binary_search(set.begin(), set.end(), j);
}

// The loop's answer is the full solve's, exactly zero outside its last W.
void expectFullAnswer(const CertificateRun& loop, const std::vector<double>& x,
                      const std::vector<double>& full)
{
    ASSERT_FALSE(loop.sets.empty());
    const std::vector<std::uint64_t>& last = loop.sets.back();
    EXPECT_EQ(loop.outcome.size, last.size());
    EXPECT_EQ(loop.outcome.rounds, loop.sets.size());
    const double bound = 1e-6 * std::max(1.0, largestMagnitude(full.data(), full.size()));
    for (std::uint64_t j = 0; j < x.size(); ++j) {
        EXPECT_NEAR(x[j], full[j], bound) << "feature " << j;
        if (!contains(last, j)) {
            EXPECT_EQ(x[j], 0.0) << "feature " << j << " is outside W";
        }
    }
}

// Edges only from three clear features of the support to others and among
// the three; the lasso without edges as a second problem.
GraphProblem starFromSupport()
{
    GraphProblem problem = baseProblem(18);
    problem.pairs.clear();
    problem.weights.clear();
    const std::uint64_t support[] = {3, 41, 90};  // the clearest three
    for (std::uint64_t k = 0; k < 3; ++k) {
        for (std::uint64_t e = 0; e < 6; ++e) {
            const std::uint64_t other = (support[k] * 7 + e * 23 + 5) % problem.p;
            problem.addEdge(e % 2 ? support[k] : other, e % 2 ? other : support[k],
                            e % 3 == 0 ? -1.0 : 1.0);
        }
        problem.addEdge(support[k], support[(k + 1) % 3], 0.5);
    }
    return problem;
}

GraphProblem noEdges()
{
    GraphProblem problem = baseProblem(19);
    problem.pairs.clear();
    problem.weights.clear();
    return problem;
}

// Started at the full problem's answer, the first restricted solve (on its
// support and the strong rule's candidates) is that answer. Where every
// edge touches a non-zero coefficient, the duals of the edges leaving W are
// fixed by the signs of their W ends, the certificate is exact and finds no
// violator.
TEST(WorkingSetCertificate, PassesAtAnOptimalRestrictedSolution)
{
    const GraphProblem problems[] = {starFromSupport(), noEdges()};
    for (const GraphProblem& problem : problems) {
        const double lambdaMax = problem.lambdaMax();
        const double lambda1 = 0.1 * lambdaMax;
        const double lambda2 = 0.005 * lambdaMax;
        for (const char* name : {"edgediff", "edgemax"}) {
            SCOPED_TRACE(std::string(name) + (problem.weights.empty() ? ", no edges" : ""));
            const PluginRun full = runPlugin(name, problem, {lambda1}, {lambda2}, "off", true);
            for (std::size_t k = 0; k < problem.weights.size(); ++k) {
                ASSERT_TRUE(full.x[problem.pairs[2 * k]] != 0.0 ||
                            full.x[problem.pairs[2 * k + 1]] != 0.0)
                    << "edge " << k << " joins two zeros";
            }
            std::vector<double> x = full.x;
            const CertificateRun loop = runLoop(name, problem, lambda1, lambda2, x);
            EXPECT_EQ(loop.sets.size(), 1u);
            expectFullAnswer(loop, x, full.x);
        }
    }
}

// An edge between two zero coefficients can carry any dual up to its
// weight; the certificate gives it none (or, at a zero W end, its share of
// that end's multiplier), so it may flag a feature the full answer keeps at
// zero. Such flags only grow W: started at the answer, the first W holds
// its support, so whatever is added later is zero in it, and the loop ends
// on it.
TEST(WorkingSetCertificate, ConservativeFlagsOnlyAddZeros)
{
    for (const ExactnessCase& c : kCases) {
        if (c.lambda1Share.size() != 1) {
            continue;
        }
        const GraphProblem problem = c.build();
        const double lambdaMax = problem.lambdaMax();
        const double lambda1 = c.lambda1Share[0] * lambdaMax;
        const double lambda2 = c.lambda2Share * lambdaMax;
        for (const char* name : {"edgediff", "edgemax"}) {
            SCOPED_TRACE(std::string(c.label) + ", " + name);
            const PluginRun full = runPlugin(name, problem, {lambda1}, {lambda2}, "off", true);
            std::vector<double> x = full.x;
            const CertificateRun loop = runLoop(name, problem, lambda1, lambda2, x);
            for (std::uint64_t j = 0; j < problem.p; ++j) {
                if (full.x[j] != 0.0) {
                    EXPECT_TRUE(contains(loop.sets[0], j)) << "feature " << j;
                }
            }
            expectFullAnswer(loop, x, full.x);
        }
    }
}

// Started at zero, W begins with the 16 strongest candidates and misses
// features of the answer: the certificate flags them, and the loop ends on
// the full answer.
TEST(WorkingSetCertificate, FlagsTheFeaturesAStartMisses)
{
    const GraphProblem problem = randomGraph();
    const double lambdaMax = problem.lambdaMax();
    for (const char* name : {"edgediff", "edgemax"}) {
        SCOPED_TRACE(name);
        const double lambda1 = 0.06 * lambdaMax;
        const double lambda2 = 0.01 * lambdaMax;
        const PluginRun full = runPlugin(name, problem, {lambda1}, {lambda2}, "off", true);
        std::vector<double> x(problem.p, 0.0);
        const CertificateRun loop = runLoop(name, problem, lambda1, lambda2, x);
        ASSERT_GE(loop.sets.size(), 2u);
        EXPECT_EQ(loop.sets[0].size(), 16u);
        std::uint64_t missed = 0;
        for (std::uint64_t j = 0; j < problem.p; ++j) {
            missed += full.x[j] != 0.0 && !contains(loop.sets[0], j);
        }
        EXPECT_GT(missed, 0u);
        expectFullAnswer(loop, x, full.x);
    }
}

// A feature with a weak column of its own, needed only through a heavy edge
// to a feature of W: its own gradient is small, so no start or strong rule
// brings it in; only the edge's dual (b times the sign of the W end) in the
// certificate does.
TEST(WorkingSetCertificate, FlagsAFeatureNeededOnlyThroughAnEdge)
{
    const GraphProblem problem = lateNeighbour();
    const double lambdaMax = problem.lambdaMax();
    const double lambda1 = 0.1 * lambdaMax;
    const double lambda2 = 0.02 * lambdaMax;
    const PluginRun full = runPlugin("edgediff", problem, {lambda1}, {lambda2}, "off", true);
    ASSERT_NE(full.x[71], 0.0);
    ASSERT_NE(full.x[70], 0.0);
    std::vector<double> x = full.x;
    x[71] = 0.0;  // the start misses it
    const CertificateRun loop = runLoop("edgediff", problem, lambda1, lambda2, x);
    ASSERT_GE(loop.sets.size(), 2u);
    EXPECT_FALSE(contains(loop.sets[0], 71));
    EXPECT_TRUE(contains(loop.sets[1], 70));
    EXPECT_TRUE(contains(loop.sets[1], 71));
    expectFullAnswer(loop, x, full.x);
}

// Orthonormal directions for the columns, so that every feature's condition
// can be written down: y = sum of beta_k q_k. Features 0..3 are singles with
// beta 10; 70 and 71 share one direction (beta 2.5) and an edge of weight 2;
// eight decoy pairs (100 + 2m, 101 + 2m) share a direction each (beta 4) and
// an edge of weight 10; the other columns are zero. In edgemax at
// lambda1 = lambda2 = 1 a pair with beta and edge weight w enters only
// together, when beta > 1 + w/2 (alone it would need 1 + w): 70 and 71 enter
// at 0.25 each, the decoys stay at 0.
GraphProblem jointPairs()
{
    GraphProblem problem;
    problem.n = 40;
    problem.p = 160;
    const std::uint64_t n = problem.n;
    problem.A.assign(n * problem.p, 0.0);
    problem.truth.assign(problem.p, 0.0);
    problem.y.assign(n, 0.0);
    std::vector<std::vector<double>> q;
    for (std::uint64_t k = 0; k < 13; ++k) {
        std::vector<double> v(n);
        for (std::uint64_t r = 0; r < n; ++r) {
            v[r] = std::sin(0.37 * static_cast<double>((k + 1) * (r + 1)) + 0.1 * k);
        }
        for (const std::vector<double>& u : q) {  // Gram-Schmidt, twice for accuracy
            for (int twice = 0; twice < 2; ++twice) {
                double dot = 0.0;
                for (std::uint64_t r = 0; r < n; ++r) dot += u[r] * v[r];
                for (std::uint64_t r = 0; r < n; ++r) v[r] -= dot * u[r];
            }
        }
        double norm = 0.0;
        for (double value : v) norm += value * value;
        for (double& value : v) value /= std::sqrt(norm);
        q.push_back(v);
    }
    auto place = [&](std::uint64_t feature, std::uint64_t direction) {
        std::copy(q[direction].begin(), q[direction].end(), problem.A.begin() + feature * n);
    };
    auto addToY = [&](std::uint64_t direction, double beta) {
        for (std::uint64_t r = 0; r < n; ++r) problem.y[r] += beta * q[direction][r];
    };
    for (std::uint64_t k = 0; k < 4; ++k) {
        place(k, k);
        addToY(k, 10.0);
    }
    place(70, 4);
    place(71, 4);
    addToY(4, 2.5);
    problem.addEdge(70, 71, 2.0);
    for (std::uint64_t m = 0; m < 8; ++m) {
        place(100 + 2 * m, 5 + m);
        place(101 + 2 * m, 5 + m);
        addToY(5 + m, 4.0);
        problem.addEdge(100 + 2 * m, 101 + 2 * m, 10.0);
    }
    return problem;
}

// An edge with both ends outside W can settle one end's condition, or share
// its weight between both, but never give both ends more than its weight in
// all: started at the singles' answer, the 16 decoys (the stronger
// candidates) fill the strong rule's share of W and 70 and 71 stay outside;
// each needs 1.5 of the edge's 2 against |g| = 2.5 and lambda1 = 1, so at
// most one of them passes and the next W takes the other; in the end both
// are in W, at the full answer.
TEST(WorkingSetCertificate, PairEdgesOutsideGiveNoMoreThanTheirWeight)
{
    const GraphProblem problem = jointPairs();
    const PluginRun full = runPlugin("edgemax", problem, {1.0}, {1.0}, "off", true);
    EXPECT_NEAR(full.x[70], 0.25, 1e-6);
    EXPECT_NEAR(full.x[71], 0.25, 1e-6);
    EXPECT_NEAR(full.x[0], 9.0, 1e-6);
    EXPECT_NEAR(full.x[100], 0.0, 1e-6);
    std::vector<double> x(problem.p, 0.0);
    for (std::uint64_t k = 0; k < 4; ++k) {
        x[k] = 9.0;
    }
    const CertificateRun loop = runLoop("edgemax", problem, 1.0, 1.0, x);
    ASSERT_GE(loop.sets.size(), 2u);
    EXPECT_FALSE(contains(loop.sets[0], 70));
    EXPECT_FALSE(contains(loop.sets[0], 71));
    EXPECT_TRUE(contains(loop.sets[0], 100));
    EXPECT_TRUE(contains(loop.sets[1], 70) || contains(loop.sets[1], 71));
    EXPECT_TRUE(contains(loop.sets.back(), 70));
    EXPECT_TRUE(contains(loop.sets.back(), 71));
    expectFullAnswer(loop, x, full.x);
}


// Columns of size 1e200: A'A overflows, so neither the system of the whole
// problem nor that of any W can be factorised.
GraphProblem overflowingGram()
{
    const RandomProblem random = makeRandomProblem(30, 12, 0, 5);
    GraphProblem problem;
    problem.n = random.n;
    problem.p = random.p;
    problem.A = random.A;
    problem.truth.assign(problem.p, 0.0);
    std::fill(problem.truth.begin(), problem.truth.begin() + 4, 1.0);
    problem.setResponse();
    for (double& value : problem.A) {
        value *= 1e200;
    }
    problem.truth.assign(problem.p, 0.0);
    for (std::uint64_t k = 0; k + 1 < problem.p; ++k) {
        problem.addEdge(k, k + 1, 1.0);
    }
    return problem;
}

// Only the last column overflows; its one non-zero is in row 29, where no
// other column has one and y is 4e-200: its gradient is 4 wherever it is
// outside W. The first pair (lambda1 = 5) leaves it out and is solved; the
// second (lambda1 = 0.5) lets it into W, whose system cannot be factorised.
GraphProblem lateOverflow()
{
    const RandomProblem random = makeRandomProblem(30, 80, 0, 6);
    GraphProblem problem;
    problem.n = random.n;
    problem.p = random.p;
    problem.A = random.A;
    const std::uint64_t last = problem.p - 1;
    for (std::uint64_t c = 0; c < problem.p; ++c) {
        problem.A[29 + c * problem.n] = 0.0;
    }
    std::fill(problem.A.begin() + last * problem.n, problem.A.end(), 0.0);
    problem.A[29 + last * problem.n] = 1e200;
    problem.truth.assign(problem.p, 0.0);
    problem.truth[1] = 2.0;
    problem.truth[5] = -1.0;
    problem.truth[10] = 3.0;
    problem.setResponse();
    problem.y[29] = 4e-200;
    problem.truth.assign(problem.p, 0.0);
    for (std::uint64_t k = 0; k < last; ++k) {
        problem.addEdge(k, k + 1, 0.1);
    }
    return problem;
}

// A system that cannot be factorised ends the call the same way with and
// without working sets: the message once, every pair of the path reported
// as factorizationFailed, and every column of x back at its start, also
// where an earlier pair had been solved.
TEST(WorkingSets, FailedFactorisationEndsTheCallAsWithoutThem)
{
    struct Case {
        const char* label;
        GraphProblem (*build)();
        std::vector<double> lambda1;
        std::vector<double> lambda2;
        bool firstPairSolves;  // on working sets, alone
    };
    const Case cases[] = {
        {"every system overflows", overflowingGram, {0.5, 0.4, 0.3}, {0.5, 0.5, 0.5}, false},
        {"the second pair's W overflows", lateOverflow, {5.0, 0.5}, {0.0, 0.0}, true},
    };
    for (const Case& test : cases) {
        const GraphProblem problem = test.build();
        for (const char* name : kPlugins) {
            if (test.firstPairSolves) {
                SCOPED_TRACE(std::string(test.label) + ", " + name + ", the first pair alone");
                const PluginRun first = runPlugin(name, problem, {test.lambda1[0]},
                                                  {test.lambda2[0]}, "auto", true);
                EXPECT_EQ(first.reports[0].status, SolveStatus::converged);
                EXPECT_GT(largestMagnitude(first.x.data(), first.x.size()), 0.1);
            }
        }
        std::vector<double> x0(problem.p, 0.0);
        x0[1] = 0.5;
        x0[2] = -0.25;
        for (const char* name : kPlugins) {
            for (const char* workingSet : {"off", "auto"}) {
                for (bool warm : {true, false}) {
                    for (bool withStart : {true, false}) {
                        SCOPED_TRACE(std::string(test.label) + ", " + name + ", workingSet " +
                                     workingSet + (warm ? ", warm" : ", cold") +
                                     (withStart ? ", x0" : ", no x0"));
                        clearConsole();
                        // The ADMM's restricted systems ('auto' solves an
                        // edge-free W by coordinate descent, which forms
                        // none: see below).
                        const PluginRun run =
                            runPlugin(name, problem, test.lambda1, test.lambda2, workingSet,
                                      warm, 100, withStart ? x0 : std::vector<double>{}, "admm");
                        EXPECT_EQ(consoleOutput(), "Chol factorization fails\n");
                        for (std::size_t k = 0; k < run.reports.size(); ++k) {
                            EXPECT_EQ(run.reports[k].status, SolveStatus::factorizationFailed)
                                << "pair " << k;
                            EXPECT_EQ(run.reports[k].workingSetSize, 0u) << "pair " << k;
                            for (std::uint64_t j = 0; j < problem.p; ++j) {
                                EXPECT_EQ(run.x[k * problem.p + j], withStart ? x0[j] : 0.0)
                                    << "pair " << k << ", feature " << j;
                            }
                        }
                    }
                }
            }
        }
        if (test.firstPairSolves) {
            // With no edge term the working sets solve by coordinate descent:
            // no system to factorise and no message. The first pair is
            // certified; in the second the overflowing column's coefficient
            // stays at 0 (its optimum, 3.5/1e400, is below the doubles) but
            // its squared norm overflows the certificate, so the pair says
            // it is not converged, with a finite x.
            for (const char* name : kPlugins) {
                SCOPED_TRACE(std::string(test.label) + ", " + name + ", coordinate descent");
                clearConsole();
                const PluginRun run =
                    runPlugin(name, problem, test.lambda1, test.lambda2, "auto", true);
                EXPECT_EQ(consoleOutput(), "");
                for (std::size_t k = 0; k < run.reports.size(); ++k) {
                    EXPECT_EQ(run.reports[k].route, SolverRoute::coordinateDescent) << "pair " << k;
                    EXPECT_EQ(run.reports[k].status,
                              k == 0 ? SolveStatus::converged : SolveStatus::iterationLimit)
                        << "pair " << k;
                    EXPECT_EQ(run.x[k * problem.p + problem.p - 1], 0.0) << "pair " << k;
                    for (std::uint64_t j = 0; j < problem.p; ++j) {
                        EXPECT_TRUE(std::isfinite(run.x[k * problem.p + j])) << "pair " << k;
                    }
                }
            }
        }
    }
}

// Warm paths on fine grids (each λ1 at least 0.75 of the last): a point
// seeds W from the last point's W and the strong rule. The cases: the random
// signed graph into the dense end (the last points are solved on the whole
// problem), the late neighbour, fused groups at a heavier edge weight, a
// ratio path (λ2 falling with λ1).
struct WarmPathCase {
    const char* label;
    GraphProblem (*build)();
    double first;        // λ1 of the first point, a share of λmax
    double last;         // λ1 of the last point
    double lambda2Share; // λ2 as a share of λmax, or of λ1 when `ratio`
    bool ratio;
};

const WarmPathCase kWarmPaths[] = {
    {"random signed graph into the dense end", randomGraph, 0.5, 0.005, 0.01, false},
    {"neighbour entering late", lateNeighbour, 0.5, 0.08, 0.02, false},
    {"fused groups, heavier edges", randomGraph, 0.4, 0.02, 0.2, false},
    {"ratio path, λ2 = 0.5 λ1", randomGraph, 0.5, 0.01, 0.5, true},
};

// λ1 from first to last (shares of lambdaMax) in steps of 0.8, and λ2.
void warmPathGrid(const WarmPathCase& c, double lambdaMax, std::vector<double>& lambda1,
                  std::vector<double>& lambda2)
{
    lambda1.clear();
    lambda2.clear();
    for (double share = c.first; share >= c.last; share *= 0.8) {
        lambda1.push_back(share * lambdaMax);
        lambda2.push_back(c.ratio ? c.lambda2Share * share * lambdaMax : c.lambda2Share * lambdaMax);
    }
}

// Every column of a warm path is a cold solve's answer within the two
// certified gaps: the warm seeds, the W kept between points and the whole
// problem's system kept between its solves change the route to the answer,
// not the answer.
TEST(WarmWorkingSets, WarmColumnsAreColdSolvesWithinTheirGaps)
{
    for (const WarmPathCase& c : kWarmPaths) {
        const GraphProblem problem = c.build();
        std::vector<double> lambda1;
        std::vector<double> lambda2;
        warmPathGrid(c, problem.lambdaMax(), lambda1, lambda2);
        ASSERT_GE(lambda1.size(), 8u);
        for (const char* name : {"edgediff", "edgemax"}) {
            SCOPED_TRACE(std::string(c.label) + ", " + name);
            const PluginRun warm = runPlugin(name, problem, lambda1, lambda2, "auto", true);
            const PluginRun cold = runPlugin(name, problem, lambda1, lambda2, "auto", false);
            for (std::size_t k = 0; k < lambda1.size(); ++k) {
                SCOPED_TRACE(k);
                const SolveReport& w = warm.reports[k];
                const SolveReport& o = cold.reports[k];
                ASSERT_EQ(w.status, SolveStatus::converged);
                ASSERT_EQ(o.status, SolveStatus::converged);
                EXPECT_LE(w.gap, 1e-10);
                // Both are within their gaps of the minimum (plus the last
                // bits of the two objectives' sums).
                EXPECT_LE(std::fabs(w.objective - o.objective),
                          (w.gap + o.gap + 1e-13) * std::fabs(o.objective))
                    << w.objective << " against " << o.objective;
            }
        }
    }
}

// One convex problem per point along a warm path, through the loop with the
// family's restricted solver as the driver calls it: per point the W of each
// round and the answer.
struct LoopPoint {
    std::vector<std::vector<std::uint64_t>> sets;
    std::vector<double> x;
    WorkingSetOutcome outcome;
};

std::vector<LoopPoint> runLoopPath(const char* name, const GraphProblem& problem,
                                   const std::vector<double>& lambda1,
                                   const std::vector<double>& lambda2)
{
    std::vector<double> weights = problem.weights;
    const std::uint64_t m = weights.size();
    std::vector<Edge> edges(m);
    for (std::uint64_t k = 0; k < m; ++k) {
        edges[k] = {static_cast<std::uint64_t>(problem.pairs[2 * k]),
                    static_cast<std::uint64_t>(problem.pairs[2 * k + 1])};
    }
    const bool signedFamily = std::string(name) == "edgediff";
    if (!signedFamily) {
        for (double& w : weights) {
            w = std::fabs(w);
        }
    }
    SolveParams params = defaultParams(problem.n, problem.p, weights);
    params.aMaxIter = 200000;
    SolveRun run;
    run.route = SolverRoute::automatic;
    run.relTol = 1e-10;
    run.adaptiveRho = true;
    run.workingSet = true;
    const SolveProblem solveProblem{denseDesign(problem.A.data(), problem.n, problem.p),
                                    problem.y.data(), edges.data()};
    const AccuracySetup accuracy = prepareAccuracy(solveProblem, params, run);
    SignedDiffSystem signedTerms;
    PairSystem pairTerms;
    const double* aty = nullptr;
    if (signedFamily) {
        prepareSignedTerms(problem.A.data(), problem.y.data(), params, signedTerms);
        aty = signedTerms.aty.data();
    } else {
        preparePairTerms(problem.A.data(), problem.y.data(), edges.data(), params, pairTerms);
        aty = pairTerms.aty.data();
    }
    const AdmmControl control = controlFor(run, accuracy, aty, problem.p);
    SignedRestrictedSolver signedSolver(problem.y.data(), edges.data(),
                                        signedTerms.edgeSign.data(), params, run, accuracy);
    PairRestrictedSolver pairSolver(problem.y.data(), edges.data(), 0.5, params, run, accuracy);
    RestrictedSolverBase& solver = signedFamily ? static_cast<RestrictedSolverBase&>(signedSolver)
                                                : static_cast<RestrictedSolverBase&>(pairSolver);
    std::vector<LoopPoint> points(lambda1.size());
    std::vector<double> x(problem.p, 0.0);
    for (std::size_t k = 0; k < lambda1.size(); ++k) {
        solver.setPair(lambda1[k], lambda2[k], control);
        RecordingSolver recording(solver);
        recording.memory = std::move(solver.memory);
        solveOnWorkingSets(workingSetProblem(solveProblem, params, aty, lambda1[k],
                                             k > 0 ? lambda1[k - 1] : lambda1[k], control),
                           recording, x.data(), points[k].outcome);
        solver.memory = std::move(recording.memory);
        points[k].sets = recording.sets;
        points[k].x = x;
    }
    return points;
}

// Along a warm path through the loop (both families): every feature outside
// a point's final W is exactly 0, and no round solves a W of more than p/2
// features short of the whole problem. In the signed family, which carries
// its W: a point's first W holds the last point's final W (all of it but
// zeros without edges, which the strong rule may drop, and, after the whole
// problem with a sparse answer, its support), and a point that ended on the
// whole problem with more than p/4 non-zeros hands the next point straight
// to the whole problem, in one round. The dense end of the first case
// reaches that.
TEST(WarmWorkingSets, WarmPointsCarryTheirWorkingSet)
{
    for (const WarmPathCase& c : kWarmPaths) {
        const GraphProblem problem = c.build();
        const std::uint64_t p = problem.p;
        std::vector<double> lambda1;
        std::vector<double> lambda2;
        warmPathGrid(c, problem.lambdaMax(), lambda1, lambda2);
        std::vector<char> hasEdge(p, 0);
        for (std::int64_t end : problem.pairs) {
            hasEdge[static_cast<std::uint64_t>(end)] = 1;
        }
        for (const char* name : {"edgediff", "edgemax"}) {
            SCOPED_TRACE(std::string(c.label) + ", " + name);
            const std::vector<LoopPoint> points = runLoopPath(name, problem, lambda1, lambda2);
            std::uint64_t handedOver = 0;
            for (std::size_t k = 0; k < points.size(); ++k) {
                SCOPED_TRACE(k);
                const LoopPoint& point = points[k];
                ASSERT_FALSE(point.sets.empty());
                const std::vector<std::uint64_t>& last = point.sets.back();
                for (const std::vector<std::uint64_t>& set : point.sets) {
                    EXPECT_TRUE(set.size() == p || 2 * set.size() <= p) << set.size();
                }
                for (std::uint64_t j = 0; j < p; ++j) {
                    if (!contains(last, j)) {
                        EXPECT_EQ(point.x[j], 0.0) << "feature " << j << " is outside W";
                    }
                }
                // Only the signed family carries its W.
                if (k == 0 || std::string(name) != "edgediff") {
                    continue;
                }
                const LoopPoint& before = points[k - 1];
                const std::vector<std::uint64_t>& previous = before.sets.back();
                std::uint64_t support = 0;
                for (std::uint64_t j = 0; j < p; ++j) {
                    support += before.x[j] != 0.0 ? 1 : 0;
                    // (The whole problem with a sparse answer leaves only
                    // its support.)
                    const bool carried = previous.size() < p ? hasEdge[j] || before.x[j] != 0.0
                                                             : before.x[j] != 0.0;
                    if (carried && contains(previous, j)) {
                        EXPECT_TRUE(contains(point.sets[0], j)) << "feature " << j;
                    }
                }
                if (previous.size() == p && 4 * support > p) {
                    EXPECT_EQ(point.sets.size(), 1u);
                    EXPECT_EQ(point.sets[0].size(), p);
                    ++handedOver;
                }
            }
            if (std::string(c.label) == "random signed graph into the dense end" &&
                std::string(name) == "edgediff") {
                EXPECT_GT(handedOver, 0u);  // the case reaches it
            }
        }
    }
}

}  // namespace

// What a caller may hand a driver (its A'y, A'A*x at the start, the gap from
// the test's products) and get back (c - A'A*x at the answer), for edgediff
// and edgemax: the same answer as without them, and the gradient written is
// the one computed directly from A.
TEST(WorkingSets, CallerProductsGiveTheSameAnswerAndTheGradientBack)
{
    const GraphProblem problem = randomGraph();
    const std::uint64_t n = problem.n;
    const std::uint64_t p = problem.p;
    for (const std::string name : {"edgediff", "edgemax"}) {
        SCOPED_TRACE(name);
        std::vector<double> weights = problem.weights;
        if (name == "edgemax") {
            for (double& w : weights) {
                w = std::fabs(w);
            }
        }
        std::vector<Edge> edges(weights.size());
        for (std::size_t k = 0; k < edges.size(); ++k) {
            edges[k] = {static_cast<std::uint64_t>(problem.pairs[2 * k]),
                        static_cast<std::uint64_t>(problem.pairs[2 * k + 1])};
        }
        SolveParams params = defaultParams(n, p, weights);
        params.aMaxIter = 200000;
        SolveRun run;
        run.route = SolverRoute::automatic;
        run.relTol = 1e-11;
        run.adaptiveRho = true;
        run.workingSet = true;
        const Design A = denseDesign(problem.A.data(), n, p);
        const double lambda1 = 0.2 * static_cast<double>(n);
        const double lambda2 = 0.1 * static_cast<double>(n);
        const LambdaPath path{&lambda1, &lambda2, 1};
        // The start: the true coefficients scaled down, and A'y, A'A*start.
        std::vector<double> start(p), aty(p), ax(n), startGram(p);
        for (std::uint64_t j = 0; j < p; ++j) {
            start[j] = 0.5 * problem.truth[j];
        }
        designTransposedTimes(A, problem.y.data(), aty.data());
        designTimes(A, start.data(), ax.data());
        designTransposedTimes(A, ax.data(), startGram.data());
        const auto solve = [&](const SolveProblem& given, std::vector<double>& x) {
            x = start;
            // A driver may rewrite the edge weights it is given: fresh ones.
            std::vector<double> callWeights = weights;
            SolveParams callParams = params;
            callParams.wt = callWeights.data();
            std::vector<SolveReport> reports(1);
            SolveRun withReports = run;
            withReports.reports = reports.data();
            if (name == "edgediff") {
                solveSignedDiff(given, path, x.data(), callParams, withReports);
            } else {
                solvePairMax(given, path, x.data(), callParams, withReports);
            }
            return reports[0];
        };
        std::vector<double> plainX, givenX, gradient(p, NAN);
        const SolveReport plain = solve(SolveProblem{A, problem.y.data(), edges.data()}, plainX);
        SolveProblem given{A, problem.y.data(), edges.data()};
        given.aty = aty.data();
        given.startGram = startGram.data();
        given.gapFromTestProducts = true;
        given.lastGradient = gradient.data();
        const SolveReport withGiven = solve(given, givenX);
        EXPECT_EQ(plain.status, SolveStatus::converged);
        EXPECT_EQ(withGiven.status, SolveStatus::converged);
        EXPECT_LE(withGiven.gap, run.relTol);
        double difference = 0.0, norm = 0.0;
        for (std::uint64_t j = 0; j < p; ++j) {
            difference = std::max(difference, std::fabs(givenX[j] - plainX[j]));
            norm = std::max(norm, std::fabs(plainX[j]));
        }
        EXPECT_GT(norm, 0.0);
        EXPECT_LE(difference, 1e-8 * norm);
        // c - A'A*x at the answer, from A directly.
        designTimes(A, givenX.data(), ax.data());
        std::vector<double> gram(p);
        designTransposedTimes(A, ax.data(), gram.data());
        double largest = 0.0;
        for (std::uint64_t j = 0; j < p; ++j) {
            largest = std::max(largest, std::fabs(aty[j]));
        }
        for (std::uint64_t j = 0; j < p; ++j) {
            EXPECT_NEAR(gradient[j], aty[j] - gram[j], 1e-12 * largest) << "feature " << j;
        }
    }
}
