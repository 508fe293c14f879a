// The penalised generalised linear model of a call, by the standard outer
// loop: at the current eta = offset + a + A*x the loss is replaced by its
// quadratic model, a weighted least-squares problem
//   0.5*sum v_i*(z_i - a - A_i x)^2 + penalty(x),
// which the family driver solves as its own least-squares problem with the
// design diag(sqrt(v))*A and response sqrt(v)*z (with the intercept: both
// centred by the v-weighted means, a recovered afterwards), warm-started at
// the current x. That design is A itself with a row weight and a centring
// folded into its products (problem/design.h), so a step copies nothing of
// A and a sparse A stays sparse; A'y and A'A*x of each step's problem come
// from one pass over A and are handed to the driver. A step that does not decrease the penalised objective
// loss + penalty is halved until it does. Whatever the drivers do (routes,
// working sets, DC passes) the model gets.
//
// A pair without an edge term (no edges, λ2 = 0 or every edge weight 0)
// under the relative stop, with plain L1 coefficients and not the formed
// Newton design, nests the other way round (glmnet's scheme): the outer
// steps run on the columns of a working set W only, W = the start's
// support, the unpenalised features and the sequential strong rule's
// candidates on the loss gradient A'(w*(mu - y)) at the start (|g_j| >=
// (2*λ1 - λ1 of the pair before)*f_j). Then one pass over A checks the
// features outside W at 0 (|g_j| <= λ1*f_j); the largest violators join W
// (at most max(16, |W|) per round) and the steps resume from the answer.
// That pass's gradient seeds the next warm pair's W. A settled loop on W
// whose last inner solve missed its certificate takes up to two more steps.
// workingSetSize is the final |W| and workingSetRounds the solves of W.
#pragma once

#include "glm_model.h"

// Stops: `converged` when the relative change of the objective over each of
// the last two outer steps is at most tol (aRelTol, or params.tol under the
// classic stop), or (a pair warm-started from the one before) over the last
// one when it and the step before were full steps and the one before changed
// the objective by at most sqrt(tol), and
// the last inner solve met its test; `saturated` when the
// deviance explained passes kSaturatedDevianceRatio (glmnet's rule; the
// binomial classes separate or Poisson counts are fitted exactly);
// `outerLimit` after kMaxOuterSteps. The Gaussian loss is its own quadratic
// model: one step solves it.
constexpr std::uint64_t kMaxOuterSteps = 100;
constexpr double kSaturatedDevianceRatio = 0.999;

// x (p by path.count) holds each pair's start on entry, as for a driver.
// run.reports (path.count records, or null) receive the figures, the
// intercept among them.
void solveGlm(const GlmModel& model, const GlmPenalty& penalty, GlmInnerDriver driver,
              const SolveProblem& problem, const LambdaPath& path, double* x,
              const SolveParams& params, const SolveRun& run);
