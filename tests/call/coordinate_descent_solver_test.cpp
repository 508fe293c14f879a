// The coordinate-descent solver itself on weighted lassos whose columns are
// independent, correlated along a chain (0.95 from one to the next), so
// correlated that the answer has nearly as many non-zeros as rows, sparse,
// sparse with an implicit centring and scaling, and with penalty factors
// (some 0). The reference minimum comes from another method, accelerated
// proximal gradient with restarts run to a tiny step; every certified answer
// must be within the tolerance of it, and on the correlated designs the
// extrapolation of the sweeps must save most of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "admm_outcome.h"
#include "coordinate_descent.h"
#include "support_solve.h"
#include "design.h"
#include "design_products.h"
#include "duality_gap.h"
#include "gap_check.h"
#include "test_console.h"

namespace {

enum class Columns { independent, chain, saturated };

struct Case {
    const char* name;
    Columns columns;
    bool sparse;       // A given as compressed columns (a third of the entries kept)
    bool centred;      // sparse only: an implicit centring and scaling
    bool factors;      // penalty factors, some 0
    double lambdaShare;  // lambda1 as a share of lambda_max
};

// The weighted lasso min 0.5*||y - A x||^2 + sum_i a_i*|x_i| of one case,
// with A also formed as the dense matrix the solver sees.
struct Lasso {
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    std::vector<double> dense;  // n-by-p, column-major: A as the solver sees it
    std::vector<std::uint64_t> colptr, rowind;
    std::vector<double> values, center, scale;
    Design design;
    std::vector<double> y, c, weight, factor;
    double a = 0.0;
};

Lasso makeLasso(const Case& setting, unsigned seed)
{
    Lasso out;
    const std::uint64_t n = setting.columns == Columns::saturated ? 30 : 50;
    const std::uint64_t p = 90;
    out.n = n;
    out.p = p;
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> A(n * p);
    const double rho = setting.columns == Columns::independent ? 0.0 : 0.95;
    for (std::uint64_t j = 0; j < p; ++j) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const double fresh = normal(engine);
            A[i + j * n] = j == 0 ? fresh
                                  : rho * A[i + (j - 1) * n] + std::sqrt(1.0 - rho * rho) * fresh;
        }
    }
    if (setting.sparse) {
        out.colptr.push_back(0);
        for (std::uint64_t j = 0; j < p; ++j) {
            for (std::uint64_t i = 0; i < n; ++i) {
                if ((i * 7 + j * 13 + seed) % 3 == 0) {
                    out.rowind.push_back(i);
                    out.values.push_back(A[i + j * n]);
                } else {
                    A[i + j * n] = 0.0;
                }
            }
            out.colptr.push_back(out.rowind.size());
        }
        out.design = sparseDesign(n, p, out.colptr.data(), out.rowind.data(), out.values.data());
        if (setting.centred) {
            for (std::uint64_t j = 0; j < p; ++j) {
                out.center.push_back(0.1 + 0.01 * static_cast<double>(j % 7));
                out.scale.push_back(0.6 + 0.02 * static_cast<double>(j % 11));
                for (std::uint64_t i = 0; i < n; ++i) {
                    A[i + j * n] = (A[i + j * n] - out.center[j]) / out.scale[j];
                }
            }
            out.design.center = out.center.data();
            out.design.scale = out.scale.data();
        }
    }
    out.dense = A;
    if (!setting.sparse) {
        out.design = denseDesign(out.dense.data(), n, p);
    }
    // y from a few coefficients spread over the chain, plus noise.
    out.y.assign(n, 0.0);
    const std::uint64_t support[] = {4, 5, 20, 41, 42, 43, 70, 88};
    for (std::uint64_t k = 0; k < 8; ++k) {
        for (std::uint64_t i = 0; i < n; ++i) {
            out.y[i] += (k % 2 == 0 ? 1.5 : -1.0) * A[i + support[k] * n];
        }
    }
    for (double& v : out.y) {
        v += 0.3 * normal(engine);
    }
    out.factor.assign(p, 1.0);
    if (setting.factors) {
        for (std::uint64_t j = 0; j < p; ++j) {
            out.factor[j] = j % 17 == 0 ? 0.0 : j % 3 == 0 ? 0.5 : j % 3 == 1 ? 1.0 : 2.0;
        }
    }
    out.c.assign(p, 0.0);
    double lambdaMax = 0.0;
    for (std::uint64_t j = 0; j < p; ++j) {
        for (std::uint64_t i = 0; i < n; ++i) {
            out.c[j] += A[i + j * n] * out.y[i];
        }
        if (out.factor[j] > 0.0) {
            lambdaMax = std::max(lambdaMax, std::fabs(out.c[j]) / out.factor[j]);
        }
    }
    out.a = setting.lambdaShare * lambdaMax;
    for (std::uint64_t j = 0; j < p; ++j) {
        out.weight.push_back(out.a * out.factor[j]);
    }
    return out;
}

