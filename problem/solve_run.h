// The records a call hands to a driver besides SolveParams: the data, the λ
// path, how to run, and where to report. A driver fills one SolveReport per λ
// pair; the host adapter turns them into its own structures.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "design.h"
#include "edge_list.h"

// How M is held: the dense p-by-p Cholesky factor, or the low-rank form (for
// p > n). `automatic` lets the set-up choose by estimated cost. Two more are
// taken, never requested, under the relative stop where A'A is the identity:
// `identity`, M = (1 + rho)*I + rho*D'D held by its sparse factor, and
// `chain`, no M at all: on a chain graph each λ pair is one exact prox.
// `coordinateDescent`, no M either: under the relative stop a working set's
// restricted problem with no edge of positive weight inside it is a weighted
// lasso, solved by coordinate descent (workingset/coordinate_descent.h).
enum class SolverRoute { automatic, dense, lowRank, identity, chain, coordinateDescent };

// The method of the convex solves under the relative stop: the ADMM, the
// semismooth Newton augmented Lagrangian method (newton/), or the one the
// cost model of the driver picks. Without the relative stop always the ADMM.
enum class SolveMethod { admm, newton, automatic };

enum class SolveStatus {
    converged,            // the outer loop (DC) settled and the ADMM solve that gave x met its test
    iterationLimit,       // the ADMM solve that gave x ran aMaxIter iterations
    passLimit,            // a DC plug-in ran maxIter passes
    factorizationFailed,  // M could not be factorised; x holds its start
    // Generalised linear models (glm/):
    saturated,   // the deviance explained passed 0.999 (separable classes, a perfect fit)
    outerLimit,  // the outer loop ran its steps without settling
    diverged,    // the loss was not finite at the start (exp overflowed); x holds its start
};

struct SolveReport {
    SolveStatus status = SolveStatus::converged;
    SolverRoute route = SolverRoute::dense;    // the route taken
    std::vector<std::uint64_t> iterations;     // ADMM iterations, one entry per solve
    std::uint64_t passes = 0;                  // DC passes (0 in the convex plug-ins)
    double objective = 0.0;                    // the plug-in's objective at the returned x
    std::vector<double> objectiveTrace;        // DC: the objective after each pass
    double residual = 0.0;                     // last ADMM ||x - z||
    double change = 0.0;                       // last ADMM ||x - x_prev||
    std::uint64_t limitedSolves = 0;           // ADMM solves (one per pass) stopped by aMaxIter
    double relPrimal = 0.0;                    // last ADMM solve's relative residuals
    double relDual = 0.0;
    double finalRho = 0.0;                     // and the rho it ended with
    double gap = NAN;                          // the certified relative duality gap (NaN: classic stop)
    std::uint64_t workingSetSize = 0;          // working sets: the final |W| (0: not used)
    std::uint64_t workingSetRounds = 0;        // and the restricted solves of the last problem
    double setupSeconds = 0.0;                 // the set-up, shared by the whole path
    double solveSeconds = 0.0;                 // this λ pair's solve
    // Generalised linear models (glm/; `glm` false: not such a call, and the
    // hosts report none of these fields).
    bool glm = false;
    double intercept = 0.0;                    // the unpenalised a (0 without an intercept)
    std::uint64_t outerIterations = 0;         // quadratic models solved
    double devianceRatio = 0.0;                // the deviance explained, 1 - dev/nullDev
};

// The data of a call: A (n-by-p, dense or sparse), the first n values of y
// and the 0-based edges; the sizes travel in SolveParams too.
struct SolveProblem {
    Design A;
    const double* y;
    EdgeList edges;
    // p penalty factors multiplying each coefficient's L1 weight (0: that
    // coefficient is unpenalised), or null: all 1, today's problem.
    const double* penaltyFactor = nullptr;
    // What the caller already knows of this design and y, each p values or
    // null (the GLM outer loop gets both from one pass over A): A'y, and
    // A'A*x at the first λ pair's start x, from which the working sets'
    // first gradient then costs no pass over A.
    const double* aty = nullptr;
    const double* startGram = nullptr;
    // The working sets' full-problem gap from the products their test has
    // just computed, instead of a pass over A of its own (the last bits of
    // the gap differ, so only a caller that asks gets it).
    bool gapFromTestProducts = false;
    // Where the working sets write c - A'A*x (p values) at an answer their
    // certificate passed (left as it was otherwise), or null.
    double* lastGradient = nullptr;
};

// `count` λ pairs (lambda1[k], lambda2[k]); x and the reports hold one column
// or record per pair.
struct LambdaPath {
    const double* lambda1;
    const double* lambda2;
    std::uint64_t count;
};

struct SolveRun {
    SolverRoute route = SolverRoute::dense;  // requested route
    bool warmStart = true;   // pair k starts where pair k-1 ended
    int verbose = 0;         // 1: progress lines on the host console
    double relTol = 0.0;     // > 0: the relative ADMM stop (aRelTol); 0: the classic aTol test
    bool adaptiveRho = false;  // rho = 'auto': starts from the data's scale, adapts in each solve
    bool workingSet = false;   // solve on working sets (needs relTol > 0)
    // Working sets that hold every feature from the start: how a call with
    // working sets off solves a problem without an edge term by coordinate
    // descent (workingset/working_set_problem.h: withWholeDescent).
    bool wholeSet = false;
    SolveMethod method = SolveMethod::admm;  // under relTol > 0 only
    SolveReport* reports = nullptr;  // count records, or null when none is wanted
};
