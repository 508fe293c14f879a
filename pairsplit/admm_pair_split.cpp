#include "admm_pair_split.h"

#include <algorithm>
#include <cmath>

#include "edge_adjoint.h"
#include "host_hooks.h"
#include "pair_polish.h"
#include "soft_threshold.h"
#include "working_storage.h"

void coldStartPairAdmm(PairAdmmState& state, std::uint64_t p, std::uint64_t nEdges)
{
    const std::size_t edgeRows = matrixElementCount(2, nEdges);
    state.xPrev.assign(p, 0.0);
    state.z.assign(p, 0.0);
    state.t.assign(edgeRows, 0.0);
    state.v.assign(edgeRows, 0.0);
    state.u.assign(p, 0.0);
    state.dx.assign(edgeRows, 0.0);
    state.rhs.assign(p, 0.0);
    state.zPrev.assign(p, 0.0);
    state.tPrev.assign(edgeRows, 0.0);
    state.dualScratch.assign(p, 0.0);
    state.previousResidual = 0.0;
    state.startTried = false;
}

namespace {

// The relative residuals of the iteration that just ended (admm_control.h):
// the primal residual of x = z and D*x = t together, the dual residual
// rho*(dz + D'dt) and the multiplier u + D'v. Overwrites rhs with dz + D'dt,
// tPrev with dt and the dual scratch with u + D'v; reads the pre-iteration z
// and t.
RelativeResiduals measurePairResiduals(const double* x, PairAdmmState& state, EdgeList edges,
                                       double a, const double* w, std::uint64_t p,
                                       std::uint64_t nEdges, double rho,
                                       const AdmmControl& control)
{
    double* moved = state.rhs.data();
    double* multiplier = state.dualScratch.data();
    double* dt = state.tPrev.data();
    ResidualSums sums;
    addCoefficientSums(x, state.z.data(), state.zPrev.data(), state.u.data(), p, moved,
                       multiplier, sums);
    addEdgeSums(state.dx.data(), state.t.data(), state.t.size(), sums);
    for (std::size_t m = 0; m < state.t.size(); ++m) {
        dt[m] = state.t[m] - dt[m];
    }
    addEdgeAdjoint(edges, dt, moved, nEdges, a, w);
    addEdgeAdjoint(edges, state.v.data(), multiplier, nEdges, a, w);
    return finishResiduals(sums, moved, multiplier, p, rho, control);
}

// The exact solve on the iterate's pattern (pair_polish.h) is looked at as
// in the signed family's ADMM: every kPolishInterval iterations, tried once
// both relative residuals are within kPolishNear*relTol or the pattern has
// not changed since the last look, never twice on one pattern, and after a
// failed try only when the wait (doubled after each try, up to
// kPolishLongestWait) has passed; on a warm start (a non-zero z) first, with
// the pattern the state brings.
constexpr std::uint64_t kPolishLongestWait = 160;
constexpr double kPolishNear = 100.0;

// The rounds of the try at a warm start. Its state comes from another
// problem (the previous λ pair, or the previous working set of this one),
// whose pattern holds less often than the iterate's own at a look, and a
// refused try pays for all its rounds: on a 20-λ warm path of edgemax on
// working sets, 19 of 79 warm tries held with kPolishRounds corrections
// against 59 of 66 looks, and the refused ones cost more than the
// iterations the accepted ones saved. It gets the reading and one
// correction.
constexpr std::uint64_t kWarmPolishRounds = 2;

// One try; on success the state holds the polished point (x = z, D x = t,
// the row duals v and the coefficient duals u), so that a warm start
// continues from it. The signed rows and their certifier are set up at the
// solve's first try (`ready`), so that a solve that never tries allocates
// nothing for it.
bool polishState(PairPatternSolve& solve, bool& ready, const AdmmControl& control,
                 PairAdmmState& state, double* x, std::uint64_t rounds = kPolishBudgeted)
{
    if (!ready) {
        setPairPatternSolve(solve, *control.certifierData, control.primalScale);
        ready = true;
    }
    if (!polishPairPattern(solve, state.z.data(), state.t.data(), state.v.data(),
                           control.relTol, rounds)) {
        return false;
    }
    const SignedPolish& polish = solve.polish;
    std::copy(polish.x.begin(), polish.x.end(), state.z.begin());
    std::copy(polish.x.begin(), polish.x.end(), state.xPrev.begin());
    std::copy(polish.x.begin(), polish.x.end(), x);
    std::copy(polish.t.begin(), polish.t.end(), state.t.begin());
    std::copy(polish.t.begin(), polish.t.end(), state.dx.begin());
    std::copy(polish.theta.begin(), polish.theta.end(), state.v.begin());
    std::copy(polish.sigma.begin(), polish.sigma.end(), state.u.begin());
    state.previousResidual = 0.0;
    return true;
}

}  // namespace

