// The chain TV prox and the fused prox against an independent reference:
// exact coordinate descent on the dual box QP, run until it stops moving,
// and the optimality conditions checked directly on larger signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "chain_tv.h"

namespace {

using Vector = std::vector<double>;

// The fused problem's dual, min over |u_k| <= lambda_k, |v_i| <= lambda1 of
// 0.5*||c - D'u - v||^2, by exact minimisation along one coordinate at a
// time; returns the primal x = c - D'u - v. Each coordinate of D'u touches
// two samples, so a step costs O(1).
Vector dualCoordinateDescent(const Vector& c, const Vector& lambda, double lambda1, int sweeps)
{
    const std::size_t p = c.size();
    Vector u(p > 0 ? p - 1 : 0, 0.0);
    Vector v(p, 0.0);
    Vector x = c;  // x = c - D'u - v, (D'u)_i = u_{i-1} - u_i
    for (int sweep = 0; sweep < sweeps; ++sweep) {
        for (std::size_t k = 0; k + 1 < p; ++k) {
            // x_k gains +delta, x_{k+1} gains -delta when u_k grows by delta.
            const double bound = std::max(0.0, lambda[k]);
            const double target = std::clamp(u[k] + 0.5 * (x[k + 1] - x[k]), -bound, bound);
            const double delta = target - u[k];
            u[k] = target;
            x[k] += delta;
            x[k + 1] -= delta;
        }
        for (std::size_t i = 0; i < p && lambda1 > 0.0; ++i) {
            const double target = std::clamp(v[i] + x[i], -lambda1, lambda1);
            x[i] -= target - v[i];
            v[i] = target;
        }
    }
    return x;
}

double fusedPrimal(const Vector& c, const Vector& lambda, double lambda1, const Vector& x)
{
    double f = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        f += 0.5 * (x[i] - c[i]) * (x[i] - c[i]) + lambda1 * std::fabs(x[i]);
    }
    for (std::size_t k = 0; k + 1 < c.size(); ++k) {
        if (x[k + 1] != x[k]) {
            f += std::max(0.0, lambda[k]) * std::fabs(x[k + 1] - x[k]);
        }
    }
    return f;
}

// The optimality conditions of the TV prox: u_k = sum_{j<=k}(x_j - y_j) lies
// in [-lambda_k, lambda_k], equals +lambda_k where x steps up after k and
// -lambda_k where it steps down, and the sum over all samples is 0. Returns
// the largest violation relative to `scale`.
double kktViolation(const Vector& y, const Vector& lambda, const Vector& x, double scale)
{
    double worst = 0.0;
    double u = 0.0;
    const std::size_t p = y.size();
    for (std::size_t k = 0; k < p; ++k) {
        u += x[k] - y[k];
        if (k + 1 == p) {
            worst = std::max(worst, std::fabs(u));
            break;
        }
        const double l = std::max(0.0, lambda[k]);
        worst = std::max(worst, std::fabs(u) - l);
        const double step = x[k + 1] - x[k];
        if (step > 1e-9 * scale) {
            worst = std::max(worst, std::fabs(u - l));
        } else if (step < -1e-9 * scale) {
            worst = std::max(worst, std::fabs(u + l));
        }
    }
    return worst / scale;
}

struct ProxCase {
    std::string name;
    Vector y;
    Vector lambda;
    Vector expected;  // empty: only the reference
};

const double kInf = std::numeric_limits<double>::infinity();

std::vector<ProxCase> proxCases()
{
    return {
        {"one sample", {3.5}, {}, {3.5}},
        {"two samples apart", {0.0, 5.0}, {1.0}, {1.0, 4.0}},
        {"two samples fused", {0.0, 1.5}, {1.0}, {0.75, 0.75}},
        {"two samples at the threshold", {0.0, 2.0}, {1.0}, {1.0, 1.0}},
        {"constant", {2.0, 2.0, 2.0, 2.0, 2.0}, {1.0, 0.5, 3.0, 1.0}, {2.0, 2.0, 2.0, 2.0, 2.0}},
        {"two plateaus", {0.0, 0.0, 3.0, 3.0}, {1.0, 1.0, 1.0}, {0.5, 0.5, 2.5, 2.5}},
        {"alternating", {1, -1, 1, -1, 1, -1, 1, -1}, {0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3},
         {0.7, -0.4, 0.4, -0.4, 0.4, -0.4, 0.4, -0.7}},
        {"alternating, fused", {1, -1, 1, -1, 1, -1}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}},
        {"zero weights keep y", {4.0, -1.0, 2.5, 7.0}, {0.0, 0.0, 0.0}, {4.0, -1.0, 2.5, 7.0}},
        {"negative and NaN weights count as zero", {4.0, -1.0, 2.5},
         {-1.0, std::nan("")}, {4.0, -1.0, 2.5}},
        {"huge weights give the mean", {1.0, 5.0, -2.0, 8.0, 3.0}, {1e300, 1e300, 1e300, 1e300},
         {3.0, 3.0, 3.0, 3.0, 3.0}},
        {"infinite weights give the mean", {1.0, 5.0, -2.0, 8.0}, {kInf, kInf, kInf}, {3, 3, 3, 3}},
        {"one zero weight splits two fused halves", {1.0, 3.0, 10.0, 14.0}, {kInf, 0.0, kInf},
         {2.0, 2.0, 12.0, 12.0}},
        {"ties", {1.0, 1.0, 2.0, 2.0, 1.0, 1.0, 2.0, 2.0}, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, {}},
        {"staircase", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
         {}},
        {"mixed weights", {3.0, -2.0, 0.5, 4.0, 4.1, -1.0, 2.0}, {0.2, 2.0, 0.0, 0.7, 5.0, 0.1}, {}},
        {"spike", {0, 0, 0, 10, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {}},
        {"weight larger inside", {0, 2, 0, 2, 0, 2}, {0.1, 3.0, 0.1, 3.0, 0.1}, {}},
    };
}

