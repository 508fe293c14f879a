// Set-up of the signed-difference solvers: edge signs, weight rewrite, A'y,
// the assembled system matrix and its factor, and factorisation failure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "available_memory.h"
#include "signed_diff_system.h"
#include "system_factor.h"
#include "test_console.h"
#include "test_problems.h"

namespace {

// R'R from the upper triangle of a p-by-p factor.
std::vector<double> productOfFactor(const std::vector<double>& factor, std::uint64_t p)
{
    // The factor is column-major, so entry (k, r) sits at k + r * p.
    std::vector<double> m(p * p, 0.0);
    for (std::uint64_t r = 0; r < p; ++r) {
        for (std::uint64_t c = 0; c < p; ++c) {
            double sum = 0.0;
            // The sum stops at min(r, c) because the entries of a factor below the diagonal hold
            // M, not zeros, and would spoil the product. For the worked factor {2, 2, 1, 2}, entry
            // (1,1) is 1*1 + 2*2 = 5.
            for (std::uint64_t k = 0; k <= std::min(r, c); ++k) {
                sum += factor[k + r * p] * factor[k + c * p];
            }
            m[r + c * p] = sum;
        }
    }
    return m;
}

// The worked 2-by-2 problem: A has rows (1, 1), (1, 0), (0, 1), (0, 1).
const std::vector<double> kWorkedA = {1, 1, 0, 0, 1, 0, 1, 1};
const std::vector<double> kWorkedY = {1, 2, 3, 4};

}  // namespace

TEST(SignedDiffSystem, WorkedExampleGivesSignsAtyAndFactor)
{
    // The set-up rewrites this buffer in place: the -1 becomes +1 and its sign moves to edgeSign.
    std::vector<double> weights = {-1.0};
    std::vector<Edge> edges = {{0, 1}};
    SolveParams params = defaultParams(4, 2, weights);
    params.rho = 1.0;

    SignedDiffSystem system;
    ASSERT_TRUE(buildSignedDiffSystem(kWorkedA.data(), kWorkedY.data(), edges.data(), params,
                                      system));
    EXPECT_EQ(system.edgeSign, (std::vector<std::int64_t>{+1}));
    EXPECT_EQ(weights[0], 1.0);
    // Column 0 picks y_0 + y_1 = 1 + 2 = 3, and column 1 picks y_0 + y_2 + y_3 = 1 + 3 + 4 = 8.
    EXPECT_EQ(system.aty, (std::vector<double>{3.0, 8.0}));
    // Upper triangle R, strictly lower triangle M as assembled.
    EXPECT_EQ(system.factor[0], 2.0);  // R(0,0)
    EXPECT_EQ(system.factor[2], 1.0);  // R(0,1)
    EXPECT_EQ(system.factor[3], 2.0);  // R(1,1)
    EXPECT_EQ(system.factor[1], 2.0);  // M(1,0)
    // M = A'A + rho * (I + D'D). Sign +1 makes the edge's row of D (1, 1), so M = [2 1; 1 3] + I +
    // [1 1; 1 1] = [4 2; 2 5].
    EXPECT_EQ(productOfFactor(system.factor, 2), (std::vector<double>{4, 2, 2, 5}));
    EXPECT_TRUE(consoleOutput().empty());

    releaseSignedDiffSystem(system);
    EXPECT_TRUE(system.factor.empty() && system.aty.empty() && system.edgeSign.empty());
}

// With A = 0 and rho = 1 the matrix is I + D'D, so each case shows the
// graph part alone.
struct GraphCase {
    const char* name;
    std::vector<Edge> edges;
    std::vector<double> weights;
    std::vector<std::int64_t> signs;
    std::vector<double> weightsAfter;
    // An edge adds the square of its row |w| * (x_i + sign * x_j). Weight -2 gives row (2, 2), so
    // the diagonal is 1 + 4 = 5 and the rest 4. A positive self-loop cancels to 0, while a
    // negative one of weight -3 gives 6 * x_1 and 1 + 36 = 37.
    std::vector<double> matrix;  // M, column-major 2-by-2
};

