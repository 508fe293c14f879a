// The exact solve on the pattern for the pair family, through the signed
// family's (polish/signed_polish.h). A pair edge k with rows
// rowScale*w_k*(e_i - e_j) and rowScale*w_k*(e_i + e_j) is two signed rows of
// weight rowScale*w_k, the first with s = -1, the second with s = +1, in the
// same order; the coefficient weights, penalty factors, working-set extras
// and a DC pass's shifts (h per coefficient, e per row) carry over as they
// are. Both rows at 0 ask x_i = x_j and x_i = -x_j, which the signed
// pattern's parities read as a group at 0, i.e. max(|x_i|, |x_j|) = 0. So the
// pair problem, its iterate (z, the row split t, the row duals v) and its
// certificate are the signed ones without any conversion of values; only the
// rows' description changes.
#pragma once

#include <cstdint>
#include <vector>

#include "admm_control.h"
#include "admm_outcome.h"
#include "edge_list.h"
#include "gap_check.h"
#include "signed_polish.h"

// The signed description of a pair problem's rows; `problem` points into
// the vectors, so the record must stay where it is while it is used.
struct PairSignedRows {
    std::vector<Edge> edges;          // each pair edge twice
    std::vector<double> weight;       // rowScale*w_k, twice
    std::vector<std::int64_t> sign;   // -1, +1 per pair edge
    GapProblem problem;               // the pair problem with these rows
};

// Fills `rows` with the signed problem equal to the pair problem `pair`
// (family pairSplit); everything but the rows is copied.
void pairAsSignedProblem(const GapProblem& pair, PairSignedRows& rows);

// The pattern solve of one pair problem: its signed rows, the certificate
// of them over the pair problem's design and linear term, and the polish's
// record (x, t, theta, sigma of an accepted try).
struct PairPatternSolve {
    PairSignedRows rows;
    DataGapCertifier certifier{0, 0};
    SignedPolish polish;
};

// Sets `solve` to the problem `pair` was last set to (a pair-family
// certifier); xScale is the problem's size of x (SignedPolish::xScale).
void setPairPatternSolve(PairPatternSolve& solve, const DataGapCertifier& pair, double xScale);

// One try from the pair ADMM's iterate: z (p values), t and v (two per pair
// edge, the ADMM's row order). True when accepted (certified relative gap at
// most relTol): solve.polish then holds the point and its duals in the pair
// rows' order.
bool polishPairPattern(PairPatternSolve& solve, const double* z, const double* t,
                       const double* v, double relTol,
                       std::uint64_t rounds = kPolishBudgeted);

// One try from a point alone (a warm path's previous answer), as
// polishSignedPoint.
bool polishPairPoint(PairPatternSolve& solve, const double* x, double relTol);

// A warm pair (or DC pass) tries the exact solve on its start's pattern for
// the problem control.certifierData holds, before any working-set round or
// iteration; after this many misses in a row a driver stops trying.
constexpr std::uint64_t kPairWarmPolishMisses = 2;

// The try from `column` (p values: the start) under the relative stop, with
// the pattern solve on and a budget of at least kPolishInterval iterations.
// True when accepted: column then holds the polished point and outcome its
// report (one step, its certified gap and relative residuals, `rho` as the
// final rho). False leaves both as they were.
bool polishPairWarmStart(const AdmmControl& control, double rho, std::uint64_t maxIterations,
                         double* column, AdmmOutcome& outcome);