double objective(const Lasso& lasso, const std::vector<double>& x)
{
    double value = 0.0;
    for (std::uint64_t i = 0; i < lasso.n; ++i) {
        double r = lasso.y[i];
        for (std::uint64_t j = 0; j < lasso.p; ++j) {
            r -= lasso.dense[i + j * lasso.n] * x[j];
        }
        value += 0.5 * r * r;
    }
    for (std::uint64_t j = 0; j < lasso.p; ++j) {
        value += lasso.weight[j] * std::fabs(x[j]);
    }
    return value;
}

double shrink(double v, double k)
{
    return v > k ? v - k : (v < -k ? v + k : 0.0);
}

// The reference: accelerated proximal gradient (step 1/L, L the largest
// eigenvalue of A'A by power iteration) with a restart whenever the
// objective rises, until the steps are at rounding.
double referenceMinimum(const Lasso& lasso)
{
    const std::uint64_t n = lasso.n;
    const std::uint64_t p = lasso.p;
    const std::vector<double>& A = lasso.dense;
    auto times = [&](const std::vector<double>& x, std::vector<double>& out) {
        out.assign(n, 0.0);
        for (std::uint64_t j = 0; j < p; ++j) {
            for (std::uint64_t i = 0; i < n; ++i) {
                out[i] += A[i + j * n] * x[j];
            }
        }
    };
    auto transposed = [&](const std::vector<double>& r, std::vector<double>& out) {
        out.assign(p, 0.0);
        for (std::uint64_t j = 0; j < p; ++j) {
            for (std::uint64_t i = 0; i < n; ++i) {
                out[j] += A[i + j * n] * r[i];
            }
        }
    };
    std::vector<double> v(p, 1.0), Av, AtAv;
    double L = 0.0;
    for (int k = 0; k < 500; ++k) {
        times(v, Av);
        transposed(Av, AtAv);
        double norm = 0.0;
        for (double e : AtAv) {
            norm += e * e;
        }
        norm = std::sqrt(norm);
        L = norm;
        for (std::uint64_t j = 0; j < p; ++j) {
            v[j] = AtAv[j] / norm;
        }
    }
    const double step = 1.0 / (1.01 * L);
    std::vector<double> x(p, 0.0), z = x, previous = x, Az, g;
    double t = 1.0;
    double best = objective(lasso, x);
    for (int k = 0; k < 400000; ++k) {
        times(z, Az);
        for (std::uint64_t i = 0; i < n; ++i) {
            Az[i] -= lasso.y[i];
        }
        transposed(Az, g);
        previous = x;
        double moved = 0.0;
        double size = 0.0;
        for (std::uint64_t j = 0; j < p; ++j) {
            x[j] = shrink(z[j] - step * g[j], step * lasso.weight[j]);
            moved += (x[j] - previous[j]) * (x[j] - previous[j]);
            size += x[j] * x[j];
        }
        const double value = objective(lasso, x);
        if (value > best) {
            t = 1.0;  // restart: the momentum overshot
            z = x;
        } else {
            const double next = 0.5 * (1.0 + std::sqrt(1.0 + 4.0 * t * t));
            for (std::uint64_t j = 0; j < p; ++j) {
                z[j] = x[j] + (t - 1.0) / next * (x[j] - previous[j]);
            }
            t = next;
        }
        best = std::min(best, value);
        if (k > 100 && moved <= 1e-30 * std::max(size, 1e-300)) {
            break;
        }
    }
    return best;
}

