// The seven plug-ins' drivers by the low-rank route against the dense route:
// the same solutions to rounding, the same number of DC passes, and the same
// failure behaviour.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "low_rank_solve.h"
#include "objective_settled.h"
#include "solve_pair_mag.h"
#include "solve_pair_max.h"
#include "solve_signed_diff.h"
#include "solve_signed_diff_capped.h"
#include "test_console.h"
#include "test_problems.h"
#include "wide_problems.h"

namespace {

enum class Variant {
    edgediff,
    edgediffCapcoef,
    edgediffCapedge,
    edgediffCapboth,
    edgemax,
    edgemag,
    edgemagCapboth
};

struct VariantInfo {
    Variant variant;
    const char* name;
    bool signedFamily;
    bool differenceOfConvex;
};

const VariantInfo kVariants[] = {
    {Variant::edgediff, "edgediff", true, false},
    {Variant::edgediffCapcoef, "edgediff_capcoef", true, true},
    {Variant::edgediffCapedge, "edgediff_capedge", true, true},
    {Variant::edgediffCapboth, "edgediff_capboth", true, true},
    {Variant::edgemax, "edgemax", false, false},
    {Variant::edgemag, "edgemag", false, true},
    {Variant::edgemagCapboth, "edgemag_capboth", false, true},
};

struct Outcome {
    std::vector<double> x;
    SolveReport report;
};

// One call of the variant's driver with the path form, as its gateway makes
// it: its own weight copy (absolute values for the pair-split plug-ins), x
// starting at zero, tau 0.15.
Outcome runVariant(const VariantInfo& info, const WideProblem& problem, SolverRoute route,
                   double lambda1, double lambda2, double rho = 5.0)
{
    std::vector<double> weights = problem.weights;
    if (!info.signedFamily) {
        for (double& w : weights) {
            w = std::fabs(w);
        }
    }
    SolveParams params = defaultParams(problem.n, problem.p, weights);
    params.tau = 0.15;
    params.rho = rho;
    const SolveProblem data{denseDesign(problem.A.data(), problem.n, problem.p), problem.y.data(),
                            problem.edges.data()};
    const LambdaPath path{&lambda1, &lambda2, 1};
    Outcome outcome;
    outcome.x.assign(problem.p, 0.0);
    SolveRun run;
    run.route = route;
    run.reports = &outcome.report;
    double* x = outcome.x.data();
    switch (info.variant) {
    case Variant::edgediff:
        solveSignedDiff(data, path, x, params, run);
        break;
    case Variant::edgediffCapcoef:
        solveSignedDiffCapped(data, path, x, params, run, CappedTerms::coefficient);
        break;
    case Variant::edgediffCapedge:
        solveSignedDiffCapped(data, path, x, params, run, CappedTerms::edge);
        break;
    case Variant::edgediffCapboth:
        solveSignedDiffCapped(data, path, x, params, run, CappedTerms::both);
        break;
    case Variant::edgemax:
        solvePairMax(data, path, x, params, run);
        break;
    case Variant::edgemag:
        solvePairMag(data, path, x, params, run, MagnitudePenalty::plain);
        break;
    case Variant::edgemagCapboth:
        solvePairMag(data, path, x, params, run, MagnitudePenalty::capped);
        break;
    }
    return outcome;
}

// How close the DC stop test came to the other answer on any pass: the
// smallest |log(|f - fPrev| / (tol*scale))| over the passes that were
// tested. Near 0 means a near-tie that rounding could turn either way.
double stopMargin(const VariantInfo& info, const SolveReport& report, double tol)
{
    double margin = std::numeric_limits<double>::infinity();
    const std::vector<double>& f = report.objectiveTrace;
    // The signed DC loop tests its first pass against -1e20, which never
    // settles; the magnitude loop does not test the first pass at all.
    for (std::size_t k = 1; k < f.size(); ++k) {
        const double scale = f[k - 1] < 1 ? 1.0 : f[k - 1];
        const double ratio = std::fabs(f[k] - f[k - 1]) / (scale * tol);
        margin = std::min(margin, std::fabs(std::log(ratio)));
    }
    (void)info;
    return margin;
}

struct DriverCase {
    std::uint64_t n;
    std::uint64_t p;
    GraphShape shape;
    unsigned seed;
    double lambda1;
    double lambda2;
};

// p from 1 to 3n; every graph has self-loops, repeated and zero-weight edges
// and negative weights (the pair-split plug-ins see their absolute values).
const std::vector<DriverCase> kDriverCases = {
    {30, 1, {0, 2, 1, 1, 0.5}, 31, 0.2, 0.1},      {30, 12, {24, 2, 3, 2, 0.3}, 32, 0.3, 0.15},
    {30, 30, {60, 2, 3, 2, 0.3}, 33, 0.3, 0.15},   {30, 31, {62, 2, 3, 2, 0.3}, 34, 0.3, 0.15},
    {30, 60, {120, 3, 4, 3, 0.3}, 35, 0.4, 0.2},   {30, 90, {180, 3, 4, 3, 0.4}, 36, 0.4, 0.2},
    {40, 120, {240, 4, 5, 3, 0.3}, 37, 0.5, 0.25},
};

}  // namespace

