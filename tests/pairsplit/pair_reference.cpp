/*
 * Evaluates two penalised least-squares objectives by direct summation and minimises the
 * pairwise-maximum one with a dense primal-dual loop. The solver forms the Gram matrix and pair
 * operator, derives its step sizes from their norms, then alternates a shrinkage step on x with a
 * clamped step on the dual vector q. Its result can go back into pairMaxObjective with the same g,
 * b and gamma. Work per iteration grows as p*p plus edges*p, which suits small problems.
 */
#include "pair_reference.h"

#include <algorithm>
#include <cmath>

RandomProblem makePairProblem(std::uint64_t n, std::uint64_t p, std::uint64_t nEdges,
                              unsigned seed, bool allowSelfLoops)
{
    RandomProblem problem = makeRandomProblem(n, p, nEdges, seed, 0.3, allowSelfLoops);
    // Solver and objective agree only for w >= 0: the sign of w drops out of the absolute rows of
    // K, but not out of the sum in pairMaxObjective.
    for (double& w : problem.weights) {
        w = std::fabs(w);
    }
    return problem;
}

double pairMaxObjective(const RandomProblem& problem, const std::vector<double>& x,
                        const std::vector<double>& g, double b, double gamma)
{
    double value = halfResidualSquared(problem, x);
    for (std::uint64_t i = 0; i < problem.p; ++i) {
        value += b * std::fabs(x[i]);
        if (!g.empty()) {
            value -= g[i] * x[i];
        }
    }
    for (std::size_t k = 0; k < problem.edges.size(); ++k) {
        const Edge& e = problem.edges[k];
        // A self-loop contributes gamma*w*|x_i|.
        value += gamma * problem.weights[k] * std::max(std::fabs(x[e.i]), std::fabs(x[e.j]));
    }
    return value;
}

double magnitudeObjectiveReference(const RandomProblem& problem, const std::vector<double>& x,
                                   double lambda1, double lambda2, bool capped, double tau)
{
    double coefficientPart = 0.0;
    for (std::uint64_t i = 0; i < problem.p; ++i) {
        // The capped form divides by tau, so tau must be positive; with tau 0.5, |x_i| = 2 counts
        // 1 and |x_i| = 0.1 counts 0.2.
        coefficientPart += capped ? std::min(std::fabs(x[i]), tau) / tau : std::fabs(x[i]);
    }
    double edgePart = 0.0;
    for (std::size_t k = 0; k < problem.edges.size(); ++k) {
        const Edge& e = problem.edges[k];
        // Signs are ignored: x values 3 and -1 give a gap of 2, and a self-loop gives 0.
        const double gap = std::fabs(std::fabs(x[e.i]) - std::fabs(x[e.j]));
        edgePart += problem.weights[k] * (capped ? std::min(gap, tau) / tau : gap);
    }
    return halfResidualSquared(problem, x) + lambda1 * coefficientPart + lambda2 * edgePart;
}

namespace {

// Soft threshold, the prox of threshold*|.|, for threshold >= 0: with threshold 2, 5 becomes 3, -5
// becomes -3 and 1 becomes exactly 0.
double shrink(double value, double threshold)
{
    return value > threshold ? value - threshold
                             : (value < -threshold ? value + threshold : 0.0);
}

}  // namespace

