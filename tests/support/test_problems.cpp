/*
 * Builds seeded regression problems with a random signed graph, and judges an answer by plain
 * loops over the data. A caller makes a problem, passes a weight vector to defaultParams for a
 * parameter record, solves, and then hands an objective and the answer to largestDecrease. A is
 * column-major throughout, with entry (r, c) at r + c*n.
 */
#include "test_problems.h"

#include <random>

RandomProblem makeRandomProblem(std::uint64_t n, std::uint64_t p, std::uint64_t nEdges,
                                unsigned seed, double negativeShare, bool allowSelfLoops)
{
    // One engine feeds every draw in turn: A, the noise, then each edge with its weight.
    // Reordering or adding a draw changes the problem that a given seed yields.
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);

    RandomProblem problem;
    problem.n = n;
    problem.p = p;
    problem.A.resize(n * p);
    for (double& value : problem.A) {
        value = normal(engine);
    }

    // A sparse truth with a few groups of equal magnitude, so that the graph
    // terms have something to find.
    std::vector<double> xTrue(p, 0.0);
    for (std::uint64_t i = 0; i < p; i += 4) {
        xTrue[i] = (i % 8 == 0) ? 1.5 : -1.0;
    }
    problem.y.assign(n, 0.0);
    for (std::uint64_t r = 0; r < n; ++r) {
        double sum = 0.0;
        for (std::uint64_t c = 0; c < p; ++c) {
            sum += problem.A[r + c * n] * xTrue[c];
        }
        problem.y[r] = sum + 0.5 * normal(engine);
    }

    // Both ends are included, so p must be at least 1, and at least 2 when edges are wanted
    // without self-loops, or the loop below would never end.
    std::uniform_int_distribution<std::uint64_t> pick(0, p - 1);
    while (problem.edges.size() < nEdges) {
        Edge edge{pick(engine), pick(engine)};
        if (edge.i == edge.j && !allowSelfLoops) {
            continue;
        }
        problem.edges.push_back(edge);
        const double magnitude = 0.5 + unit(engine);
        problem.weights.push_back(unit(engine) < negativeShare ? -magnitude : magnitude);
    }
    return problem;
}

SolveParams defaultParams(std::uint64_t n, std::uint64_t p, std::vector<double>& weights)
{
    SolveParams params{};
    params.nRows = n;
    params.nCols = p;
    params.nEdges = weights.size();
    params.maxIter = 100;
    params.aMaxIter = 1000;
    params.rho = 5.0;
    params.tol = 0.001;
    params.tau = 0.0;
    params.aTol = 0.001;
    params.wt = weights.data();
    return params;
}

double halfResidualSquared(const RandomProblem& problem, const std::vector<double>& x)
{
    double sum = 0.0;
    for (std::uint64_t r = 0; r < problem.n; ++r) {
        double fit = -problem.y[r];
        for (std::uint64_t c = 0; c < problem.p; ++c) {
            fit += problem.A[r + c * problem.n] * x[c];
        }
        sum += fit * fit;
    }
    return 0.5 * sum;
}

double largestDecrease(const std::function<double(const std::vector<double>&)>& objective,
                       const std::vector<double>& x, const std::vector<Edge>& edges,
                       double step)
{
    const double base = objective(x);
    double worst = 0.0;
    // Single moves can miss a descent: where x_i = x_j, moving one of them pays for |x_i - x_j|,
    // while moving both together leaves that term at 0. A signOfJ of 0 moves i alone.
    auto probe = [&](std::uint64_t i, std::uint64_t j, double signOfJ) {
        for (double direction : {step, -step}) {
            std::vector<double> moved = x;
            moved[i] += direction;
            if (signOfJ != 0.0) {
                moved[j] += signOfJ * direction;
            }
            const double decrease = base - objective(moved);
            if (decrease > worst) {
                worst = decrease;
            }
        }
    };
    for (std::uint64_t i = 0; i < x.size(); ++i) {
        probe(i, i, 0.0);
    }
    for (const Edge& edge : edges) {
        if (edge.i != edge.j) {
            probe(edge.i, edge.j, 1.0);
            probe(edge.i, edge.j, -1.0);
        }
    }
    return worst;
}
