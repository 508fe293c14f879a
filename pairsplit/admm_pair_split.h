// ADMM for  0.5*x'Qx - c'x + b*sum|x_i| + cc*||D*x||_1,
// D being the pair operator with pair scale a (rows a*w_k*(e_i - e_j) and
// a*w_k*(e_i + e_j) for edge k). The quadratic part is known only through
// "solve with M", M = Q + rho*diag(1 + 2*a^2*d_i), built by buildPairSystem.
#pragma once

#include <cstdint>
#include <vector>

#include "admm_control.h"
#include "admm_outcome.h"
#include "edge_list.h"
#include "solve_params.h"
#include "system_solve.h"

// The working vectors of a solve, kept by the caller so that a λ path can
// continue from where the previous solve ended; a cold start zeroes them.
struct PairAdmmState {
    std::vector<double> xPrev;
    std::vector<double> z;
    std::vector<double> t;    // split copy of D*x (2 per edge)
    std::vector<double> v;    // multiplier of D*x = t
    std::vector<double> u;    // multiplier of x = z
    std::vector<double> dx;   // D*x of the current iteration (scratch)
    std::vector<double> rhs;  // D'(rho*t - v) (scratch)
    std::vector<double> zPrev;        // z and t before the iteration: the dual residual
    std::vector<double> tPrev;
    std::vector<double> dualScratch;  // u + D'v (scratch)
    double previousResidual = 0.0;
    // The exact solve on the pattern the state brings was tried already
    // (polishPairStart) and refused: the next solve does not repeat it.
    bool startTried = false;
};

// Sizes the state for p coefficients and nEdges edges, all zero. Throws
// std::bad_alloc when it does not fit.
void coldStartPairAdmm(PairAdmmState& state, std::uint64_t p, std::uint64_t nEdges);

// Leaves the final sparse iterate z in x (p values; x is never read). Runs at
// most params.aMaxIter iterations from the state as given; all zeros when that
// is 0 on a cold state. Polls the host's interrupt once per iteration and
// throws SolveInterrupted when it is set.
// `control` chooses the stop test (admm_control.h): the classic one with
// params.aTol and params.rho, or the relative one, with rho adapted by
// residual balancing when the control asks for it and the system can change
// rho (rho is then the system's).
void admmPairSplit(double* x, SystemSolve& system, const double* c, EdgeList edges, double a,
                   double b, double cc, const SolveParams& params, PairAdmmState& state,
                   const ProgressClock& progress, AdmmOutcome& outcome,
                   const AdmmControl& control = AdmmControl{});

// A warm start's exact solve on the pattern its state brings (z, t, v), made
// before any iteration, so that a caller can make it before it sets up the
// system the iterations need: under the relative stop, with the pattern solve
// on, a budget of at least kPolishInterval iterations and a non-zero z. The
// same try, with the same rounds, as admmPairSplit's first. True when the
// certificate accepted the point: the state, x (p values) and outcome then
// hold it as admmPairSplit would have left it (one iteration, final rho
// `rho`). False marks the state as tried.
bool polishPairStart(double* x, const SolveParams& params, double rho, PairAdmmState& state,
                     AdmmOutcome& outcome, const AdmmControl& control);

// A cold-started solve with the dense factor: the form the tests use.
// iterationsRun, when given, receives the number of iterations made.
void admmPairSplit(double* x, const double* factor, const double* c, EdgeList edges,
                   double a, double b, double cc, SolveParams params,
                   std::uint64_t* iterationsRun = nullptr);
