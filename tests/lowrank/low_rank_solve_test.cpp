// The low-rank "solve with M" against the dense factor of the same M, the
// graph matrix it starts from, its two ways of solving with that matrix, and
// the route the automatic choice takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "graph_cg.h"
#include "graph_cholesky.h"
#include "graph_matrix.h"
#include "low_rank_solve.h"
#include "pair_system.h"
#include "signed_diff_system.h"
#include "test_console.h"
#include "test_problems.h"
#include "wide_problems.h"

namespace {

// Restores the process-wide graph-solve choice when a test ends.
struct GraphChoiceScope {
    explicit GraphChoiceScope(GraphSolveChoice choice) { setGraphSolveChoice(choice); }
    // Goes back to byCost, not to the value found on entry, so once an inner scope ends the choice
    // is byCost even while an outer scope is alive. It also runs when a failed ASSERT returns from
    // the test early.
    ~GraphChoiceScope() { setGraphSolveChoice(GraphSolveChoice::byCost); }
};

// Compares bytes instead of values: 0.0 and -0.0 differ here, and a NaN equals another NaN of the
// same bit pattern. The size test comes first, so memcmp never reads beyond the shorter vector.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<double> randomVector(std::uint64_t count, unsigned seed)
{
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> v(count);
    for (double& value : v) {
        value = normal(engine);
    }
    return v;
}

// The signs the signed-difference set-up gives the caller's weights.
std::vector<std::int64_t> signsOf(const std::vector<double>& weights)
{
    std::vector<std::int64_t> signs;
    for (const double w : weights) {
        // The sign belongs to the row w*(e_i + s*e_j): a weight of 2 gives s = -1 and the
        // difference x_i - x_j, a weight of -2 gives s = +1 and the sum x_i + x_j. A zero weight
        // keeps sign 0, and its magnitude of 0 blanks the row anyway.
        signs.push_back(w < 0 ? +1 : (w > 0 ? -1 : 0));
    }
    return signs;
}

std::vector<double> magnitudesOf(const std::vector<double>& weights)
{
    std::vector<double> magnitudes;
    for (const double w : weights) {
        magnitudes.push_back(std::fabs(w));
    }
    return magnitudes;
}

// rho*(I + D'D) as a dense p-by-p array, D's row k being w_k*(e_i + s_k*e_j)':
// written from the definition, independently of the set-ups.
std::vector<double> denseGraphMatrix(std::uint64_t p, const std::vector<Edge>& edges,
                                     const std::vector<double>& w,
                                     const std::vector<std::int64_t>& s, double rho)
{
    std::vector<double> matrix(p * p, 0.0);
    for (std::uint64_t i = 0; i < p; ++i) {
        matrix[i + i * p] = rho;
    }
    for (std::size_t k = 0; k < edges.size(); ++k) {
        std::vector<double> row(p, 0.0);
        // Added, not assigned, because i and j are the same for a self-loop. With weight -0.5 on
        // {2, 2}, w = 0.5 and s = +1, so the entry becomes 0.5 + 0.5 = 1; with a positive weight s
        // = -1, the two parts cancel and the self-loop adds nothing.
        row[edges[k].i] += w[k];
        row[edges[k].j] += static_cast<double>(s[k]) * w[k];
        for (std::uint64_t a = 0; a < p; ++a) {
            for (std::uint64_t b = 0; b < p; ++b) {
                matrix[a + b * p] += rho * row[a] * row[b];
            }
        }
    }
    return matrix;
}

// Unpacks the compressed rows into the column-major layout of denseGraphMatrix for an
// entry-by-entry comparison. Positions that are not stored read as 0, so a stored zero and a
// missing entry look alike.
std::vector<double> expand(const GraphMatrix& matrix)
{
    const std::uint64_t p = matrix.order;
    std::vector<double> dense(p * p, 0.0);
    for (std::uint64_t i = 0; i < p; ++i) {
        for (std::int64_t m = matrix.rowStart[i]; m < matrix.rowStart[i + 1]; ++m) {
            dense[i + static_cast<std::uint64_t>(matrix.column[m]) * p] = matrix.value[m];
        }
    }
    return dense;
}

}  // namespace