TEST(LowRankDrivers, AgreeWithTheDenseRouteForAllSevenPlugIns)
{
    clearConsole();
    for (const DriverCase& c : kDriverCases) {
        const WideProblem problem = makeWideProblem(c.n, c.p, c.shape, c.seed);
        for (const VariantInfo& info : kVariants) {
            const Outcome dense =
                runVariant(info, problem, SolverRoute::dense, c.lambda1, c.lambda2);
            ASSERT_EQ(dense.report.route, SolverRoute::dense);
            ASSERT_NE(dense.report.status, SolveStatus::factorizationFailed);
            // The signed family by both of its graph solves.
            std::vector<GraphSolveChoice> choices = {GraphSolveChoice::byCost};
            if (info.signedFamily) {
                choices = {GraphSolveChoice::sparseFactor, GraphSolveChoice::conjugateGradient};
            }
            for (const GraphSolveChoice choice : choices) {
                SCOPED_TRACE(testing::Message()
                             << info.name << " n=" << c.n << " p=" << c.p << " graph solve "
                             << static_cast<int>(choice));
                setGraphSolveChoice(choice);
                const Outcome lowRank =
                    runVariant(info, problem, SolverRoute::lowRank, c.lambda1, c.lambda2);
                setGraphSolveChoice(GraphSolveChoice::byCost);
                EXPECT_EQ(lowRank.report.route, SolverRoute::lowRank);
                EXPECT_EQ(lowRank.report.status, dense.report.status);
                EXPECT_LT(relativeDifference(lowRank.x, dense.x), 1e-10);
                EXPECT_LT(std::fabs(lowRank.report.objective - dense.report.objective),
                          1e-10 * std::fabs(dense.report.objective));
                if (info.differenceOfConvex) {
                    // Only a stop that is not a near-tie must repeat.
                    ASSERT_GT(stopMargin(info, dense.report, 0.001), 1e-6)
                        << "near-tie stop: choose another seed";
                    EXPECT_EQ(lowRank.report.passes, dense.report.passes);
                }
            }
        }
    }
    EXPECT_TRUE(consoleOutput().empty()) << consoleOutput();
}

TEST(LowRankDrivers, SolutionsAreNotTrivial)
{
    // The comparison above means something only if the solutions are neither
    // zero nor the same for every plug-in.
    const DriverCase& c = kDriverCases[5];
    const WideProblem problem = makeWideProblem(c.n, c.p, c.shape, c.seed);
    std::vector<std::vector<double>> solutions;
    for (const VariantInfo& info : kVariants) {
        SCOPED_TRACE(info.name);
        const Outcome lowRank = runVariant(info, problem, SolverRoute::lowRank, c.lambda1,
                                           c.lambda2);
        std::size_t nonZero = 0;
        for (const double v : lowRank.x) {
            nonZero += (v != 0.0);
        }
        EXPECT_GT(nonZero, 3u);
        for (const std::vector<double>& other : solutions) {
            EXPECT_GT(relativeDifference(lowRank.x, other), 1e-6);
        }
        solutions.push_back(lowRank.x);
        if (info.differenceOfConvex) {
            EXPECT_GE(lowRank.report.passes, 2u);
        }
    }
}

TEST(LowRankDrivers, FailedFactorisationKeepsTheStartAndReportsTheRoute)
{
    const WideProblem problem = makeWideProblem(8, 24, {48, 1, 1, 1, 0.3}, 41);
    for (const VariantInfo& info : kVariants) {
        SCOPED_TRACE(info.name);
        clearConsole();
        const Outcome outcome =
            runVariant(info, problem, SolverRoute::lowRank, 1.0, 1.0, /*rho=*/-2.0);
        EXPECT_EQ(outcome.report.status, SolveStatus::factorizationFailed);
        EXPECT_EQ(outcome.report.route, SolverRoute::lowRank);
        EXPECT_EQ(outcome.x, std::vector<double>(problem.p, 0.0));
        EXPECT_EQ(consoleOutput(), "Chol factorization fails\n");
    }
    clearConsole();
}
