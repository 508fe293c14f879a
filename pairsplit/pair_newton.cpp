/*
 * Solves the pair problems of a lambda path by a Newton method, as one convex problem per pair or
 * as a sequence of convex passes whose linear term is rebuilt from the current coefficients. For a
 * pair, the edges are first turned into penalty rows, then the shared run object matches its
 * system and state to those rows, the certifier is given the same problem, and the solve writes
 * into that pair's column of x. A failed factorisation ends the whole path, not just the pair.
 */
#include "pair_newton.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "data_scale.h"
#include "dense_products.h"
#include "design_products.h"
#include "gap_check.h"
#include "host_hooks.h"
#include "system_factor.h"
#include "magnitude_terms.h"
#include "newton_choice.h"
#include "newton_problem.h"
#include "newton_system.h"
#include "pair_system.h"
#include "repeated_pass.h"
#include "pair_max_objective.h"
#include "solve_path.h"
#include "ssnal.h"

namespace {

// The two rows of every edge with a positive weight: row 2k of the
// certificate is w_k*scale*(e_i - e_j), row 2k + 1 w_k*scale*(e_i + e_j). A
// self-loop's difference row is zero and left out.
struct PairRows {
    PenaltyRows rows;
    // The certificate row behind each kept row. Since it names exactly which rows survived, it
    // also serves as the pattern compared between pairs.
    std::vector<std::uint64_t> gapRow;
    std::vector<double> gapWeight;
};

void buildPairRows(EdgeList edges, const SolveParams& params, double scale, double edgeWeight,
                   PairRows& out)
{
    out = PairRows{};
    for (std::uint64_t k = 0; k < params.nEdges; ++k) {
        const double rowWeight = scale * params.wt[k];
        const double bound = edgeWeight * rowWeight;
        // Written as a negation so that a NaN bound is dropped along with zero and negative ones;
        // an edge weight of 0 therefore leaves no rows.
        if (!(bound > 0.0)) {
            continue;
        }
        for (int half = 0; half < 2; ++half) {
            // A self-loop's sum row is 2*e_i, so at scale 0.5 it costs w*|x_i| before the edge
            // weight, the same as w*max(|x_i|, |x_i|).
            if (half == 0 && edges[k].i == edges[k].j) {
                continue;
            }
            out.rows.first.push_back(edges[k].i);
            out.rows.second.push_back(edges[k].j);
            out.rows.sign.push_back(half == 0 ? -1.0 : 1.0);
            out.rows.bound.push_back(bound);
            // The numbering counts dropped rows too: edge 3 owns rows 6 and 7 even if edge 0 was
            // skipped, which keeps it in step with the certificate.
            out.gapRow.push_back(2 * k + static_cast<std::uint64_t>(half));
            out.gapWeight.push_back(rowWeight);
        }
    }
}

// Newton steps stand in for iterations and sigma for the final rho, so both drivers can fill
// reports through the ADMM's outcome type.
AdmmOutcome asAdmmOutcome(const NewtonOutcome& newton)
{
    AdmmOutcome outcome;
    outcome.iterations = newton.steps;
    outcome.reachedLimit = !newton.converged;
    outcome.residual = newton.primalResidual;
    outcome.gap = newton.relativeGap;
    outcome.relPrimal = newton.relPrimal;
    outcome.relDual = newton.relDual;
    outcome.finalRho = newton.sigma;
    return outcome;
}

// What both drivers share: the problem for the Newton method, its system
// (rebuilt when the pattern of rows changes) and its state along the path.
struct PairNewtonRun {
    std::uint64_t n;
    std::uint64_t p;
    PairSystem system;
    std::vector<double> coefBound;
    PairRows rows;
    std::vector<std::uint64_t> builtPattern;
    DataGapCertifier certifier;
    // Holds pointers to coefBound, rows and certifier of this same object, so the object must not
    // be copied or moved once constructed.
    NewtonProblem problem;
    NewtonRoute route;
    std::unique_ptr<NewtonSystem> newtonSystem;
    NewtonState state;
    NewtonControl control;
    SolverRoute reportedRoute;