TEST(GraphMatrix, AssemblyIsTheDefinitionWithSelfLoopsRepeatsZerosAndSigns)
{
    // Every value is exact in binary, so the two orders of summation agree.
    const std::vector<Edge> edges = {{0, 1}, {1, 2}, {2, 2}, {0, 1}, {3, 0}, {1, 1}, {2, 1}};
    // Edges {1, 2} and {2, 1} join the same two coefficients with opposite signs, so their
    // products partly cancel: entry (1, 2) is 2 * (2*2 - 0.25*0.25) = 7.875. Edge {3, 0} has
    // weight 0, which leaves only rho in row 3.
    const std::vector<double> weights = {1.0, -2.0, -0.5, 0.5, 0.0, 1.0, 0.25};
    const std::vector<std::int64_t> signs = signsOf(weights);
    const std::vector<double> w = magnitudesOf(weights);
    const double rho = 2.0;
    GraphMatrix matrix;
    assembleGraphMatrix(4, edges.data(), edges.size(), w.data(), signs.data(), rho, matrix);

    EXPECT_EQ(expand(matrix), denseGraphMatrix(4, edges, w, signs, rho));
    for (std::uint64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(matrix.diagonal[i], expand(matrix)[i + i * 4]);
        // Strictly rising columns rule out unsorted rows and also a column stored twice, which
        // expand would hide by keeping the last value.
        for (std::int64_t m = matrix.rowStart[i] + 1; m < matrix.rowStart[i + 1]; ++m) {
            EXPECT_LT(matrix.column[m - 1], matrix.column[m]) << "row " << i;
        }
    }
    EXPECT_TRUE(graphMatrixUsable(matrix));

    GraphMatrix negative;
    assembleGraphMatrix(4, edges.data(), edges.size(), w.data(), signs.data(), -1.0, negative);
    EXPECT_FALSE(graphMatrixUsable(negative));
    std::vector<double> withNaN = w;
    withNaN[1] = std::numeric_limits<double>::quiet_NaN();
    GraphMatrix notFinite;
    assembleGraphMatrix(4, edges.data(), edges.size(), withNaN.data(), signs.data(), rho,
                        notFinite);
    EXPECT_FALSE(graphMatrixUsable(notFinite));
}

TEST(GraphMatrix, BothSolvesAgreeAndBlocksEqualSingleColumns)
{
    GraphShape shape;
    shape.randomEdges = 240;
    shape.selfLoops = 5;
    shape.repeats = 10;
    shape.zeroWeights = 4;
    const WideProblem problem = makeWideProblem(1, 120, shape, 7);
    const std::vector<std::int64_t> signs = signsOf(problem.weights);
    const std::vector<double> w = magnitudesOf(problem.weights);
    GraphMatrix matrix;
    assembleGraphMatrix(problem.p, problem.edges.data(), problem.edges.size(), w.data(),
                        signs.data(), 5.0, matrix);
    const std::uint64_t p = problem.p;
    const std::uint64_t width = 3;
    // A block is stored row by row: column c of row i sits at i * width + c, so entry (4, 1) of
    // this block of 3 is at 13.
    const std::vector<double> B = randomVector(p * width, 11);

    SparseFactor factor;
    GraphAnalysisHandle analysis = analyseGraphMatrix(matrix);
    ASSERT_TRUE(analysis);
    // A Cholesky factor has at least its p diagonal entries. The count is read here because the
    // next step hands the analysis over with std::move.
    EXPECT_GE(analysedFactorEntries(*analysis), static_cast<double>(p));
    ASSERT_TRUE(factoriseGraphMatrix(matrix, std::move(analysis), factor));
    std::vector<double> byFactor = B;
    std::vector<double> work(p * width);
    solveSparseFactor(factor, byFactor.data(), width, work.data());

    std::vector<double> inverseDiagonal(p);
    for (std::uint64_t i = 0; i < p; ++i) {
        inverseDiagonal[i] = 1.0 / matrix.diagonal[i];
    }
    CgWorkspace cg;
    prepareCgWorkspace(cg, p, width);
    std::vector<double> byCg(p * width, 0.0);
    const std::uint64_t steps = solveByCg(matrix, inverseDiagonal.data(), B.data(), byCg.data(), cg);
    // B is not zero and the iterate starts at zero, so at least one step is needed; a count below
    // kCgMaxSteps shows that CG stopped before its limit.
    EXPECT_GT(steps, 0u);
    EXPECT_LT(steps, kCgMaxSteps);

    // Both solve S X = B to rounding level.
    std::vector<double> product(p * width);
    // Multiplying back checks each answer against B itself, so an error shared by the two solvers
    // could not pass as agreement.
    for (const std::vector<double>* X : {&byFactor, &byCg}) {
        multiplyGraphMatrix(matrix, X->data(), product.data(), width);
        EXPECT_LT(relativeDifference(product, B), 1e-13);
    }
    EXPECT_LT(relativeDifference(byCg, byFactor), 1e-13);

    // Each column of a block is that column solved alone: exactly for the
    // factor (the same operations in the same order), to rounding for CG
    // (whose single-column loops sum in another order).
    for (std::uint64_t c = 0; c < width; ++c) {
        std::vector<double> column(p), fromBlockFactor(p), fromBlockCg(p);
        for (std::uint64_t i = 0; i < p; ++i) {
            column[i] = B[i * width + c];
            fromBlockFactor[i] = byFactor[i * width + c];
            fromBlockCg[i] = byCg[i * width + c];
        }
        std::vector<double> single = column;
        solveSparseFactor(factor, single.data(), 1, work.data());
        EXPECT_TRUE(sameBits(single, fromBlockFactor)) << "column " << c;
        CgWorkspace one;
        prepareCgWorkspace(one, p, 1);
        std::vector<double> singleCg(p, 0.0);
        solveByCg(matrix, inverseDiagonal.data(), column.data(), singleCg.data(), one);
        EXPECT_LT(relativeDifference(singleCg, fromBlockCg), 1e-13) << "column " << c;
    }
}

