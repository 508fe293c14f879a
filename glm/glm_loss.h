// The losses of the three families and what the outer loop takes from them:
// the value at eta, the deviance, the quadratic model (working weights and
// response) and the intercept of the null model.
#pragma once

#include <cstdint>

#include "glm_model.h"

// Binomial working weights are taken with mu clipped to [kMuFloor, 1 - kMuFloor]
// (and Poisson's with mu >= kMuFloor), so that no sample's weight is 0 while
// the fit approaches a class boundary.
constexpr double kMuFloor = 1e-5;

// The mean at eta: eta, 1/(1 + exp(-eta)) or exp(eta).
double glmMean(GlmFamily family, double eta);

// sum w_i*loss_i(eta_i) over n samples (w null: all 1). +Inf where
// exp overflows.
double glmLoss(const GlmModel& model, const double* y, const double* eta, std::uint64_t n);

// The loss of the saturated model (mu = y): 0 for the Gaussian and binomial
// families, sum w*(y - y*log y) for Poisson.
double saturatedLoss(const GlmModel& model, const double* y, std::uint64_t n);

// The quadratic model of the loss at eta: loss ~ 0.5*sum v_i*(z_i - (eta_i - offset_i))^2 + const.
// v (n values): the working weights w*mu'(eta); z: the working response
// (eta_i - offset_i) + (y_i - mu_i)/mu'(eta_i).
void workingProblem(const GlmModel& model, const double* y, const double* eta, std::uint64_t n,
                    double* v, double* z);

// The intercept of the null model (x = 0): the minimiser over a of the loss
// at eta = offset + a, by Newton's method from the weighted mean's link.
// Finite for the inputs the call layer accepts.
double nullIntercept(const GlmModel& model, const double* y, std::uint64_t n);