    PairNewtonRun(const SolveProblem& data, const SolveParams& params, const SolveRun& run)
        : n(params.nRows), p(params.nCols), coefBound(params.nCols), certifier(n, p),
          route(chooseNewtonRoute(n, p))
    {
        preparePairTerms(data.A, data.y, data.edges, params, system);  // A'y
        problem.A = data.A.dense;  // a full A: sparse ones take the ADMM
        problem.n = n;
        problem.p = p;
        problem.coefBound = coefBound.data();
        problem.rows = &rows.rows;
        problem.columnScale = meanSquaredColumnNorm(data.A);
        problem.certifier = &certifier;
        problem.gapRows = 2 * params.nEdges;
        control.relTol = run.relTol;
        control.maxSteps = params.aMaxIter;
        reportedRoute = route == NewtonRoute::dense ? SolverRoute::dense : SolverRoute::lowRank;
    }

    // The rows and bounds of pair k.
    void startPair(std::uint64_t k, const SolveRun& run, double coefficientWeight)
    {
        std::fill(coefBound.begin(), coefBound.end(), coefficientWeight);
        // The rows of this pair must already be built. A change in which rows exist, such as
        // lambda2 going from 0 to positive, changes the row count the state is started with, so
        // the system is rebuilt and the state starts cold even in a warm run.
        if (!newtonSystem || builtPattern != rows.gapRow) {
            newtonSystem = std::make_unique<NewtonSystem>(problem, route);
            builtPattern = rows.gapRow;
            coldStartNewton(state, p, rows.rows.count());
        } else if (k > 0 && !run.warmStart) {
            // The rows are the same, but a run without warm starts must not inherit the previous
            // pair's state.
            coldStartNewton(state, p, rows.rows.count());
        }
        // buildPairRows replaces these vectors for each pair, so pointers taken earlier may
        // dangle; problem.rows points at the member itself and stays valid.
        problem.gapRow = rows.gapRow.data();
        problem.gapWeight = rows.gapWeight.data();
    }
};

}  // namespace

bool pairUsesNewton(const SolveProblem& problem, const LambdaPath& path,
                    const SolveParams& params, const SolveRun& run)
{
    // The Newton systems read the rows of a full A.
    return !problem.A.sparse && !problem.A.transformed() &&
           newtonChosenFor(problem, path, params, run, 2);
}

void solvePairMaxNewton(const SolveProblem& data, const LambdaPath& path, double* x,
                        const SolveParams& params, const SolveRun& run)
{
    const auto setupStart = SolveClock::now();
    PairNewtonRun newton(data, params, run);
    double setupSeconds = 0.0;
    finishSetup(run, path.count, true, newton.reportedRoute, setupStart, setupSeconds);
    std::vector<double> r(newton.n);
    const std::vector<double> start(x, x + newton.p);  // the call's start, for a failed system
    for (std::uint64_t k = 0; k < path.count; ++k) {
        const auto solveStart = SolveClock::now();
        takeWarmStart(x, newton.p, k, run);
        printPairLine(run, path, k);
        double* column = x + k * newton.p;
        buildPairRows(data.edges, params, kPairMaxScale, path.lambda2[k], newton.rows);
        newton.startPair(k, run, path.lambda1[k]);
        newton.problem.c = newton.system.aty.data();
        newton.certifier.set(data.A,
                             pairGapProblem(newton.n, newton.p, data.y, path.lambda1[k],
                                            path.lambda2[k], data.edges, params.nEdges,
                                            params.wt, kPairMaxScale),
                             newton.problem.c);
        NewtonOutcome outcome;
        solveNewton(newton.problem, *newton.newtonSystem, newton.state, newton.control, column,
                    outcome);
        if (outcome.factorizationFailed) {
            hostPrint(kCholeskyFailureMessage);
            endOnFailedRestrictedSystem(run, path.count, newton.reportedRoute, setupSeconds, start,
                                        x);
            return;
        }
        // The fitted values serve only the reported objective, so the product A*x is skipped when
        // no report is wanted.
        if (SolveReport* report = reportFor(run, k)) {
            designTimes(data.A, column, r.data());
            reportConvexSolve(*report, asAdmmOutcome(outcome), newton.reportedRoute,
                              pairMaxObjective(r.data(), data.y, column, data.edges, params,
                                               path.lambda1[k], path.lambda2[k]),
                              setupSeconds, solveStart);
        }
    }
}

