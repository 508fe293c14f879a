// Independent references for the pair-split tests: objectives written straight
// from their definitions, and a primal-dual solver (Condat-Vu) for the convex
// pairwise-maximum problem that shares no code and no splitting with the ADMM
// solver under test (plain loops, an explicit dense pair operator, no
// factorisation).
#pragma once

#include <cstdint>
#include <vector>

#include "test_problems.h"

// A random problem whose weights are made non-negative, as the gateway hands
// them to the pair-split plug-ins.
RandomProblem makePairProblem(std::uint64_t n, std::uint64_t p, std::uint64_t nEdges,
                              unsigned seed, bool allowSelfLoops = false);

// 0.5*||A*x - y||^2 - g'x + b*sum|x_i| + gamma*sum_k w_k*max(|x_i|, |x_j|);
// g may be empty (taken as zero).
double pairMaxObjective(const RandomProblem& problem, const std::vector<double>& x,
                        const std::vector<double>& g, double b, double gamma);

// The true magnitude-difference objectives:
//   plain:  0.5*||A*x - y||^2 + lambda1*sum|x_i| + lambda2*sum w*||x_i| - |x_j||
//   capped: 0.5*||A*x - y||^2 + (lambda1/tau)*sum min(|x_i|, tau)
//           + (lambda2/tau)*sum w*min(||x_i| - |x_j||, tau)
double magnitudeObjectiveReference(const RandomProblem& problem, const std::vector<double>& x,
                                   double lambda1, double lambda2, bool capped, double tau);

// Minimiser of pairMaxObjective by Condat-Vu primal-dual iterations on
//   smooth term 0.5*||A*x - y||^2 - g'x, prox term b*||x||_1,
//   dual term (gamma/2)*||K*x||_1 with K rows w*(e_i - e_j), w*(e_i + e_j).
std::vector<double> minimisePairMaxReference(const RandomProblem& problem,
                                             const std::vector<double>& g, double b,
                                             double gamma, std::uint64_t iterations);