void admmPairSplit(double* x, SystemSolve& system, const double* c, EdgeList edges, double a,
                   double b, double cc, const SolveParams& params, PairAdmmState& state,
                   const ProgressClock& progress, AdmmOutcome& outcome,
                   const AdmmControl& control)
{
    const std::uint64_t p = params.nCols;
    const std::uint64_t nEdges = params.nEdges;
    const std::size_t edgeRows = state.t.size();
    const bool relative = control.relTol > 0.0;
    RhoBalancer balancer(system, control, params.rho);
    double rho = balancer.rho();
    const double* w = params.wt;
    double* xPrev = state.xPrev.data();
    double* z = state.z.data();
    double* t = state.t.data();
    double* v = state.v.data();
    double* u = state.u.data();
    double* dx = state.dx.data();
    double* rhs = state.rhs.data();

    double coefficientThreshold = b / rho;
    double edgeThreshold = cc / rho;
    double tScale = a * rho;
    const double vScale = -a;

    outcome = AdmmOutcome{};
    outcome.reachedLimit = true;
    RelativeResiduals residuals;
    RelativeStop stop(control);
    // A solve whose budget ends before the first look is a truncated one: no
    // tries, not even at a warm start.
    const bool polishing = relative && patternPolishEnabled() &&
                           params.aMaxIter >= kPolishInterval && control.certifierData != nullptr;
    PairPatternSolve patternSolve;
    bool patternReady = false;
    std::uint64_t lastKey = 0;
    std::uint64_t triedKey = 0;
    bool tried = false;
    std::uint64_t nextTry = 0;
    std::uint64_t polishWait = kPolishInterval;
    const bool startTried = state.startTried;
    state.startTried = false;
    if (polishing && std::any_of(z, z + p, [](double value) { return value != 0.0; })) {
        triedKey = signedPatternKey(z, p, t, edgeRows);
        tried = true;
        lastKey = triedKey;
        if (!startTried &&
            polishState(patternSolve, patternReady, control, state, x, kWarmPolishRounds)) {
            outcome.reachedLimit = false;
            outcome.polished = true;
            outcome.iterations = 1;  // the exact solve, the solve's one step
        }
    }
    for (std::uint64_t iter = 0; iter < params.aMaxIter && !outcome.polished; ++iter) {
        stopIfInterrupted();
        std::copy(z, z + p, state.zPrev.data());
        std::copy(t, t + edgeRows, state.tPrev.data());

        // rhs = D'(rho*t - v), applied edge by edge.
        std::fill(rhs, rhs + p, 0.0);
        addEdgeAdjoint(edges, t, rhs, nEdges, tScale, w);
        addEdgeAdjoint(edges, v, rhs, nEdges, vScale, w);

        for (std::uint64_t i = 0; i < p; ++i) {
            x[i] = (z[i] * rho + (c[i] - u[i])) + rhs[i];
        }
        system.solveInPlace(x);

        for (std::uint64_t i = 0; i < p; ++i) {
            const double shifted = u[i] / rho + x[i];
            z[i] = softThreshold(shifted,
                                 coefficientThresholdAt(control, i, b, rho, coefficientThreshold));
            u[i] = (x[i] - z[i]) * rho + u[i];
        }

        for (std::uint64_t k = 0; k < nEdges; ++k) {
            const double xi = x[edges[k].i];
            const double xj = x[edges[k].j];
            dx[2 * k] = ((xi - xj) * a) * w[k];
            dx[2 * k + 1] = ((xi + xj) * a) * w[k];
        }

        for (std::size_t m = 0; m < edgeRows; ++m) {
            const double shifted = v[m] / rho + dx[m];
            t[m] = softThreshold(shifted, edgeThreshold);
            v[m] = (dx[m] - t[m]) * rho + v[m];
        }

        double residualSum = 0.0;
        double changeSum = 0.0;
        for (std::uint64_t i = 0; i < p; ++i) {
            const double gap = x[i] - z[i];
            residualSum += gap * gap;
            const double change = x[i] - xPrev[i];
            changeSum += change * change;
        }
        const double residual = std::sqrt(residualSum);
        const double change = std::sqrt(changeSum);
        outcome.iterations = iter + 1;
        outcome.residual = residual;
        outcome.change = change;
        if (outcome.iterations % kAdmmProgressInterval == 0) {
            printAdmmProgress(outcome, progress);
        }

        if (relative) {
            residuals = measurePairResiduals(x, state, edges, a, w, p, nEdges, rho, control);
            if (stop.met(outcome.iterations, residuals, z, v)) {
                outcome.reachedLimit = false;
                break;
            }
            if (polishing && outcome.iterations % kPolishInterval == 0) {
                const std::uint64_t key = signedPatternKey(z, p, t, edgeRows);
                const bool near = residuals.primal <= kPolishNear * control.relTol &&
                                  residuals.dual <= kPolishNear * control.relTol;
                if ((near || key == lastKey) && !(tried && key == triedKey) &&
                    outcome.iterations >= nextTry) {
                    tried = true;
                    triedKey = key;
                    nextTry = outcome.iterations + polishWait;
                    polishWait = std::min(2 * polishWait, kPolishLongestWait);
                    if (polishState(patternSolve, patternReady, control, state, x)) {
                        outcome.reachedLimit = false;
                        outcome.polished = true;
                        break;
                    }
                }
                lastKey = key;
            }
            if (balancer.look(outcome.iterations, residuals)) {
                rho = balancer.rho();
                coefficientThreshold = b / rho;
                edgeThreshold = cc / rho;
                tScale = a * rho;
            }
        } else if (iter > 0 && residual < params.aTol * atLeastOne(state.previousResidual) &&
                   change < params.aTol * atLeastOne(change)) {
            // The classic test. Iteration 0 is never tested (x_prev is still
            // the start there). The residual test compares with the previous
            // iteration's residual; the change test is relative to this
            // iteration's change itself, so with aTol <= 1 it passes only
            // when the change is below aTol.
            outcome.reachedLimit = false;
            break;
        }
        state.previousResidual = residual;
        std::copy(x, x + p, xPrev);
    }

    // The classic test does not need the relative residuals; they are
    // reported all the same, for the iteration that ended the solve.
    if (!relative && outcome.iterations > 0) {
        residuals = measurePairResiduals(x, state, edges, a, w, p, nEdges, rho, control);
    }
    if (outcome.polished) {
        // The polished point: x = z and D x = t exactly; its dual residual is
        // how far its duals are from stationarity.
        double norm = 0.0;
        for (std::uint64_t i = 0; i < p; ++i) {
            norm += z[i] * z[i];
        }
        for (std::size_t m = 0; m < edgeRows; ++m) {
            norm += t[m] * t[m];
        }
        residuals = relativeResiduals(0.0, std::sqrt(norm), patternSolve.polish.stationarity,
                                      patternSolve.polish.multiplierNorm, control);
    }
    outcome.relPrimal = residuals.primal;
    outcome.relDual = residuals.dual;
    outcome.finalRho = rho;
    outcome.gap = outcome.polished ? patternSolve.polish.gap : stop.gap();

    if (outcome.iterations % kAdmmProgressInterval != 0) {
        printAdmmProgress(outcome, progress);
    }
    // The sparse iterate is the result: shrunken coefficients are exactly 0.
    std::copy(z, z + p, x);
}

