#include "signed_newton.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "capped_linearisation.h"
#include "data_scale.h"
#include "dense_products.h"
#include "design_products.h"
#include "gap_check.h"
#include "host_hooks.h"
#include "system_factor.h"
#include "newton_choice.h"
#include "newton_problem.h"
#include "newton_system.h"
#include "repeated_pass.h"
#include "signed_diff_system.h"
#include "signed_polish.h"
#include "solve_path.h"
#include "ssnal.h"

namespace {

// The rows of the signed edges with bound b*w_k > 0; `edgeOfRow` keeps the
// edge each row came from. A self-loop with s = -1 is x_i - x_i = 0 and
// adds nothing.
void buildSignedRows(EdgeList edges, const SolveParams& params, const std::int64_t* edgeSign,
                     double b, PenaltyRows& rows, std::vector<std::uint64_t>& edgeOfRow)
{
    rows = PenaltyRows{};
    edgeOfRow.clear();
    for (std::uint64_t k = 0; k < params.nEdges; ++k) {
        const double bound = b * params.wt[k];
        const std::uint64_t i = edges[k].i;
        const std::uint64_t j = edges[k].j;
        if (!(bound > 0.0) || edgeSign[k] == 0 || (i == j && edgeSign[k] < 0)) {
            continue;
        }
        rows.first.push_back(i);
        rows.second.push_back(j);
        rows.sign.push_back(static_cast<double>(edgeSign[k]));
        rows.bound.push_back(bound);
        edgeOfRow.push_back(k);
    }
}

// The Newton answer is sparse in the coefficients' own terms only: where the
// edge term holds a feature at 0, or a row fused, it keeps a value of the
// size of its accuracy (1e-8 of the largest on a gene network, where the
// ADMM's answer has exact zeros). Its multipliers say which rows are fused
// (strictly inside their bounds) long before x does, and its coefficients
// within the accuracy of the largest are read as 0: the exact solve on that
// pattern replaces the answer where the certificate accepts it.
bool polishNewtonAnswer(DataGapCertifier& certifier, const NewtonState& state,
                        const PenaltyRows& rows, const std::vector<std::uint64_t>& edgeOfRow,
                        EdgeList edges, const SolveParams& params, const std::int64_t* edgeSign,
                        double relTol, double* column, NewtonOutcome& outcome)
{
    if (!patternPolishEnabled() || !(relTol > 0.0)) {
        return false;
    }
    std::vector<double> t(params.nEdges);
    std::vector<double> theta(params.nEdges, 0.0);
    for (std::uint64_t k = 0; k < params.nEdges; ++k) {
        const double s = static_cast<double>(edgeSign[k]);
        t[k] = (column[edges[k].i] + s * column[edges[k].j]) * params.wt[k];
    }
    for (std::uint64_t row = 0; row < rows.count(); ++row) {
        const std::uint64_t k = edgeOfRow[row];
        theta[k] = state.v[row] / params.wt[k];
        if (std::fabs(state.v[row]) < rows.bound[row]) {
            t[k] = 0.0;
        }
    }
    // Coefficients within the accuracy asked for (relTol times the largest)
    // are read as 0: the certificate judges the reading.
    const std::uint64_t p = params.nCols;
    double largest = 0.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        largest = std::max(largest, std::fabs(column[i]));
    }
    std::vector<double> z(column, column + p);
    for (std::uint64_t i = 0; i < p; ++i) {
        if (std::fabs(z[i]) <= relTol * largest) {
            z[i] = 0.0;
        }
    }
    SignedPolish polish;
    if (!polishSignedPattern(certifier, z.data(), t.data(), theta.data(), relTol, polish)) {
        return false;
    }
    std::copy(polish.x.begin(), polish.x.end(), column);
    outcome.relativeGap = polish.gap;
    return true;
}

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

}  // namespace

bool signedUsesNewton(const SolveProblem& problem, const LambdaPath& path,
                      const SolveParams& params, const SolveRun& run)
{
    // The Newton systems read the rows of a full A.
    return !problem.A.sparse && !problem.A.transformed() &&
           newtonChosenFor(problem, path, params, run, 1);
}

