// ADMM for  0.5*x'(A'A)x - c'x + a*sum|x_i| + b*sum_k |(D*x)_k|,
// the inner solver of the signed-difference plug-ins. The quadratic part is
// known only through "solve with M", M = A'A + rho*(I + D'D), built by
// buildSignedDiffSystem.
#pragma once

#include <cstdint>
#include <vector>

#include "admm_control.h"
#include "admm_outcome.h"
#include "duality_gap.h"
#include "edge_list.h"
#include "solve_params.h"
#include "system_solve.h"

// The working vectors of a solve. The caller keeps them so that a λ path can
// continue from where the previous solve ended; a cold start zeroes them.
struct SignedAdmmState {
    std::vector<double> xPrev;
    std::vector<double> z;
    std::vector<double> t;   // split variable for D*x
    std::vector<double> v;   // multiplier of D*x = t
    std::vector<double> u;   // multiplier of x = z
    std::vector<double> dx;  // D*x of the current iteration (scratch)
    std::vector<double> q;   // D'(rho*t - v) (scratch)
    std::vector<double> zPrev;        // z and t before the iteration: the dual residual
    std::vector<double> tPrev;
    std::vector<double> dualScratch;  // u + D'v (scratch)
    double rPrev = -1e37;    // the previous iteration's residual
    // The exact solve on the pattern the state brings was tried already
    // (polishSignedStart) and refused: the next solve does not repeat it.
    bool startTried = false;
};

// Sizes the state for p coefficients and nEdges edges, all zero. Throws
// std::bad_alloc when it does not fit.
void coldStartSignedAdmm(SignedAdmmState& state, std::uint64_t p, std::uint64_t nEdges);

// Leaves the final sparse iterate z in x (p values; x is never read). Runs at
// most params.aMaxIter iterations from the state as given; all zeros when that
// is 0 on a cold state. Polls the host's interrupt once per iteration and
// throws SolveInterrupted when it is set. `control` chooses the stop test
// (admm_control.h): the classic one with params.aTol and params.rho, or the
// relative one, with rho adapted by residual balancing when the control asks
// for it and the system can change rho (rho is then the system's).
void admmSignedDiff(double* x, SystemSolve& system, const double* c, EdgeList edges, double a,
                    double b, const SolveParams& params, const std::int64_t* edgeSign,
                    SignedAdmmState& state, const ProgressClock& progress, AdmmOutcome& outcome,
                    const AdmmControl& control = AdmmControl{});

// A warm start's exact solve on the pattern its state brings (z, t, v), made
// before any iteration, so that a caller can make it before it sets up the
// system the iterations need: under the relative stop, with the pattern solve
// on, a budget of at least kPolishInterval iterations and a non-zero z. True
// when the certificate accepted the point: the state, x (p values) and
// outcome then hold it as admmSignedDiff would have left it (one iteration,
// final rho `rho`). False marks the state as tried.
bool polishSignedStart(double* x, const SolveParams& params, double rho, SignedAdmmState& state, AdmmOutcome& outcome,
                       const AdmmControl& control);

// Whether x = 0 can pass the certificate of `problem` (signed family, linear
// term c) at relTol. At 0 the certified relative gap is (1 - s)^2 for the
// dual scale s, and s is at most (a_j + roundoff)/(|c_j| - cap_j) at every
// feature j whose box has room, cap_j = b*sum_k |D_kj| being all that edge
// duals within [-b, b] can take from c_j. False where that bound already
// keeps the gap above relTol: a try of 0 would be refused. O(p + edges), no
// product with A.
bool zeroMayCertify(const GapProblem& problem, const double* c, double relTol);

// A cold-started solve with the dense factor: the form the tests use.
// iterationsRun, when given, receives the number of iterations made.
void admmSignedDiff(double* x, const double* factor, const double* c, EdgeList edges,
                    double a, double b, SolveParams params, const std::int64_t* edgeSign,
                    std::uint64_t* iterationsRun = nullptr);
