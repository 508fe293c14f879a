// The pieces of the relative ADMM stop and the adaptive rho that stand alone:
// the residual-balancing rule, the relative residuals, the data's scales,
// and the dense route's "solve with M" whose rho can change.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "admm_control.h"
#include "data_scale.h"
#include "dense_refactor_solve.h"
#include "test_console.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

RelativeResiduals residualsOf(double primal, double dual)
{
    RelativeResiduals r;
    r.primal = primal;
    r.dual = dual;
    return r;
}

}  // namespace

TEST(BalancedRho, MovesBySquareRootOfTheRatioOnlyWhenFarApart)
{
    struct Case {
        double primal, dual, expected;  // rho = 8
    };
    const Case cases[] = {
        {1.0, 1.0, 8.0},            // balanced
        {5.0, 1.0, 8.0},            // at the balance factor: still close enough
        {1.0, 5.0, 8.0},
        {5.0000001, 1.0, 8.0 * std::sqrt(5.0000001)},
        {100.0, 1.0, 80.0},         // primal 100x the dual: rho 10x
        {1.0, 100.0, 0.8},          // dual 100x the primal: rho / 10
        {1e-2, 1e-6, 800.0},        // only the ratio counts
        {1e8, 1.0, 800.0},          // one step is at most 100x ...
        {1.0, 1e8, 0.08},           // ... either way
        {0.0, 1.0, 8.0},            // a residual that is 0, not finite or NaN: no change
        {1.0, 0.0, 8.0},
        {kInf, 1.0, 8.0},
        {1.0, kInf, 8.0},
        {kNaN, 1.0, 8.0},
        {1.0, kNaN, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "primal " << c.primal << " dual " << c.dual);
        EXPECT_DOUBLE_EQ(balancedRho(8.0, residualsOf(c.primal, c.dual)), c.expected);
    }
}

// Under the relative test a residual that is exactly 0 has met it, and the
// other one, above the tolerance, moves rho as if the first sat at the
// tolerance; below the tolerance both have met it and rho stays.
TEST(BalancedRho, ResidualAtZeroCountsAsTheToleranceWhenTheOtherIsAbove)
{
    struct Case {
        double primal, dual, expected;  // rho = 8, relTol = 1e-6
    };
    const Case cases[] = {
        {0.0, 1e-2, 8.0 * 0.01},        // ratio 1e-4: rho / 100
        {0.0, 1e-5, 8.0 * std::sqrt(0.1)},  // ratio 1/10: its square root
        {0.0, 4e-6, 8.0},               // ratio 1/4: close enough
        {1e-2, 0.0, 8.0 * 100.0},
        {0.0, 1e-6, 8.0},               // both at the tolerance
        {0.0, 5e-7, 8.0},
        {0.0, 0.0, 8.0},
        {0.0, kNaN, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "primal " << c.primal << " dual " << c.dual);
        EXPECT_DOUBLE_EQ(balancedRho(8.0, residualsOf(c.primal, c.dual), 1e-6), c.expected);
    }
}

TEST(RelativeResiduals, EachResidualOverItsBoundAndZeroOverZeroIsZero)
{
    AdmmControl control;
    control.primalScale = 1.0;
    control.dualScale = 4.0;
    RelativeResiduals r = relativeResiduals(3.0, 5.0, 2.0, 12.0, control);
    EXPECT_DOUBLE_EQ(r.primal, 0.5);     // 3 / (1 + 5)
    EXPECT_DOUBLE_EQ(r.dual, 0.125);     // 2 / (4 + 12)
    EXPECT_TRUE(relativeStopMet(r, 0.5));
    EXPECT_FALSE(relativeStopMet(r, 0.4999));
    EXPECT_FALSE(relativeStopMet(residualsOf(0.1, 0.6), 0.5));

    // Nothing to measure against: 0 when nothing moved, infinite otherwise.
    AdmmControl zero;
    r = relativeResiduals(0.0, 0.0, 0.0, 0.0, zero);
    EXPECT_EQ(r.primal, 0.0);
    EXPECT_EQ(r.dual, 0.0);
    r = relativeResiduals(1e-300, 0.0, 1e-300, 0.0, zero);
    EXPECT_EQ(r.primal, kInf);
    EXPECT_EQ(r.dual, kInf);
}

