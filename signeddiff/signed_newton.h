// The signed-difference plug-ins on the Newton route (newton/ssnal.h): the
// edges as rows e_i + s_k*e_j with bound b*w_k, the convex solve of each λ
// pair and each DC pass of the capped variants, warm along the path.
#pragma once

#include "solve_params.h"
#include "solve_run.h"
#include "solve_signed_diff_capped.h"

// Whether this call goes the Newton route (newton/newton_choice.h).
bool signedUsesNewton(const SolveProblem& problem, const LambdaPath& path,
                      const SolveParams& params, const SolveRun& run);

// The whole path by the Newton route. capped = CappedTerms::none is edgediff.
void solveSignedDiffNewton(const SolveProblem& problem, const LambdaPath& path, double* x,
                           const SolveParams& params, const SolveRun& run, CappedTerms capped);
