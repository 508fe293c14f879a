/*
 * Lets a pair problem use the signed family's exact pattern solve by rewriting the pair's rows as
 * signed edges. The rows are rewritten first, then the certifier is set on them, and only then can
 * a point or an iterate be tried. A warm start goes through this whole sequence on a temporary
 * record and changes the caller's column only when the try is accepted.
 */
#include "pair_polish.h"

#include <algorithm>
#include <cmath>

void pairAsSignedProblem(const GapProblem& pair, PairSignedRows& rows)
{
    const GapEdges& edges = pair.edges;
    const std::uint64_t m = edges.nEdges;
    rows.edges.resize(2 * m);
    rows.weight.resize(2 * m);
    rows.sign.resize(2 * m);
    for (std::uint64_t k = 0; k < m; ++k) {
        // The row scale goes into the weight here: rowScale 0.5 and w_k = 4 give two signed rows
        // of weight 2.
        const double w = edges.rowScale * edges.weight[k];
        rows.edges[2 * k] = edges.edges[k];
        rows.edges[2 * k + 1] = edges.edges[k];
        rows.weight[2 * k] = w;
        rows.weight[2 * k + 1] = w;
        rows.sign[2 * k] = -1;     // rowScale*w_k*(e_i - e_j)
        rows.sign[2 * k + 1] = 1;  // rowScale*w_k*(e_i + e_j)
    }
    rows.problem = pair;
    // Clears the copied pair description first, so that its rowScale, already folded into the
    // weights, is not carried along.
    rows.problem.edges = GapEdges{};
    rows.problem.edges.family = GapFamily::signedDifference;
    rows.problem.edges.edges = rows.edges.data();
    rows.problem.edges.nEdges = 2 * m;
    rows.problem.edges.weight = rows.weight.data();
    rows.problem.edges.sign = rows.sign.data();
}

void setPairPatternSolve(PairPatternSolve& solve, const DataGapCertifier& pair, double xScale)
{
    pairAsSignedProblem(pair.problem(), solve.rows);
    solve.certifier.set(pair.design(), solve.rows.problem, pair.linearTerm());
    solve.polish.xScale = xScale;
}

bool polishPairPattern(PairPatternSolve& solve, const double* z, const double* t,
                       const double* v, double relTol, std::uint64_t rounds)
{
    return polishSignedPattern(solve.certifier, z, t, v, relTol, solve.polish, rounds);
}

bool polishPairPoint(PairPatternSolve& solve, const double* x, double relTol)
{
    return polishSignedPoint(solve.certifier, x, relTol, solve.polish);
}

bool polishPairWarmStart(const AdmmControl& control, double rho, std::uint64_t maxIterations,
                         double* column, AdmmOutcome& outcome)
{
    // These tests come before the signed rows are built, which costs two entries per edge; the
    // negated comparison also turns away a NaN tolerance.
    if (!(control.relTol > 0.0) || control.certifierData == nullptr || !patternPolishEnabled() ||
        maxIterations < kPolishInterval) {
        return false;
    }
    PairPatternSolve solve;
    setPairPatternSolve(solve, *control.certifierData, control.primalScale);
    if (!polishPairPoint(solve, column, control.relTol)) {
        return false;
    }
    const SignedPolish& polish = solve.polish;
    std::copy(polish.x.begin(), polish.x.end(), column);
    // No iteration: the warm rho carried.
    outcome = polishedOutcome(polishedPointNorm(polish), polish.stationarity, polish.multiplierNorm,
                              polish.gap, rho, control);
    return true;
}
