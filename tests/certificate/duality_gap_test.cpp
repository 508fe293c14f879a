// The duality-gap certificate on problems whose minimum is known in closed
// form (A = I): at the minimum with its own duals the gap is 0 to rounding;
// at any other point, with any candidate duals, the dual is a lower bound on
// the minimum and the gap bounds F(x) - F*.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "design_products.h"
#include "duality_gap.h"
#include "gap_check.h"
#include "test_console.h"

namespace {

struct KnownProblem {
    const char* name;
    GapFamily family;
    std::vector<double> y;
    double a;
    double b;
    std::vector<double> shift;      // h, empty: none
    // The minimiser and duals that certify it (theta: one per row).
    std::vector<double> xStar;
    std::vector<double> thetaStar;
    // Every coefficient box has room around its anchor, so the bound is
    // exact; otherwise (no weight, or a DC pass's capped coefficient) the
    // charged violations make it first-order: within a factor of 2 near x*.
    bool exactBound = true;
};

std::vector<Edge> chain(std::uint64_t p)
{
    std::vector<Edge> edges;
    for (std::uint64_t i = 0; i + 1 < p; ++i) {
        edges.push_back({i, i + 1});
    }
    return edges;
}

double softThreshold(double v, double k)
{
    return v > k ? v - k : (v < -k ? v + k : 0.0);
}

// Lasso with A = I: x* = soft(y + h, a); no edge term.
KnownProblem lasso(const char* name, std::vector<double> y, double a, std::vector<double> shift)
{
    KnownProblem problem{name, GapFamily::signedDifference, y, a, 0.0, shift, {}, {}, shift.empty()};
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double h = shift.empty() ? 0.0 : shift[i];
        problem.xStar.push_back(softThreshold(y[i] + h, a));
    }
    problem.thetaStar.assign(y.size() - 1, 0.0);
    return problem;
}

// Total variation with A = I on a chain, rows e_i - e_{i+1}, beyond full
// fusion: x* = mean(y), theta_k = sum_{i <= k} (y_i - mean).
KnownProblem fusedChain(std::vector<double> y, double b)
{
    KnownProblem problem{"TV fully fused", GapFamily::signedDifference, y, 0.0, b, {}, {}, {}, false};
    double mean = 0.0;
    for (double v : y) {
        mean += v / static_cast<double>(y.size());
    }
    problem.xStar.assign(y.size(), mean);
    double cumulative = 0.0;
    for (std::size_t k = 0; k + 1 < y.size(); ++k) {
        cumulative += y[k] - mean;
        problem.thetaStar.push_back(cumulative);
    }
    return problem;
}

// Pair family with A = I and |y_i| <= a: x* = 0 whatever the edges.
KnownProblem pairAtZero(std::vector<double> y, double a, double b)
{
    KnownProblem problem{"pair at zero", GapFamily::pairSplit, y, a, b, {}, {}, {}, true};
    problem.xStar.assign(y.size(), 0.0);
    problem.thetaStar.assign(2 * (y.size() - 1), 0.0);
    return problem;
}

struct Setting {
    GapProblem problem;
    std::vector<Edge> edges;
    std::vector<double> weights;
    std::vector<std::int64_t> signs;
};

void describe(const KnownProblem& known, Setting& setting)
{
    const std::uint64_t p = known.y.size();
    setting.edges = chain(p);
    setting.weights.assign(p - 1, 1.0);
    setting.signs.assign(p - 1, -1);
    GapProblem& problem = setting.problem;
    problem.n = p;
    problem.p = p;
    problem.y = known.y.data();
    problem.a = known.a;
    problem.b = known.b;
    problem.edges.family = known.family;
    problem.edges.edges = setting.edges.data();
    problem.edges.nEdges = p - 1;
    problem.edges.weight = setting.weights.data();
    problem.edges.sign = setting.signs.data();
    problem.edges.rowScale = 0.5;
    problem.coefficientShift = known.shift.empty() ? nullptr : known.shift.data();
}

// g = c - A'A x = y + h - x for A = I.
GapResult gapAt(const KnownProblem& known, const Setting& setting, const std::vector<double>& x,
                const std::vector<double>& theta)
{
    std::vector<double> g(x.size());
    std::vector<double> scale(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double c = known.y[i] + (known.shift.empty() ? 0.0 : known.shift[i]);
        g[i] = c - x[i];
        scale[i] = std::fabs(c) + std::fabs(x[i]);
    }
    std::vector<double> scratch(x.size());
    std::vector<double> sizes(x.size());
    GapPoint point;
    point.x = x.data();
    point.Ax = x.data();
    point.g = g.data();
    point.theta = theta.data();
    point.gScale = scale.data();
    return dualityGap(setting.problem, point, scratch.data(), sizes.data());
}