TEST(SignedDiffSystem, SignRuleAndGraphPart)
{
    const std::vector<GraphCase> cases = {
        {"negative weight", {{0, 1}}, {-2}, {+1}, {2}, {5, 4, 4, 5}},
        {"zero weight", {{0, 1}}, {0}, {0}, {0}, {1, 0, 0, 1}},
        {"positive weight", {{0, 1}}, {2}, {-1}, {2}, {5, -4, -4, 5}},
        {"positive self-loop", {{0, 0}}, {3}, {-1}, {3}, {1, 0, 0, 1}},
        {"negative self-loop", {{1, 1}}, {-3}, {+1}, {3}, {1, 0, 0, 37}},
        {"repeated edge", {{0, 1}, {0, 1}}, {1, -1}, {-1, +1}, {1, 1}, {3, 0, 0, 3}},
        {"reversed repeat", {{0, 1}, {1, 0}}, {2, 2}, {-1, -1}, {2, 2}, {9, -8, -8, 9}},
        {"no edges", {}, {}, {}, {}, {1, 0, 0, 1}},
    };
    const std::vector<double> zeroA(2, 0.0);
    const std::vector<double> y = {0.0};
    for (const GraphCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, since the set-up overwrites the weights and the case table is constant.
        std::vector<double> weights = c.weights;
        SolveParams params = defaultParams(1, 2, weights);
        params.rho = 1.0;
        SignedDiffSystem system;
        ASSERT_TRUE(buildSignedDiffSystem(zeroA.data(), y.data(), c.edges.data(), params, system));
        EXPECT_EQ(system.edgeSign, c.signs);
        EXPECT_EQ(weights, c.weightsAfter);
        EXPECT_EQ(system.factor[1], c.matrix[1]) << "strictly lower triangle keeps M";
        const std::vector<double> m = productOfFactor(system.factor, 2);
        for (int e = 0; e < 4; ++e) {
            // The product passes through square roots such as sqrt(5), so it matches only to
            // rounding, whereas the stored M entry above is compared exactly.
            EXPECT_NEAR(m[e], c.matrix[e], 1e-12) << "entry " << e;
        }
    }
}

TEST(SignedDiffSystem, NoEdgesGivesGramPlusRho)
{
    std::vector<double> weights;
    SolveParams params = defaultParams(4, 2, weights);
    params.rho = 2.0;
    SignedDiffSystem system;
    ASSERT_TRUE(buildSignedDiffSystem(kWorkedA.data(), kWorkedY.data(), nullptr, params, system));
    const std::vector<double> m = productOfFactor(system.factor, 2);
    const std::vector<double> expected = {4, 1, 1, 5};  // A'A = [2 1; 1 3]
    for (int e = 0; e < 4; ++e) {
        EXPECT_NEAR(m[e], expected[e], 1e-12);
    }
}

struct FailureCase {
    const char* name;
    double rho;
    std::vector<double> A;
};

TEST(SignedDiffSystem, FailedFactorisationPrintsOnceAndReleases)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With rho = -1 and A = 0 the matrix is -(I + D'D), whose diagonal is -2. A NaN reaches the
    // first pivot directly, and an infinity turns the second pivot into inf - inf, which is NaN.
    const std::vector<FailureCase> cases = {
        {"negative rho with A = 0", -1.0, std::vector<double>(8, 0.0)},
        {"NaN in A", 1.0, {nan, 1, 0, 0, 1, 0, 1, 1}},
        {"infinity in A", 1.0, {1, 1, 0, 0, std::numeric_limits<double>::infinity(), 0, 1, 1}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearConsole();
        std::vector<double> weights = {-1.0};
        std::vector<Edge> edges = {{0, 1}};
        SolveParams params = defaultParams(4, 2, weights);
        params.rho = c.rho;
        SignedDiffSystem system;
        EXPECT_FALSE(buildSignedDiffSystem(c.A.data(), kWorkedY.data(), edges.data(), params,
                                           system));
        // Comparing the whole output also catches a message printed twice, which is why the
        // console is cleared for each case.
        EXPECT_EQ(consoleOutput(), "Chol factorization fails\n");
        EXPECT_TRUE(system.factor.empty() && system.aty.empty() && system.edgeSign.empty());
        EXPECT_EQ(weights[0], 1.0) << "negative weights are made positive before the failure";
    }
    // Leaves nothing behind for tests that expect an empty console without clearing it first, such
    // as the worked example.
    clearConsole();
}

// p = 5e6 with no rows: the 200 TB system matrix is refused before it is
// allocated, with a message naming it; nothing is printed.
TEST(SignedDiffSystem, SystemMatrixBeyondMemoryIsRefused)
{
    std::uint64_t available = 0;
    if (!queryAvailableMemory(available)) {
        GTEST_SKIP() << "this system does not report its available memory";
    }
    clearConsole();
    std::vector<double> weights;
    // The matrix would take 5e6 * 5e6 entries of 8 bytes, which is 2e14 bytes.
    SolveParams params = defaultParams(0, 5000000, weights);
    // With n = 0 there are no entries to read, so this only supplies a valid address for A and y.
    const double unused = 0.0;
    SignedDiffSystem system;
    std::string message;
    try {
        buildSignedDiffSystem(&unused, &unused, nullptr, params, system);
    } catch (const WorkingStorageShortage& shortage) {
        message = shortage.what();
    }
    // rfind from position 0 is a prefix test, leaving the text after the semicolon free. If
    // nothing is thrown, message stays empty and the test fails.
    EXPECT_EQ(message.rfind("not enough memory for the 5000000-by-5000000 system matrix (200 TB; ", 0),
              0u)
        << message;
    EXPECT_TRUE(system.factor.empty());
    EXPECT_TRUE(consoleOutput().empty());
}

TEST(SystemFactor, EmptyMatrixFactorises)
{
    clearConsole();
    // Order 0 has no pivot to fail, so a null matrix counts as a success.
    EXPECT_TRUE(factorizeSystemMatrix(nullptr, 0));
    EXPECT_TRUE(consoleOutput().empty());
}