namespace {

enum class Family { signedFactor, signedCg, pair };

const char* familyName(Family family)
{
    switch (family) {
    case Family::signedFactor:
        return "signed/factor";
    case Family::signedCg:
        return "signed/cg";
    case Family::pair:
        return "pair";
    }
    return "?";
}

// One set-up by `route` and its solve applied to b.
struct Built {
    bool ok = false;
    SolverRoute route = SolverRoute::automatic;
    // The solution only when ok is true; after a failed set-up it is still the right-hand side b.
    std::vector<double> x;
};

// Builds a fresh system of the family, solves once in place over a copy of b, and releases the
// system on success and failure alike. The route is copied out before the release, so callers can
// check it even when ok is false.
Built solveOnce(Family family, const WideProblem& problem, SolverRoute route,
                const std::vector<double>& b, double rho = 5.0)
{
    // Declared before either build so that the forced method holds for both the set-up and the
    // solve. The pair family also runs under sparseFactor, though only the signed branch checks
    // the method.
    GraphChoiceScope scope(family == Family::signedCg ? GraphSolveChoice::conjugateGradient
                                                      : GraphSolveChoice::sparseFactor);
    Built built;
    built.x = b;
    if (family == Family::pair) {
        std::vector<double> weights = magnitudesOf(problem.weights);
        SolveParams params = defaultParams(problem.n, problem.p, weights);
        params.rho = rho;
        PairSystem system;
        built.ok = buildPairSystem(problem.A.data(), problem.y.data(), problem.edges.data(), 0.5,
                                   params, system, route);
        built.route = system.route;
        if (built.ok) {
            system.solve->solveInPlace(built.x.data());
        }
        releasePairSystem(system);
    } else {
        // Unlike in the pair branch the signs are kept, as the signed set-up derives s from them.
        std::vector<double> weights = problem.weights;
        SolveParams params = defaultParams(problem.n, problem.p, weights);
        params.rho = rho;
        SignedDiffSystem system;
        built.ok = buildSignedDiffSystem(problem.A.data(), problem.y.data(), problem.edges.data(),
                                         params, system, route);
        built.route = system.route;
        if (built.ok) {
            SignedLowRankDescription description;
            // Expected to succeed exactly on the low-rank route. Checking the method below matters
            // because a set-up that ignored the choice would still give the right solution, and
            // signed/cg would silently repeat signed/factor.
            const bool lowRank = describeSignedLowRank(*system.solve, description);
            EXPECT_EQ(lowRank, system.route == SolverRoute::lowRank);
            if (lowRank) {
                EXPECT_EQ(description.method, family == Family::signedCg
                                      ? GraphSolveMethod::conjugateGradient
                                      : GraphSolveMethod::sparseFactor);
            }
            system.solve->solveInPlace(built.x.data());
        }
        releaseSignedDiffSystem(system);
    }
    return built;
}

struct SolveCase {
    std::uint64_t n;
    std::uint64_t p;
    // In the order of GraphShape's fields: {120, 4, 6, 3, 0.5} asks for 120 random edges, 4
    // self-loops and 6 copies, 130 in all, of which 3 get weight 0. With all counts at zero there
    // are no edges, and the graph matrix is rho*I.
    GraphShape shape;
    unsigned seed;
};

// p from 1 to 3n, every graph with self-loops, repeated and zero-weight edges
// and negative weights.
const std::vector<SolveCase> kSolveCases = {
    {20, 1, {0, 2, 1, 1, 0.5}, 1},    {20, 7, {14, 2, 3, 2, 0.3}, 2},
    {20, 19, {40, 3, 4, 2, 0.3}, 3},  {20, 20, {40, 3, 4, 2, 0.3}, 4},
    {20, 21, {42, 3, 4, 2, 0.3}, 5},  {20, 40, {80, 4, 6, 3, 0.3}, 6},
    {20, 60, {120, 4, 6, 3, 0.5}, 7}, {25, 75, {300, 6, 8, 5, 0.3}, 8},
    {1, 3, {4, 1, 1, 1, 0.3}, 9},     {6, 18, {0, 0, 0, 0, 0.3}, 10},
};

}  // namespace