std::vector<double> minimisePairMaxReference(const RandomProblem& problem,
                                             const std::vector<double>& g, double b,
                                             double gamma, std::uint64_t iterations)
{
    const std::uint64_t n = problem.n;
    const std::uint64_t p = problem.p;
    const std::size_t m = 2 * problem.edges.size();

    // Gram matrix and A'y, so the gradient is gram*x - aty - g.
    std::vector<double> gram(p * p, 0.0);
    std::vector<double> aty(p, 0.0);
    for (std::uint64_t r = 0; r < p; ++r) {
        for (std::uint64_t c = 0; c < p; ++c) {
            double sum = 0.0;
            for (std::uint64_t k = 0; k < n; ++k) {
                sum += problem.A[k + r * n] * problem.A[k + c * n];
            }
            gram[r + c * p] = sum;
        }
        for (std::uint64_t k = 0; k < n; ++k) {
            aty[r] += problem.A[k + r * n] * problem.y[k];
        }
    }

    // Dense pair operator K (m-by-p, row-major).
    std::vector<double> K(m * p, 0.0);
    // Two rows per edge, since |u - v| + |u + v| = 2*max(|u|, |v|); the factor gamma/2 cancels the
    // 2. For w = 2 and x values 3 and -1 the rows give 8 and 4, and 12/2 = 2*3. Accumulating with
    // += and -= lets a self-loop cancel to 0 in the first row and reach 2w in the second.
    for (std::size_t k = 0; k < problem.edges.size(); ++k) {
        const Edge& e = problem.edges[k];
        const double w = problem.weights[k];
        K[(2 * k) * p + e.i] += w;
        K[(2 * k) * p + e.j] -= w;
        K[(2 * k + 1) * p + e.i] += w;
        K[(2 * k + 1) * p + e.j] += w;
    }

    // Lipschitz constant of the gradient (largest eigenvalue of the Gram
    // matrix, by power iteration with a margin) and ||K||^2 (K'K is diagonal).
    std::vector<double> probe(p, 1.0);
    std::vector<double> image(p, 0.0);
    double lipschitz = 0.0;
    for (int round = 0; round < 1000 && p > 0; ++round) {
        double norm = 0.0;
        for (std::uint64_t r = 0; r < p; ++r) {
            double sum = 0.0;
            for (std::uint64_t c = 0; c < p; ++c) {
                sum += gram[r + c * p] * probe[c];
            }
            image[r] = sum;
            norm += sum * sum;
        }
        norm = std::sqrt(norm);
        if (norm == 0.0) {
            break;
        }
        lipschitz = norm;
        for (std::uint64_t r = 0; r < p; ++r) {
            probe[r] = image[r] / norm;
        }
    }
    // The small constant keeps the divisions below finite when the Gram matrix is zero.
    lipschitz = 1.05 * lipschitz + 1e-12;
    // Each edge's two rows cancel in the off-diagonal of K'K, so the largest column sum of squares
    // is the exact squared norm.
    double operatorNormSquared = 0.0;
    for (std::uint64_t c = 0; c < p; ++c) {
        double column = 0.0;
        for (std::size_t r = 0; r < m; ++r) {
            column += K[r * p + c] * K[r * p + c];
        }
        operatorNormSquared = std::max(operatorNormSquared, column);
    }

    // Step sizes with 1/primalStep - dualStep*||K||^2 = lipschitz/2 + margin.
    const double dualStep =
        operatorNormSquared > 0.0 ? 0.5 * lipschitz / operatorNormSquared : 1.0;
    const double primalStep = 1.0 / (lipschitz + 1e-3 * lipschitz);
    // Gamma must not be negative, because std::clamp needs its lower bound not above its upper.
    const double dualBound = 0.5 * gamma;

    std::vector<double> x(p, 0.0);
    std::vector<double> next(p, 0.0);
    std::vector<double> q(m, 0.0);
    // Runs a fixed count with no convergence test; zero iterations return the zero vector.
    for (std::uint64_t it = 0; it < iterations; ++it) {
        for (std::uint64_t r = 0; r < p; ++r) {
            double gradient = -aty[r] - (g.empty() ? 0.0 : g[r]);
            for (std::uint64_t c = 0; c < p; ++c) {
                gradient += gram[r + c * p] * x[c];
            }
            for (std::size_t row = 0; row < m; ++row) {
                gradient += K[row * p + r] * q[row];
            }
            next[r] = shrink(x[r] - primalStep * gradient, primalStep * b);
        }
        for (std::size_t row = 0; row < m; ++row) {
            double extrapolated = 0.0;
            for (std::uint64_t c = 0; c < p; ++c) {
                // Needs the whole of next and the old x, so the swap has to wait until q is
                // updated.
                extrapolated += K[row * p + c] * (2.0 * next[c] - x[c]);
            }
            q[row] = std::clamp(q[row] + dualStep * extrapolated, -dualBound, dualBound);
        }
        x.swap(next);
    }
    return x;
}
