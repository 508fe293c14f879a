// The objective of edgemax and its pair scale, shared by its ADMM driver and
// its Newton route.
#pragma once

#include "edge_list.h"
#include "solve_params.h"

// Pair scale 0.5 turns the solver's cc*(|x_i - x_j| + |x_i + x_j|)/2 per unit
// weight into cc*max(|x_i|, |x_j|).
constexpr double kPairMaxScale = 0.5;

// 0.5*RSS + lambda1*sum|x_i| + lambda2*sum w_k*max(|x_i|, |x_j|), r = A*x given.
double pairMaxObjective(const double* r, const double* y, const double* x, EdgeList edges,
                        const SolveParams& params, double lambda1, double lambda2,
                        const double* factor = nullptr);
