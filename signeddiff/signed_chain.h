// The exact route of edgediff under the relative stop and the automatic
// route (opts.solver 'auto', the default): where A'A is the
// identity (A = I, checked entry by entry) and the weighted edges form a
// chain (or disjoint chains, any order, orientation and signs), the problem
// of each λ pair is
//     0.5*||x - A'y||^2 + lambda1*||x||_1 + lambda2*sum_k w_k*|xi_{t+1} - xi_t|
// along the chain, whose minimiser is one TV prox and a soft-threshold
// (prox/chain_tv.h), with its duality gap as the certificate. Penalty
// factors with a lambda1 > 0 rule it out (one soft-threshold weighs every
// coefficient alike). Where A = I itself and the edges lie in chain order,
// nothing of size p is allocated: each pair is one walk from y into x.
#pragma once

#include "solve_params.h"
#include "solve_run.h"

// Solves the whole path when the route applies and returns true; the reports
// say route `chain`, no ADMM iteration, and the certified relative gap.
// Returns false, with x and params.wt untouched, when it does not apply.
// The general layout rewrites params.wt as every set-up does (magnitudes);
// the walk in chain order reads the signed weights and leaves them.
bool solveSignedDiffOnChain(const SolveProblem& problem, const LambdaPath& path, double* x,
                            const SolveParams& params, const SolveRun& run);