std::vector<KnownProblem> knownProblems()
{
    const std::vector<double> y = {1.5, -0.2, 0.7, -2.0, 0.1, 3.0};
    std::vector<KnownProblem> table;
    table.push_back(lasso("lasso", y, 0.5, {}));
    table.push_back(lasso("lasso with a DC shift", y, 0.5, {0.5, -0.5, 0.0, 0.5, 0.0, -0.5}));
    table.push_back(fusedChain(y, 20.0));
    table.push_back(pairAtZero({0.3, -0.1, 0.25, 0.0}, 0.3, 2.0));
    return table;
}

TEST(DualityGap, ZeroAtTheMinimumWithItsDuals)
{
    for (const KnownProblem& known : knownProblems()) {
        Setting setting;
        describe(known, setting);
        const GapResult result = gapAt(known, setting, known.xStar, known.thetaStar);
        EXPECT_LE(result.relative, 1e-14) << known.name;
        EXPECT_NEAR(result.scale, 1.0, 1e-14) << known.name;
    }
}

TEST(DualityGap, BoundsTheDistanceToTheMinimumFromAnyPoint)
{
    std::mt19937_64 engine(7);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (const KnownProblem& known : knownProblems()) {
        Setting setting;
        describe(known, setting);
        const double fStar =
            gapPrimal(setting.problem, known.xStar.data(), known.xStar.data());
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<double> x = known.xStar;
            std::vector<double> theta = known.thetaStar;
            const double size = std::pow(10.0, -1 - trial % 8);
            for (double& v : x) {
                v += size * normal(engine);
            }
            for (double& v : theta) {
                v += (trial % 3 == 0 ? 10.0 : size) * normal(engine);
            }
            const GapResult result = gapAt(known, setting, x, theta);
            const double tolerance = 1e-13 * (1.0 + std::fabs(fStar));
            const double factor = known.exactBound ? 1.0 : 0.5;
            EXPECT_GE(result.gap + tolerance, factor * (result.primal - fStar))
                << known.name << " trial " << trial;
            if (known.exactBound) {
                EXPECT_LE(result.dual, fStar + tolerance) << known.name << " trial " << trial;
            }
            EXPECT_NEAR(result.primal, gapPrimal(setting.problem, x.data(), x.data()),
                        1e-14 * (1.0 + std::fabs(result.primal)));
        }
    }
}

TEST(DualityGap, ShrinksWithTheDistanceToTheMinimum)
{
    for (const KnownProblem& known : knownProblems()) {
        Setting setting;
        describe(known, setting);
        double previous = INFINITY;
        for (double size : {1e-2, 1e-4, 1e-6}) {
            std::vector<double> x = known.xStar;
            for (std::size_t i = 0; i < x.size(); ++i) {
                x[i] += size * std::cos(static_cast<double>(i));
            }
            const GapResult result = gapAt(known, setting, x, known.thetaStar);
            EXPECT_LT(result.relative, previous) << known.name;
            EXPECT_LE(result.relative, 1e3 * size) << known.name << " at " << size;
            previous = result.relative;
        }
    }
}

TEST(DualityGap, NotFiniteIsNeverCertified)
{
    const KnownProblem known = knownProblems().front();
    Setting setting;
    describe(known, setting);
    std::vector<double> x = known.xStar;
    x[2] = NAN;
    EXPECT_FALSE(gapAt(known, setting, x, known.thetaStar).relative <= 1.0);
}

}  // namespace

TEST(DataGapCertifier, TakesTheCallersProductsAsItsOwn)
{
    // Given A x and c - A'A x formed as the certificate forms them, the gap
    // is bit for bit its own; given other products, it is theirs (the
    // certificate reads what it is given).
    const std::uint64_t n = 12;
    const std::uint64_t p = 9;
    std::mt19937 random(7);
    std::normal_distribution<double> normal;
    std::vector<double> A(n * p), y(n), x(p, 0.0);
    for (double& v : A) {
        v = normal(random);
    }
    for (double& v : y) {
        v = normal(random);
    }
    x[1] = 0.4;
    x[5] = -0.7;
    const Design design = denseDesign(A.data(), n, p);
    std::vector<double> c(p);
    designTransposedTimes(design, y.data(), c.data());
    clearConsole();
    DataGapCertifier certifier(n, p);
    GapProblem problem;
    problem.n = n;
    problem.p = p;
    problem.y = y.data();
    problem.a = 0.5;
    certifier.set(design, problem, c.data());
    const double own = certifier.relativeGap(x.data(), nullptr);

    std::vector<double> Ax(n), g(p);
    designTimesSparse(design, x.data(), Ax.data());
    designTransposedTimes(design, Ax.data(), g.data());
    for (std::uint64_t j = 0; j < p; ++j) {
        g[j] = c[j] - g[j];
    }
    EXPECT_EQ(certifier.relativeGapAt(x.data(), Ax.data(), g.data(), nullptr), own);
    EXPECT_GT(own, 0.0);
    // The products at x = 0 with this x: another point, another gap.
    std::vector<double> zeroAx(n, 0.0);
    EXPECT_NE(certifier.relativeGapAt(x.data(), zeroAx.data(), c.data(), nullptr), own);
    EXPECT_EQ(consoleOutput(), "");
}
