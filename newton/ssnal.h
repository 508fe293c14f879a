// A semismooth Newton augmented Lagrangian method for the problem of
// newton_problem.h, on the splitting x = z, D*x = t.
//
// The augmented Lagrangian, minimised over z and t in closed form (soft
// thresholds), leaves a function of x alone,
//   phi(x) = 0.5*||A*x||^2 - c'x + sum_i h(sigma*x_i + u_i; a_i) + sum_k h(sigma*(Dx)_k + v_k; beta_k),
//   h(q; a) = q^2/(2 sigma) where |q| <= a, (a*|q| - a^2/2)/sigma elsewhere,
// which is convex with a Lipschitz gradient
//   A'A x - c + clip(sigma*x + u, a) + D' clip(sigma*D*x + v, beta)
// and the generalised Hessian A'A + sigma*(P1 + D'P2*D) (newton_system.h).
// Each outer step minimises phi by Newton steps with an Armijo line search,
// then sets the multipliers to the clipped values (which keeps them inside
// their boxes) and raises sigma while the splits are far from consistent.
// The returned x is z, the soft-thresholded point: its zeros are exact. The
// method stops when the duality gap at z certifies the relative accuracy
// (the problem's certifier) and both relative residuals are within it too.
#pragma once

#include <cstdint>
#include <vector>

#include "newton_problem.h"
#include "newton_system.h"

// What a solve carries over to the next one on a λ path: x, the
// multipliers and sigma. sigma = 0 marks a cold state.
struct NewtonState {
    std::vector<double> x;  // p
    std::vector<double> u;  // p
    std::vector<double> v;  // rows
    double sigma = 0.0;
};

struct NewtonControl {
    double relTol = 1e-6;                // the certified relative gap asked for
    std::uint64_t maxSteps = 1000;       // Newton steps over the whole solve
};

struct NewtonOutcome {
    bool converged = false;       // the gap certified relTol
    bool factorizationFailed = false;  // a Newton system could not be factorised (x: the start)
    std::uint64_t steps = 0;      // Newton steps (one factorisation each)
    std::uint64_t outer = 0;      // multiplier updates
    double relativeGap = 0.0;     // certified at the returned x
    double primalResidual = 0.0;  // ||(x - z, Dx - t)|| of the last outer step
    double relPrimal = 0.0;       // and over max|c_i|/columnScale + ||x|| + ||Dx||
    double relDual = 0.0;         // ||grad phi|| over max|c_i| + ||u||
    double gradient = 0.0;        // ||grad phi|| at its end
    double sigma = 0.0;
};

// Sizes a cold state.
void coldStartNewton(NewtonState& state, std::uint64_t p, std::uint64_t rows);

// Solves from the state (cold or warm) and leaves the result in x (p values)
// and the state. Polls the host's interrupt once per Newton step.
void solveNewton(const NewtonProblem& problem, NewtonSystem& system, NewtonState& state,
                 const NewtonControl& control, double* x, NewtonOutcome& outcome);
