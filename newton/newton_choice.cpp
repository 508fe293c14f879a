/*
 * Decides between the two solvers by eliminating cases first and comparing flop counts last.
 * newtonChosenFor screens the whole call, asking hasEdgeTerm about the path and the edge weights,
 * and passes what remains to newtonChosen, which prices one step of each method from n, p and the
 * rows of D. Nothing here keeps state.
 */
#include "newton_choice.h"

#include <algorithm>

#include "newton_system.h"

bool newtonChosen(const SolveParams& params, const SolveRun& run, std::uint64_t rows)
{
    if (run.relTol <= 0.0 || run.method == SolveMethod::admm) {
        return false;
    }
    if (run.method == SolveMethod::newton) {
        return true;
    }
    // These exclusions come after the explicit choice, so they bind only the automatic one.
    if (rows == 0 || !run.adaptiveRho) {
        return false;
    }
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    const double nn = static_cast<double>(n);
    const double pp = static_cast<double>(p);
    // With n = 100 and p = rows = 1000, a Newton step costs about 1.17e7 flops and an ADMM
    // iteration 4.08e5; times 50 and 1000 that is 5.9e8 against 4.1e8, so the ADMM is kept.
    const double newtonStep =
        (chooseNewtonRoute(n, p) == NewtonRoute::dense ? denseNewtonStepFlops(n, p)
                                                         : woodburyNewtonStepFlops(n, p)) +
        kNewtonStepOverhead + kNewtonRowPasses * (pp + static_cast<double>(rows));
    // An ADMM iteration: the solve with M (two triangular solves with the
    // dense factor, or the Woodbury form's two products with an n-by-p
    // matrix) and the work on the coefficients and rows.
    const double admmIteration =
        std::min(2.0 * pp * pp, 4.0 * nn * pp) + 4.0 * (pp + static_cast<double>(rows));
    return kTypicalNewtonSteps * newtonStep < kTypicalAdmmIterations * admmIteration;
}

bool hasEdgeTerm(const LambdaPath& path, const SolveParams& params)
{
    bool edgeTerm = false;
    for (std::uint64_t k = 0; k < path.count && !edgeTerm; ++k) {
        edgeTerm = path.lambda2[k] != 0.0;
    }
    bool weighted = false;
    for (std::uint64_t k = 0; k < params.nEdges && !weighted; ++k) {
        weighted = params.wt[k] != 0.0;
    }
    return edgeTerm && weighted;
}

bool newtonChosenFor(const SolveProblem& problem, const LambdaPath& path,
                     const SolveParams& params, const SolveRun& run, std::uint64_t rowsPerEdge)
{
    // An explicit method skips both screens: 'newton' is honoured even with penalty factors or
    // without an edge term, provided relTol is positive.
    if (run.method == SolveMethod::automatic) {
        if (problem.penaltyFactor != nullptr) {
            return false;
        }
        if (!hasEdgeTerm(path, params)) {
            return false;
        }
    }
    return newtonChosen(params, run, rowsPerEdge * params.nEdges);
}
