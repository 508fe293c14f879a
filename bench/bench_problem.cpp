#include "bench_problem.h"

#include <cmath>

namespace {

// splitmix64: small, fast, and the same bits everywhere.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1) with 53 random bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    // Uniform integer below `bound` (the tiny modulo bias does not matter here).
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }

    // Standard normal by Box-Muller (one value per call; the second is dropped).
    double normal()
    {
        const double u1 = 1.0 - uniform();  // in (0, 1], so the log is finite
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

private:
    std::uint64_t state_;
};

}  // namespace

BenchProblem makeBenchProblem(std::uint64_t n, std::uint64_t p, std::uint64_t nEdges,
                              std::uint64_t seed)
{
    Generator generator(seed);
    BenchProblem problem;
    problem.n = n;
    problem.p = p;

    // Columns of roughly unit norm, so the penalty weights mean the same at
    // every size.
    const double scale = 1.0 / std::sqrt(static_cast<double>(n));
    problem.A.resize(n * p);
    for (double& value : problem.A) {
        value = generator.normal() * scale;
    }

    // One coefficient in ten is active, in runs of equal value so that the
    // graph terms have groups to find.
    std::vector<double> xTrue(p, 0.0);
    for (std::uint64_t i = 0; i < p; ++i) {
        if (i % 10 == 0) {
            xTrue[i] = (i % 20 == 0) ? 1.0 : -1.0;
        }
    }
    problem.y.assign(n, 0.0);
    for (std::uint64_t c = 0; c < p; ++c) {
        if (xTrue[c] != 0.0) {
            for (std::uint64_t r = 0; r < n; ++r) {
                problem.y[r] += problem.A[r + c * n] * xTrue[c];
            }
        }
    }
    for (double& value : problem.y) {
        value += 0.05 * generator.normal();
    }

    // Random edges between distinct coefficients; three in ten carry a
    // negative weight (sign +1 in the signed-difference plug-ins).
    problem.edges.reserve(nEdges);
    for (std::uint64_t k = 0; k < nEdges && p > 1; ++k) {
        const std::uint64_t i = generator.below(p);
        std::uint64_t j = generator.below(p - 1);
        if (j >= i) {
            ++j;
        }
        problem.edges.push_back(Edge{i, j});
        const double magnitude = 0.5 + generator.uniform();
        const bool negative = generator.uniform() < 0.3;
        problem.signedWeights.push_back(negative ? -magnitude : magnitude);
        problem.pairWeights.push_back(magnitude);
    }
    return problem;
}

SolveParams benchParams(const BenchProblem& problem, std::vector<double>& weights,
                        std::uint64_t maxIter, std::uint64_t aMaxIter, double tol, double aTol)
{
    SolveParams params{};
    params.nRows = problem.n;
    params.nCols = problem.p;
    params.nEdges = problem.edges.size();
    params.maxIter = maxIter;
    params.aMaxIter = aMaxIter;
    params.rho = 5.0;
    params.tol = tol;
    params.tau = 0.15;
    params.aTol = aTol;
    params.wt = weights.data();
    return params;
}
