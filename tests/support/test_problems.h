// Small problem generators and reference objectives for the unit tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "edge_list.h"
#include "solve_params.h"

// A reproducible random regression problem: A (n-by-p, column-major, standard
// normal entries), y = A*xTrue + noise, and a random graph of nEdges edges
// (self-loops excluded unless allowSelfLoops) with weights drawn from
// +-[0.5, 1.5] (negative with probability negativeShare).
struct RandomProblem {
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    std::vector<double> A;
    std::vector<double> y;
    std::vector<Edge> edges;
    std::vector<double> weights;
};

RandomProblem makeRandomProblem(std::uint64_t n, std::uint64_t p, std::uint64_t nEdges,
                                unsigned seed, double negativeShare = 0.3,
                                bool allowSelfLoops = false);

// A record with the given sizes and the gateway's defaults for everything else;
// wt points at `weights` (which must outlive the record's use).
SolveParams defaultParams(std::uint64_t n, std::uint64_t p, std::vector<double>& weights);

// 0.5*||A*x - y||^2, computed plainly (no BLAS) as an independent reference.
double halfResidualSquared(const RandomProblem& problem, const std::vector<double>& x);

// The largest decrease of `objective` found by stepping from x by +-step along
// every coordinate direction e_i and every edge direction e_i + e_j and
// e_i - e_j (0 when no step decreases it). At a minimiser of a convex
// objective every such decrease is at most rounding-sized; a solver that
// converged to the wrong point shows a clear decrease in some direction.
double largestDecrease(const std::function<double(const std::vector<double>&)>& objective,
                       const std::vector<double>& x, const std::vector<Edge>& edges,
                       double step);
