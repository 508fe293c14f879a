// Working sets: one convex problem of either family,
//   0.5*x'A'Ax - c'x + a*sum|x_i| + (edge term),
// solved on a growing set W of features with x fixed at 0 outside it. Edges
// with both ends in W are kept; an edge from i in W to j outside becomes an
// extra L1 weight on x_i (its term with x_j = 0); edges outside W vanish. A
// restricted solve touches only A's columns in W. After each one a
// certificate, one A'r over all p features, checks every feature outside W
// against the full problem's optimality condition, with the duals of the
// edges that leave W taken from the restricted solution and the duals of the
// edges between two features outside W set to 0. That condition is
// sufficient: when no feature violates it, x solves the full problem to the
// restricted solve's accuracy. Otherwise the violators join W, largest first.
//
// The family (signed differences or pair split) supplies the restricted
// solve and its edge duals through RestrictedSolver; the loop, the growth and
// the certificate's data term are shared here.
#pragma once

#include "admm_outcome.h"
#include "restricted_solver_base.h"
#include "solve_run.h"
#include "working_set_view.h"

// x (p values): on entry the start, whose support seeds W (with the strong
// rule's candidates); on return the solution, exactly 0 outside the final W.
void solveOnWorkingSets(const WorkingSetProblem& problem, RestrictedSolver& solver, double* x,
                        WorkingSetOutcome& outcome);

// The first pair's working sets start from the caller's A'A*x0
// (problem.startGram) instead of a pass over A, where the caller gave it.
void rememberStartGram(RestrictedSolver& solver, const SolveProblem& problem, const SolveRun& run);

// One convex problem of a pair or a DC pass on working sets: the solver set
// to the weights a (coefficients) and b (edges) and `control`, the loop above
// from x (p values, the start; the answer on return). Returns the last
// restricted solve's outcome with the iterations of all rounds.
AdmmOutcome solveWithWorkingSets(RestrictedSolverBase& solver, const WorkingSetProblem& problem,
                                 double a, double b, const AdmmControl& control, double* x,
                                 WorkingSetOutcome& sets);