TEST(LowRankSolve, EqualsTheDenseSolveOnRandomProblems)
{
    clearConsole();
    for (const SolveCase& c : kSolveCases) {
        const WideProblem problem = makeWideProblem(c.n, c.p, c.shape, c.seed);
        for (Family family : {Family::signedFactor, Family::signedCg, Family::pair}) {
            for (unsigned trial = 0; trial < 3; ++trial) {
                SCOPED_TRACE(testing::Message() << familyName(family) << " n=" << c.n
                                                << " p=" << c.p << " trial " << trial);
                // Seeds do not collide between cases, as trial stays below 100: case seed 7 uses
                // 700, 701 and 702.
                const std::vector<double> b = randomVector(c.p, 100 * c.seed + trial);
                const Built dense = solveOnce(family, problem, SolverRoute::dense, b);
                const Built lowRank = solveOnce(family, problem, SolverRoute::lowRank, b);
                // Needed before the comparison: if both set-ups failed, both x would still be b
                // and their difference of 0 would pass.
                ASSERT_TRUE(dense.ok);
                ASSERT_TRUE(lowRank.ok);
                EXPECT_EQ(dense.route, SolverRoute::dense);
                EXPECT_EQ(lowRank.route, SolverRoute::lowRank);
                EXPECT_LT(relativeDifference(lowRank.x, dense.x), 1e-12);
            }
        }
    }
    EXPECT_TRUE(consoleOutput().empty()) << consoleOutput();
}

