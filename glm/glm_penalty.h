// The value of a plug-in's penalty at x (glm_model.h lists the seven forms),
// with penalty factors, for the outer loop's objective.
#pragma once

#include "glm_model.h"

// params.wt: the caller's weights (signed in the signed family, absolute in
// the pair family); factor: p penalty factors or null.
double penaltyValue(const GlmPenalty& penalty, const double* x, EdgeList edges,
                    const SolveParams& params, double lambda1, double lambda2,
                    const double* factor);