bool polishPairStart(double* x, const SolveParams& params, double rho, PairAdmmState& state,
                     AdmmOutcome& outcome, const AdmmControl& control)
{
    const std::uint64_t p = params.nCols;
    if (!(control.relTol > 0.0) || control.certifierData == nullptr || !patternPolishEnabled() ||
        params.aMaxIter < kPolishInterval ||
        !std::any_of(state.z.begin(), state.z.begin() + static_cast<std::ptrdiff_t>(p),
                     [](double value) { return value != 0.0; })) {
        return false;
    }
    PairPatternSolve patternSolve;
    bool ready = false;
    if (!polishState(patternSolve, ready, control, state, x, kWarmPolishRounds)) {
        state.startTried = true;
        return false;
    }
    double norm = 0.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        norm += state.z[i] * state.z[i];
    }
    for (const double value : state.t) {
        norm += value * value;
    }
    outcome = polishedOutcome(std::sqrt(norm), patternSolve.polish.stationarity,
                              patternSolve.polish.multiplierNorm, patternSolve.polish.gap, rho,
                              control);
    return true;
}

void admmPairSplit(double* x, const double* factor, const double* c, EdgeList edges,
                   double a, double b, double cc, SolveParams params,
                   std::uint64_t* iterationsRun)
{
    DenseFactorSolve system(factor, params.nCols);
    PairAdmmState state;
    coldStartPairAdmm(state, params.nCols, params.nEdges);
    AdmmOutcome outcome;
    admmPairSplit(x, system, c, edges, a, b, cc, params, state, ProgressClock{}, outcome);
    if (iterationsRun != nullptr) {
        *iterationsRun = outcome.iterations;
    }
}