struct Solve {
    std::vector<double> x;
    AdmmOutcome outcome;
};

Solve solve(const Lasso& lasso, double relTol, bool accelerate = true, bool supportSolve = true,
            const std::vector<double>* start = nullptr)
{
    DataGapCertifier certifier(lasso.n, lasso.p);
    GapProblem problem =
        signedGapProblem(lasso.n, lasso.p, lasso.y.data(), lasso.a, 0.0, nullptr, 0, nullptr, nullptr);
    problem.factor = lasso.factor.data();
    certifier.set(lasso.design, problem, lasso.c.data());
    double scale = 0.0;
    for (double v : lasso.y) {
        scale += v * v;
    }
    const DescentProblem descent{lasso.design, lasso.c.data(), lasso.weight.data(), 0.5 * scale};
    DescentControl control;
    control.relTol = relTol;
    control.maxSweeps = 1000000;
    control.certifier = &certifier;
    control.accelerate = accelerate;
    control.supportSolve = supportSolve;
    Solve out;
    out.x = start != nullptr ? *start : std::vector<double>(lasso.p, 0.0);
    std::vector<double> u(lasso.p);
    solveByCoordinateDescent(descent, control, out.x.data(), u.data(), out.outcome);
    return out;
}

const Case kCases[] = {
    {"independent columns", Columns::independent, false, false, false, 0.1},
    {"chain of correlated columns", Columns::chain, false, false, false, 0.05},
    {"as many non-zeros as rows", Columns::saturated, false, false, false, 0.005},
    {"sparse, chain", Columns::chain, true, false, false, 0.05},
    {"sparse, centred and scaled, chain", Columns::chain, true, true, false, 0.05},
    {"penalty factors with zeros, chain", Columns::chain, false, false, true, 0.05},
    {"penalty factors with zeros, as many non-zeros as rows", Columns::saturated, false, false,
     true, 0.005},
};

}  // namespace

TEST(CoordinateDescentSolver, CertifiedAnswersAreWithinTheToleranceOfAnIndependentReference)
{
    clearConsole();
    for (const Case& setting : kCases) {
        const Lasso lasso = makeLasso(setting, 11);
        const double reference = referenceMinimum(lasso);
        for (double relTol : {1e-4, 1e-6, 1e-9}) {
          for (bool supportSolve : {true, false}) {
            SCOPED_TRACE(std::string(setting.name) + " at " + std::to_string(relTol) +
                         (supportSolve ? ", with" : ", without") + " the solve on the support");
            const Solve answer = solve(lasso, relTol, true, supportSolve);
            ASSERT_FALSE(answer.outcome.reachedLimit);
            EXPECT_LE(answer.outcome.gap, relTol);
            const double value = objective(lasso, answer.x);
            // The reference is the minimum to rounding: nothing lies below it.
            EXPECT_GE(value, reference - 1e-12 * reference);
            EXPECT_LE((value - reference) / reference, relTol);
          }
        }
    }
    EXPECT_EQ(consoleOutput(), "");
}

TEST(CoordinateDescentSolver, ExtrapolationCutsTheSweepsOnCorrelatedColumns)
{
    // The sweeps over the active set contract slowly along a chain of
    // columns correlated at 0.95; extrapolating their iterates must save at
    // least a third of the sweeps (full and active ones) to the same
    // certified gap (1.9-3.0 times fewer measured).
    for (const Case& setting : kCases) {
        if (setting.columns == Columns::independent) {
            continue;
        }
        SCOPED_TRACE(setting.name);
        const Lasso lasso = makeLasso(setting, 11);
        const double relTol = 1e-9;
        const Solve fast = solve(lasso, relTol, true, false);
        const Solve plain = solve(lasso, relTol, false, false);
        ASSERT_FALSE(fast.outcome.reachedLimit);
        ASSERT_FALSE(plain.outcome.reachedLimit);
        EXPECT_LE(3 * fast.outcome.iterations, 2 * plain.outcome.iterations)
            << fast.outcome.iterations << " sweeps against " << plain.outcome.iterations;
    }
}