void solveSignedDiffNewton(const SolveProblem& problem, const LambdaPath& path, double* x,
                           const SolveParams& params, const SolveRun& run, CappedTerms capped)
{
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    const auto setupStart = SolveClock::now();
    SignedDiffSystem system;
    prepareSignedTerms(problem.A, problem.y, params, system);  // signs, |w| and A'y
    const double columnScale = meanSquaredColumnNorm(problem.A);

    // The rows' pattern does not depend on the bounds' values (only on which
    // are positive); the system is built once for the pattern of the first
    // pair, rebuilt when a later pair has another.
    PenaltyRows rows;
    std::vector<std::uint64_t> edgeOfRow;
    std::vector<double> coefBound(p);
    std::vector<double> c(p);
    std::vector<double> coefficientShift(p);
    std::vector<double> rowShift(params.nEdges);
    std::vector<double> gapWeight;
    std::vector<double> r(n);
    DataGapCertifier certifier(n, p);
    NewtonProblem newtonProblem;
    newtonProblem.A = problem.A.dense;  // a full A: sparse ones take the ADMM
    newtonProblem.n = n;
    newtonProblem.p = p;
    newtonProblem.coefBound = coefBound.data();
    newtonProblem.rows = &rows;
    newtonProblem.columnScale = columnScale;
    newtonProblem.certifier = &certifier;
    newtonProblem.gapRows = params.nEdges;
    const NewtonRoute route = chooseNewtonRoute(n, p);
    std::unique_ptr<NewtonSystem> newtonSystem;
    std::vector<std::uint64_t> builtPattern;
    const SolverRoute reportedRoute =
        route == NewtonRoute::dense ? SolverRoute::dense : SolverRoute::lowRank;
    double setupSeconds = 0.0;
    finishSetup(run, path.count, true, reportedRoute, setupStart, setupSeconds);

    // The call's start (the same in every column), for a failed system.
    const std::vector<double> start(x, x + p);
    NewtonState state;
    NewtonControl control;
    control.relTol = run.relTol;
    control.maxSteps = params.aMaxIter;
    const bool dc = capped != CappedTerms::none;
    RepeatedPass lastPass(p);

    for (std::uint64_t k = 0; k < path.count; ++k) {
        const auto solveStart = SolveClock::now();
        takeWarmStart(x, p, k, run);
        printPairLine(run, path, k);
        double* column = x + k * p;
        const CappedWeights weights =
            cappedWeights(capped, path.lambda1[k], path.lambda2[k], params.tau);
        buildSignedRows(problem.edges, params, system.edgeSign.data(), weights.b, rows,
                        edgeOfRow);
        if (!newtonSystem || builtPattern != edgeOfRow) {
            newtonSystem = std::make_unique<NewtonSystem>(newtonProblem, route);
            builtPattern = edgeOfRow;
            coldStartNewton(state, p, rows.count());
        } else if (k > 0 && !run.warmStart) {
            coldStartNewton(state, p, rows.count());
        }
        if (state.x.size() != p) {
            coldStartNewton(state, p, rows.count());
        }
        std::fill(coefBound.begin(), coefBound.end(), weights.a);
        // The certificate's row of each row is its edge; its dual is the
        // multiplier over w_k (its bound is b, the multiplier's b*w_k).
        gapWeight.resize(rows.count());
        for (std::uint64_t row = 0; row < rows.count(); ++row) {
            gapWeight[row] = params.wt[edgeOfRow[row]];
        }
        newtonProblem.gapRow = edgeOfRow.data();
        newtonProblem.gapWeight = gapWeight.data();
        GapProblem gapProblem =
            signedGapProblem(n, p, problem.y, weights.a, weights.b, problem.edges,
                             params.nEdges, params.wt, system.edgeSign.data());
        SolveReport* report = reportFor(run, k);

        if (!dc) {
            newtonProblem.c = system.aty.data();
            certifier.set(problem.A, gapProblem, newtonProblem.c);
            NewtonOutcome outcome;
            solveNewton(newtonProblem, *newtonSystem, state, control, column, outcome);
            if (outcome.factorizationFailed) {
                hostPrint(kCholeskyFailureMessage);
                endOnFailedRestrictedSystem(run, path.count, reportedRoute, setupSeconds, start, x);
                return;
            }
            if (outcome.converged) {
                polishNewtonAnswer(certifier, state, rows, edgeOfRow, problem.edges, params,
                                   system.edgeSign.data(), control.relTol, column, outcome);
            }
            if (report != nullptr) {
                designTimes(problem.A, column, r.data());
                reportConvexSolve(*report, asAdmmOutcome(outcome), reportedRoute,
                                  cappedObjective(r.data(), problem.y, column, problem.edges,
                                                  system.edgeSign.data(), params, weights),
                                  setupSeconds, solveStart);
            }
            continue;
        }

        // DC passes: each is the convex problem with the linear term
        // A'y + g1 + D'g2 at the pass's starting x; the Newton state carries
        // over from pass to pass, since only c changes.
        startPassReport(report, reportedRoute);
        lastPass.forget();
        const ProgressClock progress;
        double fPrev = -1e20;
        for (std::uint64_t pass = 0; pass < params.maxIter; ++pass) {
            stopIfInterrupted();
            buildCappedLinearTerm(c.data(), system.aty.data(), column, problem.edges,
                                  system.edgeSign.data(), params, weights);
            cappedShifts(coefficientShift.data(), rowShift.data(), column, problem.edges,
                         system.edgeSign.data(), params, weights);
            gapProblem.coefficientShift = coefficientShift.data();
            gapProblem.rowShift = rowShift.data();
            newtonProblem.c = c.data();
            certifier.set(problem.A, gapProblem, newtonProblem.c);
            AdmmOutcome outcome;
            double f = fPrev;
            if (lastPass.repeats(c.data())) {
                outcome = lastPass.outcome();
            } else {
                NewtonOutcome newton;
                solveNewton(newtonProblem, *newtonSystem, state, control, column, newton);
                if (newton.factorizationFailed) {
                    hostPrint(kCholeskyFailureMessage);
                    endOnFailedRestrictedSystem(run, path.count, reportedRoute, setupSeconds,
                                                start, x);
                    return;
                }
                outcome = asAdmmOutcome(newton);
                lastPass.remember(c.data(), outcome);
                designTimes(problem.A, column, r.data());
                f = cappedObjective(r.data(), problem.y, column, problem.edges,
                                    system.edgeSign.data(), params, weights);
            }
            recordPass(run, report, pass, f, fPrev, outcome, progress);
            if (passSettled(f, fPrev, params, run)) {
                settlePassReport(report, outcome);
                break;
            }
            fPrev = f;
        }
        if (report != nullptr) {
            double objective = 0.0;
            if (report->passes > 0) {
                objective = report->objectiveTrace.back();
            } else {
                designTimes(problem.A, column, r.data());
                objective = cappedObjective(r.data(), problem.y, column, problem.edges,
                                            system.edgeSign.data(), params, weights);
            }
            finishPassReport(report, objective, setupSeconds, solveStart);
        }
    }
}