// A pass fixes the linear term and the shifts at the current column, solves the resulting convex
// problem and overwrites the column, until the objective settles or maxIter is reached. Rows and
// bounds stay fixed within a pair, so the Newton system and state carry over between passes.
void solvePairMagNewton(const SolveProblem& data, const LambdaPath& path, double* x,
                        const SolveParams& params, const SolveRun& run,
                        MagnitudePenalty penalty)
{
    const auto setupStart = SolveClock::now();
    PairNewtonRun newton(data, params, run);
    double setupSeconds = 0.0;
    finishSetup(run, path.count, true, newton.reportedRoute, setupStart, setupSeconds);
    const std::uint64_t n = newton.n;
    const std::uint64_t p = newton.p;
    const std::uint64_t nEdges = params.nEdges;
    std::vector<double> r(n);
    std::vector<double> c(p);
    std::vector<double> coefficientShift(p);
    std::vector<double> rowShift(2 * nEdges);
    RepeatedPass lastPass(p);
    const ProgressClock progress;
    const std::vector<double> start(x, x + p);  // the call's start, for a failed system
    for (std::uint64_t k = 0; k < path.count; ++k) {
        const auto solveStart = SolveClock::now();
        takeWarmStart(x, p, k, run);
        printPairLine(run, path, k);
        double* column = x + k * p;
        const MagnitudeWeights weights =
            magnitudeWeights(penalty, path.lambda1[k], path.lambda2[k], params);
        // At scale 1 an edge's two rows cost cc*w*(|x_i - x_j| + |x_i + x_j|), which is
        // 2*cc*w*max(|x_i|, |x_j|): ends 3 and -1 give 4 + 2 = 6.
        buildPairRows(data.edges, params, 1.0, weights.cc, newton.rows);
        newton.startPair(k, run, weights.b);
        GapProblem gapProblem = pairGapProblem(n, p, data.y, weights.b, weights.cc, data.edges,
                                               nEdges, params.wt, 1.0);
        SolveReport* report = reportFor(run, k);
        startPassReport(report, newton.reportedRoute);
        // The bounds can differ from pair to pair, so an equal linear term would no longer mean an
        // equal problem.
        lastPass.forget();
        double previousObjective = 0.0;
        for (std::uint64_t pass = 0; pass < params.maxIter; ++pass) {
            stopIfInterrupted();
            // This term and the shifts must both be taken from the column before the solve below
            // replaces it.
            buildMagnitudeLinearTerm(weights, column, newton.system.aty.data(), data.edges, p,
                                     nEdges, params.wt, c.data());
            magnitudeShifts(weights, column, data.edges, p, nEdges, coefficientShift.data(),
                            rowShift.data());
            gapProblem.coefficientShift = coefficientShift.data();
            gapProblem.rowShift = rowShift.data();
            newton.problem.c = c.data();
            newton.certifier.set(data.A, gapProblem, c.data());
            AdmmOutcome outcome;
            double objective = previousObjective;
            // An unchanged linear term means the convex problem just solved would come back, so
            // its outcome is reused and the objective keeps its previous value, which shows the
            // settling test no change.
            if (lastPass.repeats(c.data())) {
                outcome = lastPass.outcome();
            } else {
                NewtonOutcome solved;
                solveNewton(newton.problem, *newton.newtonSystem, newton.state, newton.control,
                            column, solved);
                if (solved.factorizationFailed) {
                    hostPrint(kCholeskyFailureMessage);
                    endOnFailedRestrictedSystem(run, path.count, newton.reportedRoute,
                                                setupSeconds, start, x);
                    return;
                }
                outcome = asAdmmOutcome(solved);
                lastPass.remember(c.data(), outcome);
                designTimes(data.A, column, r.data());
                objective = magnitudeObjective(weights, r.data(), data.y, column, data.edges, n,
                                               p, nEdges, params.wt);
            }
            recordPass(run, report, pass, objective, previousObjective, outcome, progress);
            // On pass 0 previousObjective is only the initial 0.0, not a value of the objective,
            // so settling takes at least two passes.
            if (pass >= 1 && passSettled(objective, previousObjective, params, run)) {
                settlePassReport(report, outcome);
                break;
            }
            previousObjective = objective;
        }
        if (report != nullptr) {
            double objective = 0.0;
            // With a maxIter of 0 no pass runs, so there is no trace entry to read and the
            // objective is evaluated at the starting column.
            if (report->passes > 0) {
                objective = report->objectiveTrace.back();
            } else {
                designTimes(data.A, column, r.data());
                objective = magnitudeObjective(weights, r.data(), data.y, column, data.edges, n,
                                               p, nEdges, params.wt);
            }
            finishPassReport(report, objective, setupSeconds, solveStart);
        }
    }
}