TEST(CoordinateDescentSolver, TheSolveOnTheSupportCutsTheSweepsWhereTheColumnsAreCorrelated)
{
    // Where the sweeps contract slowly, the exact solve on a settled support
    // ends the solve at its first certificate.
    for (const Case& setting : kCases) {
        if (setting.columns == Columns::independent) {
            continue;
        }
        SCOPED_TRACE(setting.name);
        const Lasso lasso = makeLasso(setting, 11);
        const Solve withIt = solve(lasso, 1e-9, true, true);
        const Solve without = solve(lasso, 1e-9, true, false);
        ASSERT_FALSE(withIt.outcome.reachedLimit);
        EXPECT_LE(2 * withIt.outcome.iterations, without.outcome.iterations)
            << withIt.outcome.iterations << " sweeps against " << without.outcome.iterations;
    }
}

TEST(CoordinateDescentSolver, AStepOnTheSupportStopsWhereASignWouldCross)
{
    // From the minimiser with one more coordinate given a small value of the
    // wrong sign (against its gradient), the solve on that support crosses
    // the sign: the point steps to where it reaches 0, the coordinate leaves,
    // and the solve on the remaining support is the minimiser again. The
    // objective never rises.
    for (const Case& setting : kCases) {
        SCOPED_TRACE(setting.name);
        const Lasso lasso = makeLasso(setting, 11);
        const Solve best = solve(lasso, 1e-12);
        ASSERT_FALSE(best.outcome.reachedLimit);
        // The zero coordinate with the largest gradient, given the other sign.
        std::vector<double> fit(lasso.n, 0.0);
        for (std::uint64_t j = 0; j < lasso.p; ++j) {
            for (std::uint64_t i = 0; i < lasso.n; ++i) {
                fit[i] += lasso.dense[i + j * lasso.n] * best.x[j];
            }
        }
        std::uint64_t pick = lasso.p;
        double largest = 0.0;
        double gradient = 0.0;
        for (std::uint64_t j = 0; j < lasso.p; ++j) {
            double g = lasso.c[j];
            for (std::uint64_t i = 0; i < lasso.n; ++i) {
                g -= lasso.dense[i + j * lasso.n] * fit[i];
            }
            if (best.x[j] == 0.0 && lasso.weight[j] > 0.0 && std::fabs(g) > largest) {
                largest = std::fabs(g);
                pick = j;
                gradient = g;
            }
        }
        ASSERT_LT(pick, lasso.p);
        std::vector<double> x = best.x;
        x[pick] = -std::copysign(1e-3, gradient);
        const double before = objective(lasso, x);
        const DescentProblem descent{lasso.design, lasso.c.data(), lasso.weight.data(), 1.0};
        SupportSolve scratch;
        double work = 0.0;
        ASSERT_TRUE(solveOnSupport(descent, x.data(), scratch, work));
        EXPECT_EQ(x[pick], 0.0);
        EXPECT_LE(objective(lasso, x), before);
        double size = 0.0;
        for (double v : best.x) {
            size = std::max(size, std::fabs(v));
        }
        for (std::uint64_t j = 0; j < lasso.p; ++j) {
            EXPECT_EQ(x[j] == 0.0, best.x[j] == 0.0) << "coordinate " << j;
            EXPECT_NEAR(x[j], best.x[j], 1e-8 * size) << "coordinate " << j;
        }
        // Two solves at least: the crossing one and the one without it.
        const std::uint64_t r = static_cast<std::uint64_t>(
            std::count_if(best.x.begin(), best.x.end(), [](double v) { return v != 0.0; }));
        EXPECT_GE(work, supportSolveWork(lasso.n, r + 1) + supportSolveWork(lasso.n, r));
    }
}
