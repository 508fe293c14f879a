// The pair-split plug-ins on the Newton route (newton/ssnal.h): each edge as
// its two rows e_i - e_j and e_i + e_j with bound (edge weight)*scale*w_k,
// the convex solve of edgemax and each DC pass of edgemag and
// edgemag_capboth, warm along the path and from pass to pass.
#pragma once

#include "solve_pair_mag.h"
#include "solve_params.h"
#include "solve_run.h"

// Whether this call goes the Newton route (newton/newton_choice.h).
bool pairUsesNewton(const SolveProblem& problem, const LambdaPath& path,
                    const SolveParams& params, const SolveRun& run);

// edgemax: the convex problem with pair scale 0.5.
void solvePairMaxNewton(const SolveProblem& problem, const LambdaPath& path, double* x,
                        const SolveParams& params, const SolveRun& run);

// edgemag (plain) and edgemag_capboth (capped): DC passes with pair scale 1.
void solvePairMagNewton(const SolveProblem& problem, const LambdaPath& path, double* x,
                        const SolveParams& params, const SolveRun& run,
                        MagnitudePenalty penalty);