TEST(LowRankSolve, RepeatedSolvesGiveTheSameBits)
{
    // CG starts from the previous solution, yet solving b again gives what
    // the first solve of b gave up to rounding, and the sparse factor exactly.
    const WideProblem problem = makeWideProblem(10, 40, {80, 2, 3, 2, 0.3}, 21);
    const std::vector<double> b = randomVector(40, 5);
    for (Family family : {Family::signedFactor, Family::signedCg, Family::pair}) {
        SCOPED_TRACE(familyName(family));
        GraphChoiceScope scope(family == Family::signedCg ? GraphSolveChoice::conjugateGradient
                                                          : GraphSolveChoice::sparseFactor);
        std::vector<double> weights = problem.weights;
        if (family == Family::pair) {
            weights = magnitudesOf(weights);
        }
        SolveParams params = defaultParams(problem.n, problem.p, weights);
        SignedDiffSystem signedSystem;
        PairSystem pairSystem;
        const SystemSolve* solve = nullptr;
        if (family == Family::pair) {
            ASSERT_TRUE(buildPairSystem(problem.A.data(), problem.y.data(), problem.edges.data(),
                                        1.0, params, pairSystem, SolverRoute::lowRank));
            solve = pairSystem.solve.get();
        } else {
            ASSERT_TRUE(buildSignedDiffSystem(problem.A.data(), problem.y.data(),
                                              problem.edges.data(), params, signedSystem,
                                              SolverRoute::lowRank));
            solve = signedSystem.solve.get();
        }
        std::vector<double> first = b, other = randomVector(40, 6), again = b;
        solve->solveInPlace(first.data());
        // The solve in between moves any state kept from the last one away from b's answer.
        // Without it CG would start from the very solution it is asked for, and agreement would
        // prove little.
        solve->solveInPlace(other.data());
        solve->solveInPlace(again.data());
        if (family == Family::signedCg) {
            EXPECT_LT(relativeDifference(again, first), 1e-13);
        } else {
            EXPECT_TRUE(sameBits(again, first));
        }
    }
}

TEST(LowRankSolve, AutomaticRouteByShape)
{
    struct Case {
        std::uint64_t n, p;
        SolverRoute expected;
    };
    // p <= n stays dense; clearly wide problems go low rank.
    const Case cases[] = {{30, 1, SolverRoute::dense},
                          {30, 29, SolverRoute::dense},
                          {30, 30, SolverRoute::dense},
                          {10, 2000, SolverRoute::lowRank}};
    for (const Case& c : cases) {
        // The edge count grows with p: 4002 edges for p = 2000. With p = 1 makeWideProblem adds no
        // random edges, so only one self-loop and its copy remain.
        const WideProblem problem = makeWideProblem(c.n, c.p, {2 * c.p, 1, 1, 1, 0.3}, 3);
        const std::vector<double> b = randomVector(c.p, 9);
        for (Family family : {Family::signedFactor, Family::pair}) {
            SCOPED_TRACE(testing::Message() << familyName(family) << " n=" << c.n << " p=" << c.p);
            GraphChoiceScope scope(GraphSolveChoice::byCost);
            const Built automatic = solveOnce(family, problem, SolverRoute::automatic, b);
            ASSERT_TRUE(automatic.ok);
            EXPECT_EQ(automatic.route, c.expected);
        }
    }
}

TEST(LowRankSolve, FailuresPrintTheMessageOnce)
{
    const WideProblem good = makeWideProblem(5, 15, {30, 1, 1, 1, 0.3}, 4);
    WideProblem nanA = good;
    // Column-major with n = 5, so entry 7 is row 2 of column 1. The graph matrix is formed without
    // A and stays finite, so the set-up has to notice this one at a step that does use A.
    nanA.A[7] = std::numeric_limits<double>::quiet_NaN();
    WideProblem infWeight = good;
    infWeight.weights[2] = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        const WideProblem* problem;
        double rho;
    };
    // rho scales the whole graph matrix: at 0 it is the zero matrix, at -1 it is negative
    // definite, and neither has a Cholesky factor.
    const Case cases[] = {{"negative rho", &good, -1.0},
                          {"zero rho", &good, 0.0},
                          {"NaN in A", &nanA, 5.0},
                          {"infinite weight", &infWeight, 5.0}};
    const std::vector<double> b = randomVector(15, 1);
    for (const Case& c : cases) {
        for (Family family : {Family::signedFactor, Family::signedCg, Family::pair}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << familyName(family));
            // Cleared for each family so that the comparison below sees the output of one call; a
            // message printed twice would not match.
            clearConsole();
            const Built built = solveOnce(family, *c.problem, SolverRoute::lowRank, b, c.rho);
            EXPECT_FALSE(built.ok);
            // The route is reported on failure too, and it is still lowRank: a set-up that fell
            // back to dense would fail here.
            EXPECT_EQ(built.route, SolverRoute::lowRank);
            EXPECT_EQ(consoleOutput(), "Chol factorization fails\n");
        }
    }
    clearConsole();
}
