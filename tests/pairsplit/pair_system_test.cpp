// Weighted degree, the transposed pair operator, and the pair system's set-up
// and factorisation, including the failure path of all three drivers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "available_memory.h"
#include "edge_adjoint.h"
#include "pair_system.h"
#include "solve_pair_mag.h"
#include "solve_pair_max.h"
#include "test_console.h"
#include "test_problems.h"
#include "weighted_degree.h"

namespace {

const std::string kFailureMessage = "Chol factorization fails\n";

TEST(PairSplitDegree, AddsSquaredWeightPerEndpointListing)
{
    // A repeated edge counts once per listing, a self-loop twice on its one
    // coefficient, and the result is added to what d already holds.
    const std::vector<Edge> edges = {{0, 1}, {0, 1}, {2, 2}, {1, 3}, {3, 0}};
    const std::vector<double> w = {2.0, 2.0, 3.0, 0.5, 0.0};
    std::vector<double> d = {1.0, 0.0, 0.0, -0.25};
    addWeightedDegree(edges.data(), d.data(), edges.size(), w.data());
    EXPECT_EQ(d, (std::vector<double>{9.0, 8.25, 18.0, 0.0}));

    std::vector<double> untouched = {1.0, 2.0};
    addWeightedDegree(nullptr, untouched.data(), 0, nullptr);
    EXPECT_EQ(untouched, (std::vector<double>{1.0, 2.0}));
}

struct AdjointCase {
    const char* name;
    std::vector<Edge> edges;
    std::vector<double> w;
    std::vector<double> q;
    double scale;
    std::vector<double> out;       // on entry
    std::vector<double> expected;  // on return
};

TEST(PairSplitAdjoint, HandComputedCases)
{
    const double half_ulp = std::ldexp(1.0, -53);  // half an ulp of 1
    const std::vector<AdjointCase> cases = {
        // Edge (0,1), w 2: out0 += ((3+1)*0.5)*2, out1 += ((3-1)*0.5)*2.
        // Edge (1,2), w 0.5: out1 += ((4-2)*0.5)*0.5, out2 += ((4+2)*0.5)*0.5.
        {"twoEdges", {{0, 1}, {1, 2}}, {2.0, 0.5}, {1.0, 3.0, -2.0, 4.0}, 0.5,
         {10.0, 20.0, 30.0}, {14.0, 22.5, 31.5}},
        // Reversed endpoints swap the roles: the difference row flips sign.
        {"reversedEdge", {{1, 0}}, {1.0}, {1.0, 3.0}, 1.0, {0.0, 0.0}, {2.0, 4.0}},
        // Self-loop: out0 += (q1 + q0) then += (q1 - q0), i.e. 2*q1*scale*w.
        {"selfLoop", {{0, 0}}, {1.5}, {0.25, 1.0}, 2.0, {1.0, 7.0}, {7.0, 7.0}},
        // Self-loop whose two terms round differently depending on their
        // order: 1 + 2^-53 rounds back to 1, then + 2^-52 gives 1 + 2^-52;
        // the other order (or one combined term 1.5*2^-52) gives 1 + 2^-51.
        {"selfLoopSumRowFirst", {{0, 0}}, {1.0}, {-0.5 * half_ulp, 1.5 * half_ulp}, 1.0,
         {1.0}, {1.0 + 2.0 * half_ulp}},
        {"noEdges", {}, {}, {}, 3.0, {1.0, -1.0}, {1.0, -1.0}},
    };
    for (const AdjointCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> out = c.out;
        addEdgeAdjoint(c.edges.data(), c.q.data(), out.data(), c.edges.size(), c.scale,
                       c.w.data());
        EXPECT_EQ(out, c.expected);
    }
}

// M = A'A + diag(expectedDiagonal), from the fixture's own numbers.
std::vector<double> expectedSystem(const std::vector<double>& A, std::uint64_t n,
                                   std::uint64_t p, const std::vector<double>& diagonal)
{
    std::vector<double> M(p * p, 0.0);
    for (std::uint64_t r = 0; r < p; ++r) {
        for (std::uint64_t c = 0; c < p; ++c) {
            double sum = 0.0;
            for (std::uint64_t k = 0; k < n; ++k) {
                sum += A[k + r * n] * A[k + c * n];
            }
            M[r + c * p] = sum + (r == c ? diagonal[r] : 0.0);
        }
    }
    return M;
}

struct SystemCase {
    const char* name;
    std::uint64_t n, p;
    std::vector<double> A, y;
    std::vector<Edge> edges;
    std::vector<double> w;
    double a, rho;
    std::vector<double> degree, aty;
    std::vector<double> diagonal;  // rho*(1 + 2*a^2*d_i)
};

TEST(PairSplitSystem, FactorReproducesGramPlusDegreeDiagonal)
{
    // A is 2x3 (more coefficients than samples, so A'A is singular); column
    // major. Edges: (0,1) twice with w 2 and a self-loop (2,2) with w 0.5, so
    // d = (8, 8, 0.5) whatever the edge weight of the penalty is (it does not
    // enter the set-up, so lambda2 = 0 leaves the same diagonal).
    const std::vector<double> A = {1.0, 2.0, 0.0, -1.0, 3.0, 1.0};
    const std::vector<double> y = {2.0, -1.0};
    const std::vector<Edge> edges = {{0, 1}, {0, 1}, {2, 2}};
    const std::vector<double> w = {2.0, 2.0, 0.5};
    const std::vector<SystemCase> cases = {
        {"pairScaleHalf", 2, 3, A, y, edges, w, 0.5, 2.0, {8.0, 8.0, 0.5}, {0.0, 1.0, 5.0},
         {10.0, 10.0, 2.5}},
        {"pairScaleOne", 2, 3, A, y, edges, w, 1.0, 2.0, {8.0, 8.0, 0.5}, {0.0, 1.0, 5.0},
         {34.0, 34.0, 4.0}},
        {"noEdges", 2, 3, A, y, {}, {}, 1.0, 0.5, {0.0, 0.0, 0.0}, {0.0, 1.0, 5.0},
         {0.5, 0.5, 0.5}},
        {"noSamples", 0, 2, {}, {}, {{0, 1}}, {1.0}, 1.0, 3.0, {1.0, 1.0}, {0.0, 0.0},
         {9.0, 9.0}},
        {"noCoefficients", 2, 0, {}, {1.0, 2.0}, {}, {}, 0.5, 5.0, {}, {}, {}},
    };
    for (const SystemCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> weights = c.w;
        const SolveParams params = [&] {
            SolveParams record = defaultParams(c.n, c.p, weights);
            record.rho = c.rho;
            return record;
        }();
        clearConsole();
        PairSystem system;
        ASSERT_TRUE(buildPairSystem(c.A.data(), c.y.data(), c.edges.data(), c.a, params, system));
        EXPECT_EQ(consoleOutput(), "");
        EXPECT_EQ(system.degree, c.degree);
        EXPECT_EQ(system.aty, c.aty);
        ASSERT_EQ(system.factor.size(), c.p * c.p);

        const std::vector<double> M = expectedSystem(c.A, c.n, c.p, c.diagonal);
        for (std::uint64_t r = 0; r < c.p; ++r) {
            for (std::uint64_t col = 0; col < c.p; ++col) {
                double product = 0.0;  // (U'U)(r, col) from the upper triangle
                for (std::uint64_t k = 0; k <= std::min(r, col); ++k) {
                    product += system.factor[k + r * c.p] * system.factor[k + col * c.p];
                }
                EXPECT_NEAR(product, M[r + col * c.p], 1e-12 * (1.0 + std::fabs(M[r + col * c.p])))
                    << "entry (" << r << ", " << col << ")";
            }
        }
        releasePairSystem(system);
        EXPECT_TRUE(system.degree.empty() && system.aty.empty() && system.factor.empty());
        EXPECT_EQ(system.factor.capacity(), 0u);
    }
}

// Every driver, and the set-up alone, on a matrix that cannot be factorised:
// one message, nothing left in the record, x exactly as it came, no pass.
// p = 5e6 with no rows: the 200 TB system matrix is refused before it is
// allocated, with a message naming it.
TEST(PairSplitSystem, SystemMatrixBeyondMemoryIsRefused)
{
    std::uint64_t available = 0;
    if (!queryAvailableMemory(available)) {
        GTEST_SKIP() << "this system does not report its available memory";
    }
    std::vector<double> weights;
    SolveParams params = defaultParams(0, 5000000, weights);
    const double unused = 0.0;
    PairSystem system;
    std::string message;
    try {
        buildPairSystem(&unused, &unused, nullptr, 1.0, params, system);
    } catch (const WorkingStorageShortage& shortage) {
        message = shortage.what();
    }
    EXPECT_EQ(message.rfind("not enough memory for the 5000000-by-5000000 system matrix (200 TB; ", 0),
              0u)
        << message;
    EXPECT_TRUE(system.factor.empty());
}

TEST(PairSplitSystem, FactorisationFailureLeavesStartingPoint)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct FailureCase {
        const char* name;
        std::vector<double> A;  // 3x3, column major
        double rho;
    };
    const std::vector<FailureCase> failures = {
        // Column 1 all zero and rho 0: M(1,1) is exactly 0.
        {"zeroColumnNoRho", {1.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.5, 1.0, 3.0}, 0.0},
        {"nanInA", {1.0, 2.0, 0.0, 0.0, nan, 1.0, 0.5, 1.0, 3.0}, 5.0},
    };
    using Driver = std::function<void(const double*, const double*, double*, EdgeList,
                                      const SolveParams&, std::uint64_t*)>;
    struct DriverCase {
        const char* name;
        bool countsPasses;
        Driver run;
    };
    const std::vector<DriverCase> drivers = {
        {"setUpOnly", false,
         [](const double* A, const double* y, double*, EdgeList e, const SolveParams& s,
            std::uint64_t*) {
             PairSystem system;
             EXPECT_FALSE(buildPairSystem(A, y, e, 1.0, s, system));
             EXPECT_TRUE(system.degree.empty() && system.aty.empty() && system.factor.empty());
         }},
        {"edgemax", false,
         [](const double* A, const double* y, double* x, EdgeList e, const SolveParams& s,
            std::uint64_t*) { solvePairMax(A, y, x, e, 0.5, 1.0, s); }},
        {"edgemag", true,
         [](const double* A, const double* y, double* x, EdgeList e, const SolveParams& s,
            std::uint64_t* passes) {
             solvePairMag(A, y, x, e, 0.5, 1.0, s, MagnitudePenalty::plain, passes);
         }},
        {"edgemagCapboth", true,
         [](const double* A, const double* y, double* x, EdgeList e, const SolveParams& s,
            std::uint64_t* passes) {
             solvePairMag(A, y, x, e, 0.5, 1.0, s, MagnitudePenalty::capped, passes);
         }},
    };
    const std::vector<double> y = {1.0, -2.0, 0.5};
    const std::vector<Edge> edges = {{0, 1}, {1, 2}};
    const std::vector<double> start = {0.25, -1.5, 3.0};
    for (const FailureCase& f : failures) {
        for (const DriverCase& d : drivers) {
            SCOPED_TRACE(std::string(f.name) + " / " + d.name);
            std::vector<double> weights = {1.0, 2.0};
            SolveParams params = defaultParams(3, 3, weights);
            params.rho = f.rho;
            params.tau = 0.15;
            std::vector<double> x = start;
            std::uint64_t passes = 99;
            clearConsole();
            d.run(f.A.data(), y.data(), x.data(), edges.data(), params, &passes);
            EXPECT_EQ(consoleOutput(), kFailureMessage);
            EXPECT_EQ(x, start);
            if (d.countsPasses) {
                EXPECT_EQ(passes, 0u);
            }
        }
    }
}

}  // namespace