TEST(ChainTvProx, MatchesTheDualReferenceAndTheWorkedValues)
{
    for (const ProxCase& test : proxCases()) {
        SCOPED_TRACE(test.name);
        const std::size_t p = test.y.size();
        Vector x(p, -99.0);
        proxChainTv(test.y.data(), test.lambda.data(), p, x.data());
        const Vector reference = dualCoordinateDescent(test.y, test.lambda, 0.0, 200000);
        for (std::size_t i = 0; i < p; ++i) {
            EXPECT_NEAR(x[i], reference[i], 1e-9) << "sample " << i;
            if (!test.expected.empty()) {
                EXPECT_NEAR(x[i], test.expected[i], 1e-13) << "sample " << i;
            }
        }
        EXPECT_LE(kktViolation(test.y, test.lambda, x, 1.0), 1e-12);
    }
}

TEST(ChainTvProx, DualIsFeasibleAndClosesTheGap)
{
    for (const ProxCase& test : proxCases()) {
        SCOPED_TRACE(test.name);
        const std::size_t p = test.y.size();
        Vector x(p);
        Vector u(p > 0 ? p - 1 : 0, -99.0);
        proxChainTvWithDual(test.y.data(), test.lambda.data(), p, x.data(), u.data());
        for (std::size_t k = 0; k + 1 < p; ++k) {
            EXPECT_LE(std::fabs(u[k]), std::max(0.0, test.lambda[k])) << "edge " << k;
        }
        const double gap =
            chainFusedGap(test.y.data(), test.lambda.data(), 0.0, p, x.data(), u.data(), nullptr);
        EXPECT_GE(gap, 0.0);
        EXPECT_LE(gap, 1e-14 * std::max(1.0, fusedPrimal(test.y, test.lambda, 0.0, x)));
    }
}

// The gap formula against the two objectives computed plainly, at a point
// and a dual pair that are not optimal (so that every term counts).
TEST(ChainTvProx, GapIsPrimalMinusDual)
{
    const Vector c = {1.0, -2.0, 3.0, 0.5};
    const Vector lambda = {0.5, 1.0, 0.25};
    const double lambda1 = 0.3;
    const Vector x = {0.2, -1.0, 1.5, 1.5};
    const Vector u = {0.1, -0.9, 0.25};
    const Vector v = {0.3, -0.1, 0.0, 0.2};
    // z = c - D'u - v with (D'u)_i = u_{i-1} - u_i.
    const Vector z = {c[0] - (0.0 - u[0]) - v[0], c[1] - (u[0] - u[1]) - v[1],
                      c[2] - (u[1] - u[2]) - v[2], c[3] - (u[2] - 0.0) - v[3]};
    double halfC = 0.0;
    double halfZ = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        halfC += 0.5 * c[i] * c[i];
        halfZ += 0.5 * z[i] * z[i];
    }
    const double dual = halfC - halfZ;
    const double expected = fusedPrimal(c, lambda, lambda1, x) - dual;
    EXPECT_NEAR(chainFusedGap(c.data(), lambda.data(), lambda1, c.size(), x.data(), u.data(),
                              v.data()),
                expected, 1e-14);
    EXPECT_GT(expected, 0.1);
}

TEST(ChainFusedProx, IsTheSoftThresholdOfTheTvProxAndMatchesTheReference)
{
    for (const double lambda1 : {0.0, 0.1, 0.6, 2.0, 50.0}) {
        for (const ProxCase& test : proxCases()) {
            SCOPED_TRACE(test.name + ", lambda1 " + std::to_string(lambda1));
            const std::size_t p = test.y.size();
            Vector x(p);
            const double gap =
                proxChainFused(test.y.data(), test.lambda.data(), lambda1, p, x.data());
            const Vector reference =
                dualCoordinateDescent(test.y, test.lambda, lambda1, 200000);
            for (std::size_t i = 0; i < p; ++i) {
                EXPECT_NEAR(x[i], reference[i], 1e-9) << "sample " << i;
            }
            EXPECT_GE(gap, 0.0);
            EXPECT_LE(gap, 1e-14 * std::max(1.0, fusedPrimal(test.y, test.lambda, lambda1, x)));
        }
    }
}

