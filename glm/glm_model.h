// Generalised linear models over the seven penalties: the loss family, the
// observation weights, the offset and the unpenalised intercept of a call,
// which penalty the plug-in adds (for the objective the outer loop compares),
// and the driver that solves one penalised least-squares problem.
#pragma once

#include <cstdint>

#include "solve_params.h"
#include "solve_run.h"

// The loss, a sum over samples with eta = offset + a + A*x:
//   gaussian  0.5*w_i*(y_i - eta_i)^2
//   binomial  w_i*(log(1 + exp(eta_i)) - y_i*eta_i),  y_i in {0, 1}
//   poisson   w_i*(exp(eta_i) - y_i*eta_i),           y_i >= 0
enum class GlmFamily { gaussian, binomial, poisson };

struct GlmModel {
    GlmFamily family = GlmFamily::gaussian;
    const double* weights = nullptr;  // n observation weights >= 0, or null: all 1
    const double* offset = nullptr;   // n values added to eta, or null: none
    bool intercept = false;           // fit the unpenalised a (else a = 0)
    // Pairs without an edge term solve their outer steps on working sets of
    // features (glm_solve.h); false keeps every step on the whole design (the
    // loop the nested one is compared with).
    bool nested = true;
};

// A call on today's problem: least squares, no weights, offset or intercept.
inline bool isPlainLeastSquares(const GlmModel& model)
{
    return model.family == GlmFamily::gaussian && model.weights == nullptr &&
           model.offset == nullptr && !model.intercept;
}

// The plug-in's penalty, as the outer loop evaluates it:
//   signedEdges   lambda1*sum f_i*C1(|x_i|) + lambda2*sum |w_k|*C2(|x_i + s_k*x_j|)
//                 (s_k = -1 for a positive weight, +1 for a negative one, 0 for 0)
//   pairMax       lambda1*sum f_i*|x_i| + lambda2*sum w_k*max(|x_i|, |x_j|)
//   magnitude     lambda1*sum f_i*C1(|x_i|) + lambda2*sum w_k*C2(||x_i| - |x_j||)
// C(t) = t, or min(t, tau)/tau where the term is capped; f the penalty factors.
enum class GlmEdgeTerm { signedEdges, pairMax, magnitude };

struct GlmPenalty {
    GlmEdgeTerm edge = GlmEdgeTerm::signedEdges;
    bool coefficientCapped = false;
    bool edgeCapped = false;
};

// A family driver: the penalised least-squares problem of `problem` for every
// λ pair of `path` (plugin_table.h's drivers have this type).
using GlmInnerDriver = void (*)(const SolveProblem& problem, const LambdaPath& path, double* x,
                                const SolveParams& params, const SolveRun& run);
