// Problems for comparing the low-rank route with the dense one: any p
// relative to n, and graphs with self-loops, repeated edges, zero and
// negative weights.
#pragma once

#include <cstdint>
#include <vector>

#include "edge_list.h"

struct GraphShape {
    std::uint64_t randomEdges = 0;  // between distinct coefficients (when p > 1)
    std::uint64_t selfLoops = 0;
    std::uint64_t repeats = 0;      // copies of earlier edges, half of them reversed
    std::uint64_t zeroWeights = 0;  // edges whose weight is set to 0
    double negativeShare = 0.3;
};

struct WideProblem {
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    std::vector<double> A;  // n-by-p, column-major, N(0, 1) entries
    std::vector<double> y;
    std::vector<Edge> edges;
    std::vector<double> weights;  // the caller's signed weights, magnitudes in [0.5, 1.5)
};

WideProblem makeWideProblem(std::uint64_t n, std::uint64_t p, const GraphShape& shape,
                            unsigned seed);

// ||a - b|| / ||b|| (0 when both are zero).
double relativeDifference(const std::vector<double>& a, const std::vector<double>& b);