// The forms of the fused prox that read a caller's signed weights w and a
// scale (lambda_k = scale*|w_k|), or one weight for every edge, and that
// write x over c: the same bits as proxChainFused with those lambda, and the
// primal objective at x.
TEST(ChainFusedProx, ScaledAndUniformWeightsAndInPlaceGiveTheSameBits)
{
    const double scale = 0.7;
    for (const double lambda1 : {0.0, 0.1, 2.0}) {
        for (const ProxCase& test : proxCases()) {
            SCOPED_TRACE(test.name + ", lambda1 " + std::to_string(lambda1));
            const std::size_t p = test.y.size();
            Vector w(test.lambda.size());
            Vector lambda(test.lambda.size());
            for (std::size_t k = 0; k < w.size(); ++k) {
                w[k] = (k % 2 == 1 ? -1.0 : 1.0) * test.lambda[k] / scale;
                lambda[k] = scale * std::fabs(w[k]);
            }
            Vector plain(p);
            const double gap = proxChainFused(test.y.data(), lambda.data(), lambda1, p,
                                              plain.data());
            Vector scaled(p);
            const ChainFusedSolution solution = proxChainFusedScaled(
                test.y.data(), w.data(), scale, lambda1, p, scaled.data());
            EXPECT_EQ(scaled, plain);
            EXPECT_EQ(solution.gap, gap);
            Vector inPlace = test.y;
            const ChainFusedSolution again = proxChainFusedScaled(
                inPlace.data(), w.data(), scale, lambda1, p, inPlace.data());
            EXPECT_EQ(inPlace, plain);
            EXPECT_EQ(again.gap, gap);
            EXPECT_EQ(again.primal, solution.primal);
            const double primal = fusedPrimal(test.y, lambda, lambda1, plain);
            EXPECT_NEAR(solution.primal, primal, 1e-14 * std::max(1.0, primal));

            // One weight for every edge: that of the case's first edge.
            if (p < 2) {
                continue;
            }
            const Vector one(p - 1, w[0]);
            const Vector oneLambda(p - 1, lambda[0]);
            Vector uniformPlain(p);
            const double uniformGap = proxChainFused(test.y.data(), oneLambda.data(), lambda1, p,
                                                     uniformPlain.data());
            Vector uniform = test.y;
            const ChainFusedSolution byOne = proxChainFusedUniform(
                uniform.data(), w[0], scale, lambda1, p, uniform.data());
            EXPECT_EQ(uniform, uniformPlain);
            EXPECT_EQ(byOne.gap, uniformGap);
            Vector fromArray(p);
            EXPECT_EQ(proxChainFusedScaled(test.y.data(), one.data(), scale, lambda1, p,
                                           fromArray.data())
                          .primal,
                      byOne.primal);
        }
    }
}

// Long random signals, where the walk restarts many times: piecewise
// constant with noise, random walks, and weights drawn per edge over six
// decades. The optimality conditions and the gap certify each answer.
TEST(ChainTvProx, LongSignalsMeetTheOptimalityConditions)
{
    std::mt19937_64 generator(20131101);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> exponent(-3.0, 3.0);
    for (const std::size_t p : {50u, 1000u, 20000u}) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE("p " + std::to_string(p) + ", kind " + std::to_string(kind));
            Vector y(p);
            Vector lambda(p - 1);
            double level = 0.0;
            for (std::size_t i = 0; i < p; ++i) {
                if (kind == 0 && i % 37 == 0) {
                    level = 5.0 * normal(generator);
                } else if (kind == 1) {
                    level += normal(generator);
                }
                y[i] = level + normal(generator);
            }
            for (std::size_t k = 0; k + 1 < p; ++k) {
                lambda[k] = kind == 2 ? std::pow(10.0, exponent(generator)) : 1.5;
            }
            Vector x(p);
            Vector u(p - 1);
            proxChainTvWithDual(y.data(), lambda.data(), p, x.data(), u.data());
            double scale = 1.0;
            for (const double value : y) {
                scale = std::max(scale, std::fabs(value));
            }
            EXPECT_LE(kktViolation(y, lambda, x, scale), 1e-9);
            const double gap =
                chainFusedGap(y.data(), lambda.data(), 0.0, p, x.data(), u.data(), nullptr);
            EXPECT_LE(gap, 1e-13 * fusedPrimal(y, lambda, 0.0, x));
        }
    }
}

}  // namespace