TEST(DataScale, ColumnScaleAndTheFloorsFollowTheUnits)
{
    // A = [1 3; 2 0; 0 -1] (3-by-2, column-major): ||A||_F^2 = 15, over 2 columns.
    const double A[] = {1.0, 2.0, 0.0, 3.0, 0.0, -1.0};
    EXPECT_DOUBLE_EQ(meanSquaredColumnNorm(A, 3, 2), 7.5);
    const double zeros[] = {0.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(meanSquaredColumnNorm(zeros, 2, 2), 1.0);
    EXPECT_EQ(meanSquaredColumnNorm(nullptr, 0, 5), 1.0);
    EXPECT_EQ(meanSquaredColumnNorm(nullptr, 5, 0), 1.0);
    EXPECT_DOUBLE_EQ(startingRho(7.5), kStartingRhoFactor * 7.5);

    const double c[] = {0.5, -6.0, 2.0};
    const AdmmControl control = relativeControl(1e-6, true, c, 3, 7.5);
    EXPECT_EQ(control.relTol, 1e-6);
    EXPECT_TRUE(control.adaptiveRho);
    EXPECT_DOUBLE_EQ(control.dualScale, 6.0);
    EXPECT_DOUBLE_EQ(control.primalScale, 6.0 / 7.5);

    // A and y in other units: A*s scales the column scale by s^2, A'y by s;
    // y*s scales A'y by s. The floors move as x (primal) and A'y (dual) do.
    const double s = 4.0;
    double As[6], cs[3];
    for (int k = 0; k < 6; ++k) As[k] = s * A[k];
    for (int k = 0; k < 3; ++k) cs[k] = s * c[k];
    const double scaled = meanSquaredColumnNorm(As, 3, 2);
    EXPECT_EQ(scaled, s * s * 7.5);
    const AdmmControl otherUnits = relativeControl(1e-6, true, cs, 3, scaled);
    EXPECT_EQ(otherUnits.dualScale, s * control.dualScale);
    EXPECT_EQ(otherUnits.primalScale, control.primalScale / s);
}

namespace {

// x := M^-1 b by Gaussian elimination with partial pivoting on a copy of the
// dense M (p-by-p, column-major): a reference independent of LAPACK.
std::vector<double> plainSolve(std::vector<double> M, std::vector<double> b, std::size_t p)
{
    for (std::size_t k = 0; k < p; ++k) {
        std::size_t pivot = k;
        for (std::size_t r = k + 1; r < p; ++r) {
            if (std::fabs(M[r + k * p]) > std::fabs(M[pivot + k * p])) pivot = r;
        }
        for (std::size_t c = 0; c < p; ++c) std::swap(M[k + c * p], M[pivot + c * p]);
        std::swap(b[k], b[pivot]);
        for (std::size_t r = k + 1; r < p; ++r) {
            const double f = M[r + k * p] / M[k + k * p];
            for (std::size_t c = k; c < p; ++c) M[r + c * p] -= f * M[k + c * p];
            b[r] -= f * b[k];
        }
    }
    std::vector<double> x(p);
    for (std::size_t k = p; k-- > 0;) {
        double sum = b[k];
        for (std::size_t c = k + 1; c < p; ++c) sum -= M[k + c * p] * x[c];
        x[k] = sum / M[k + k * p];
    }
    return x;
}

double relativeGap(const std::vector<double>& a, const std::vector<double>& b)
{
    double num = 0.0, den = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        num += (a[i] - b[i]) * (a[i] - b[i]);
        den += b[i] * b[i];
    }
    return std::sqrt(num / den);
}

}  // namespace

TEST(DenseRefactorSolve, SolvesWithATransposeAPlusRhoG0AtEveryRho)
{
    clearConsole();
    const std::size_t n = 4, p = 6;
    std::mt19937_64 engine(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> A(n * p), b(p);
    for (double& value : A) value = normal(engine);
    for (double& value : b) value = normal(engine);
    // G0 with a repeated position (0, 2) twice, and a negative entry.
    DenseGraphPart graph;
    graph.diagonal = {2.0, 1.5, 3.0, 1.0, 2.5, 1.0};
    graph.offDiagonal = {{0, 2, -0.5}, {1, 4, 0.75}, {0, 2, -0.25}, {3, 5, 0.5}};
    std::vector<double> G0(p * p, 0.0);
    for (std::size_t i = 0; i < p; ++i) G0[i + i * p] = graph.diagonal[i];
    for (const DenseGraphPart::Entry& e : graph.offDiagonal) {
        G0[e.row + e.col * p] += e.value;
        G0[e.col + e.row * p] += e.value;
    }
    const auto reference = [&](double rho) {
        std::vector<double> M(p * p, 0.0);
        for (std::size_t i = 0; i < p; ++i) {
            for (std::size_t j = 0; j < p; ++j) {
                double gram = 0.0;
                for (std::size_t r = 0; r < n; ++r) gram += A[r + i * n] * A[r + j * n];
                M[i + j * p] = gram + rho * G0[i + j * p];
            }
        }
        return plainSolve(M, b, p);
    };

    std::unique_ptr<SystemSolve> solve = buildDenseRefactorSolve(A.data(), n, p, graph, 5.0);
    ASSERT_TRUE(solve);
    EXPECT_TRUE(solve->adjustsRho());
    EXPECT_FALSE(solve->changeRhoIsCheap());
    for (const double rho : {5.0, 0.01, 300.0, 1.0, 5.0}) {
        SCOPED_TRACE(testing::Message() << "rho " << rho);
        if (rho != solve->rho()) {
            ASSERT_TRUE(solve->changeRho(rho));
        }
        EXPECT_EQ(solve->rho(), rho);
        std::vector<double> x = b;
        solve->solveInPlace(x.data());
        EXPECT_LT(relativeGap(x, reference(rho)), 1e-12);
    }
    // A rho that is not positive and finite is refused; M stays as it was.
    for (const double bad : {0.0, -1.0, kInf, kNaN}) {
        EXPECT_FALSE(solve->changeRho(bad));
        EXPECT_EQ(solve->rho(), 5.0);
    }
    std::vector<double> x = b;
    solve->solveInPlace(x.data());
    EXPECT_LT(relativeGap(x, reference(5.0)), 1e-12);
    EXPECT_TRUE(consoleOutput().empty()) << consoleOutput();

    // A G0 that makes M indefinite at the starting rho: no solve, one message.
    DenseGraphPart indefinite = graph;
    indefinite.diagonal[3] = -1e6;
    EXPECT_FALSE(buildDenseRefactorSolve(A.data(), n, p, indefinite, 5.0));
    EXPECT_EQ(consoleOutput(), "Chol factorization fails\n");
    clearConsole();
    // A change to a rho where M is indefinite is refused and M stays usable.
    DenseGraphPart negativeAtLargeRho = graph;
    negativeAtLargeRho.diagonal[3] = -0.001;
    std::unique_ptr<SystemSolve> fragile =
        buildDenseRefactorSolve(A.data(), n, p, negativeAtLargeRho, 0.001);
    ASSERT_TRUE(fragile);
    EXPECT_FALSE(fragile->changeRho(1e6));
    EXPECT_EQ(fragile->rho(), 0.001);
    clearConsole();
}
