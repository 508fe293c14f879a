// Reproducible benchmark problems: a dense regression A*x ~ y and a random
// graph of about four edges per coefficient.
#pragma once

#include <cstdint>
#include <vector>

#include "edge_list.h"
#include "solve_params.h"

struct BenchProblem {
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    std::vector<double> A;              // n-by-p, column-major, entries N(0, 1/n)
    std::vector<double> y;              // A*xTrue + noise
    std::vector<Edge> edges;            // distinct endpoints, no self-loops
    std::vector<double> signedWeights;  // caller weights for the signed-difference plug-ins
    std::vector<double> pairWeights;    // their absolute values, for the pair-split plug-ins
};

// The same seed gives the same problem on every machine (the generator does
// not use the standard library's distributions, whose output may differ
// between library versions).
BenchProblem makeBenchProblem(std::uint64_t n, std::uint64_t p, std::uint64_t nEdges,
                              std::uint64_t seed);

// A record with the gateway's defaults (rho 5, tau 0.15) and the given
// iteration counts and tolerances; wt points at `weights`, which the set-ups
// rewrite in place, so every call needs a fresh copy of the caller weights.
SolveParams benchParams(const BenchProblem& problem, std::vector<double>& weights,
                        std::uint64_t maxIter, std::uint64_t aMaxIter, double tol, double aTol);

// The penalty weights used in every run: moderate enough that the solution is
// sparse but not empty.
constexpr double kLambda1 = 0.05;
constexpr double kLambda2 = 0.02;
