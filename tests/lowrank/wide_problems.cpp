/*
 * Builds a reproducible random test problem and measures how far two vectors are apart. One
 * engine, seeded by the caller, feeds the design, the noise, the edges and the weights, so adding
 * or moving a draw changes what is drawn after it. Edges and weights are pushed together, so index
 * k means the same edge in both.
 */
#include "wide_problems.h"

#include <cmath>
#include <random>

WideProblem makeWideProblem(std::uint64_t n, std::uint64_t p, const GraphShape& shape,
                            unsigned seed)
{
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<std::uint64_t> pick(0, p - 1);

    WideProblem problem;
    problem.n = n;
    problem.p = p;
    problem.A.resize(n * p);
    for (double& value : problem.A) {
        value = normal(engine);
    }
    // y from a sparse truth with groups, plus noise.
    problem.y.assign(n, 0.0);
    for (std::uint64_t r = 0; r < n; ++r) {
        double sum = 0.0;
        for (std::uint64_t c = 0; c < p; c += 3) {
            sum += problem.A[r + c * n] * ((c % 2 == 0) ? 1.0 : -0.75);
        }
        problem.y[r] = sum + 0.3 * normal(engine);
    }

    auto addEdge = [&](Edge edge) {
        problem.edges.push_back(edge);
        const double magnitude = 0.5 + unit(engine);
        problem.weights.push_back(unit(engine) < shape.negativeShare ? -magnitude : magnitude);
    };
    if (p > 1) {
        // Self-loops are drawn again, not counted. For p = 1 every draw would be one and the loop
        // would never end, hence the test above.
        while (problem.edges.size() < shape.randomEdges) {
            const Edge edge{pick(engine), pick(engine)};
            if (edge.i != edge.j) {
                addEdge(edge);
            }
        }
    }
    for (std::uint64_t k = 0; k < shape.selfLoops; ++k) {
        const std::uint64_t i = pick(engine);
        addEdge({i, i});
    }
    // Fixed before the loop so that copies are taken only from the edges present now; each copy
    // draws its own weight and sign.
    const std::uint64_t existing = problem.edges.size();
    for (std::uint64_t k = 0; k < shape.repeats && existing > 0; ++k) {
        const Edge edge = problem.edges[k % existing];
        addEdge(k % 2 == 0 ? edge : Edge{edge.j, edge.i});
    }
    for (std::uint64_t k = 0; k < shape.zeroWeights && !problem.weights.empty(); ++k) {
        problem.weights[(k * 7) % problem.weights.size()] = 0.0;
    }
    return problem;
}

double relativeDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double difference = 0.0;
    double size = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference += (a[i] - b[i]) * (a[i] - b[i]);
        size += b[i] * b[i];
    }
    // Against a zero b the absolute error is returned, which avoids dividing by zero.
    if (size == 0.0) {
        return std::sqrt(difference);
    }
    return std::sqrt(difference / size);
}
