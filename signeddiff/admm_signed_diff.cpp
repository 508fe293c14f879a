#include "admm_signed_diff.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host_hooks.h"
#include "signed_polish.h"
#include "soft_threshold.h"

namespace {

// sqrt of the sum of squared differences, accumulated in index order.
double distance(const double* a, const double* b, std::uint64_t count)
{
    double sum = 0.0;
    for (std::uint64_t i = 0; i < count; ++i) {
        sum += std::pow(a[i] - b[i], 2.0);
    }
    return std::sqrt(sum);
}

}  // namespace

void coldStartSignedAdmm(SignedAdmmState& state, std::uint64_t p, std::uint64_t nEdges)
{
    state.xPrev.assign(p, 0.0);
    state.z.assign(p, 0.0);
    state.t.assign(nEdges, 0.0);
    state.v.assign(nEdges, 0.0);
    state.u.assign(p, 0.0);
    state.dx.assign(nEdges, 0.0);
    state.q.assign(p, 0.0);
    state.zPrev.assign(p, 0.0);
    state.tPrev.assign(nEdges, 0.0);
    state.dualScratch.assign(p, 0.0);
    state.rPrev = -1e37;
}

namespace {

// The relative residuals of the iteration that just ended (admm_control.h):
// the primal residual of x = z and D*x = t together, the dual residual
// rho*(dz + D'dt) and the multiplier u + D'v. Leaves dz + D'dt in q and
// u + D'v in the dual scratch; reads the pre-iteration z and t.
RelativeResiduals measureSignedResiduals(const double* x, SignedAdmmState& state,
                                         EdgeList edges, const double* w,
                                         const std::int64_t* edgeSign, std::uint64_t p,
                                         std::uint64_t nEdges, double rho,
                                         const AdmmControl& control)
{
    double* moved = state.q.data();
    double* multiplier = state.dualScratch.data();
    ResidualSums sums;
    addCoefficientSums(x, state.z.data(), state.zPrev.data(), state.u.data(), p, moved,
                       multiplier, sums);
    addEdgeSums(state.dx.data(), state.t.data(), nEdges, sums);
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        const double s = static_cast<double>(edgeSign[k]);
        const double dt = state.t[k] - state.tPrev[k];
        moved[edges[k].i] += w[k] * dt;
        moved[edges[k].j] += (s * w[k]) * dt;
        multiplier[edges[k].i] += w[k] * state.v[k];
        multiplier[edges[k].j] += (s * w[k]) * state.v[k];
    }
    return finishResiduals(sums, moved, multiplier, p, rho, control);
}

// The exact solve on the iterate's pattern is looked at every
// kPolishInterval iterations and tried once both relative residuals are
// within kPolishNear*relTol or the pattern has not changed since the last
// look, or while the tries' estimated work stays within the iterations' (see
// TryBudget), never twice on one pattern, and after a failed try only when
// the wait (doubled after each try, up to kPolishLongestWait) has passed; on
// a warm start (a non-zero z) it is tried first with the pattern the state
// brings.
constexpr std::uint64_t kPolishLongestWait = 160;
constexpr double kPolishNear = 100.0;

// The pattern is often right long before the residuals are near (on a fused
// fit of n = 200, p = 2000 tries from iteration 30 on were accepted, and the
// residual test first let one through at iteration 240), but a refused try
// costs as much as a hundred iterations there. So a try is also made while
// the work of all tries so far and this one's estimate stay within the work
// of the iterations so far: by the estimates, at worst the tries double a
// solve's time, and a try that is cheap against an iteration (few non-zero
// coefficients) is made at the first look.
//
// The estimates, in flops: an ADMM iteration is the solve with M (two
// triangular solves with a dense factor or two passes over the low-rank
// form's p-by-n matrix, whichever the route would be the cheaper) and the
// passes over coefficients and rows; a refused try is kTryRoundsEstimate
// restricted solves (its rounds and its second try), each forming A times
// the groups and the certificate's products (2np), the r-by-r system
// (n r^2) and its factor (r^3/3), with r the iterate's non-zero
// coefficients, at most n. That r counts the coefficients before they are
// fused into groups: it overstates the systems, but a refused try's sign
// steps and certificates cost about as much again. On the fused fit above
// a refused try took the time of 100-200 iterations and this estimate is
// about 115; with r the groups themselves (20-35 there) the estimate let a
// try through at every look, three were refused, and the solve took longer
// than with none.
constexpr double kTryRoundsEstimate = 16.0;

struct TryBudget {
    double iterationWork = 0.0;
    double spent = 0.0;  // the estimated work of the tries made so far

    TryBudget(std::uint64_t n, std::uint64_t p, std::uint64_t rows)
    {
        const double nn = static_cast<double>(n);
        const double pp = static_cast<double>(p);
        iterationWork =
            std::min(2.0 * pp * pp, 4.0 * nn * pp) + 4.0 * (pp + static_cast<double>(rows));
    }

    static double tryWork(const double* z, std::uint64_t n, std::uint64_t p)
    {
        const double nn = static_cast<double>(n);
        const auto nonZero = std::count_if(z, z + p, [](double value) { return value != 0.0; });
        const double r = std::min(nn, static_cast<double>(nonZero));
        return kTryRoundsEstimate *
               (2.0 * nn * static_cast<double>(p) + nn * r * r + r * r * r / 3.0);
    }

    bool allows(double work, std::uint64_t iterations) const
    {
        return spent + work <= static_cast<double>(iterations) * iterationWork;
    }
};

// One try; on success the state holds the polished point (x = z, D x = t,
// the duals v and u), so that a warm start continues from it.
bool polishState(DataGapCertifier& certifier, double relTol, SignedAdmmState& state,
                 SignedPolish& polish, double* x)
{
    if (!polishSignedPattern(certifier, state.z.data(), state.t.data(), state.v.data(), relTol,
                             polish)) {
        return false;
    }
    std::copy(polish.x.begin(), polish.x.end(), state.z.begin());
    std::copy(polish.x.begin(), polish.x.end(), state.xPrev.begin());
    std::copy(polish.x.begin(), polish.x.end(), x);
    std::copy(polish.t.begin(), polish.t.end(), state.t.begin());
    std::copy(polish.t.begin(), polish.t.end(), state.dx.begin());
    std::copy(polish.theta.begin(), polish.theta.end(), state.v.begin());
    std::copy(polish.sigma.begin(), polish.sigma.end(), state.u.begin());
    state.rPrev = 0.0;
    return true;
}

}  // namespace

void admmSignedDiff(double* x, SystemSolve& system, const double* c, EdgeList edges, double a,
                    double b, const SolveParams& params, const std::int64_t* edgeSign,
                    SignedAdmmState& state, const ProgressClock& progress, AdmmOutcome& outcome,
                    const AdmmControl& control)
{
    const std::uint64_t p = params.nCols;
    const std::uint64_t nEdges = params.nEdges;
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
    double* q = state.q.data();

    double coefficientThreshold = a / rho;
    double edgeThreshold = b / rho;

    outcome = AdmmOutcome{};
    outcome.reachedLimit = true;
    RelativeResiduals residuals;
    RelativeStop stop(control);
    // A solve whose budget ends before the first look is a truncated one: no
    // tries, not even at a warm start.
    DataGapCertifier* polishData =
        relative && patternPolishEnabled() && params.aMaxIter >= kPolishInterval
            ? control.certifierData
            : nullptr;
    SignedPolish polish;
    polish.xScale = control.primalScale;
    std::uint64_t lastKey = 0;
    std::uint64_t triedKey = 0;
    bool tried = false;
    std::uint64_t nextTry = 0;
    std::uint64_t polishWait = kPolishInterval;
    TryBudget budget(params.nRows, p, nEdges);
    const bool startTried = state.startTried;
    state.startTried = false;
    if (polishData != nullptr && std::any_of(z, z + p, [](double value) { return value != 0.0; })) {
        triedKey = signedPatternKey(z, p, t, nEdges);
        tried = true;
        lastKey = triedKey;
        if (!startTried && polishState(*polishData, control.relTol, state, polish, x)) {
            outcome.reachedLimit = false;
            outcome.polished = true;
            outcome.iterations = 1;  // the exact solve, the solve's one step
        }
    }
    for (std::uint64_t iter = 0; iter < params.aMaxIter && !outcome.polished; ++iter) {
        stopIfInterrupted();
        std::copy(z, z + p, state.zPrev.data());
        std::copy(t, t + nEdges, state.tPrev.data());

        std::fill(q, q + p, 0.0);
        for (std::uint64_t k = 0; k < nEdges; ++k) {
            const double s = static_cast<double>(edgeSign[k]);
            const double l = t[k] * rho - v[k];
            q[edges[k].i] = w[k] * l + q[edges[k].i];
            q[edges[k].j] = (s * w[k]) * l + q[edges[k].j];
        }

        for (std::uint64_t i = 0; i < p; ++i) {
            x[i] = (z[i] * rho + (c[i] - u[i])) + q[i];
        }
        system.solveInPlace(x);

        for (std::uint64_t i = 0; i < p; ++i) {
            const double value = u[i] / rho + x[i];
            z[i] = softThreshold(value,
                                 coefficientThresholdAt(control, i, a, rho, coefficientThreshold));
            u[i] = (x[i] - z[i]) * rho + u[i];
        }

        for (std::uint64_t k = 0; k < nEdges; ++k) {
            const double s = static_cast<double>(edgeSign[k]);
            dx[k] = (s * x[edges[k].j] + x[edges[k].i]) * w[k];
        }
        for (std::uint64_t k = 0; k < nEdges; ++k) {
            const double value = v[k] / rho + dx[k];
            t[k] = softThreshold(value, edgeThreshold);
            v[k] = (dx[k] - t[k]) * rho + v[k];
        }

        const double r = distance(x, z, p);
        const double d = distance(x, xPrev, p);
        outcome.iterations = iter + 1;
        outcome.residual = r;
        outcome.change = d;
        if (outcome.iterations % kAdmmProgressInterval == 0) {
            printAdmmProgress(outcome, progress);
        }
        if (relative) {
            residuals = measureSignedResiduals(x, state, edges, w, edgeSign, p, nEdges, rho,
                                               control);
            if (stop.met(outcome.iterations, residuals, z, v)) {
                outcome.reachedLimit = false;
                break;
            }
            if (polishData != nullptr && outcome.iterations % kPolishInterval == 0) {
                const std::uint64_t key = signedPatternKey(z, p, t, nEdges);
                const bool near = residuals.primal <= kPolishNear * control.relTol &&
                                  residuals.dual <= kPolishNear * control.relTol;
                const double work = TryBudget::tryWork(z, params.nRows, p);
                if ((near || key == lastKey || budget.allows(work, outcome.iterations)) &&
                    !(tried && key == triedKey) && outcome.iterations >= nextTry) {
                    budget.spent += work;
                    tried = true;
                    triedKey = key;
                    nextTry = outcome.iterations + polishWait;
                    polishWait = std::min(2 * polishWait, kPolishLongestWait);
                    if (polishState(*polishData, control.relTol, state, polish, x)) {
                        outcome.reachedLimit = false;
                        outcome.polished = true;
                        break;
                    }
                }
                lastKey = key;
            }
            if (balancer.look(outcome.iterations, residuals)) {
                rho = balancer.rho();
                coefficientThreshold = a / rho;
                edgeThreshold = b / rho;
            }
        } else if (r < params.aTol * atLeastOne(state.rPrev) &&
                   d < params.aTol * atLeastOne(d)) {
            // The classic test: only the x = z residual, scaled by the
            // previous iteration's residual; the change of x is scaled by
            // itself, so for aTol <= 1 that condition is plainly d < aTol.
            outcome.reachedLimit = false;
            break;
        }
        std::copy(x, x + p, xPrev);
        state.rPrev = r;
    }

    // The classic test does not need the relative residuals; they are
    // reported all the same, for the iteration that ended the solve.
    if (!relative && outcome.iterations > 0) {
        residuals =
            measureSignedResiduals(x, state, edges, w, edgeSign, p, nEdges, rho, control);
    }
    if (outcome.polished) {
        // The polished point: x = z and D x = t exactly; its dual residual is
        // how far its duals are from stationarity.
        residuals = relativeResiduals(0.0, polishedPointNorm(polish), polish.stationarity,
                                      polish.multiplierNorm, control);
    }
    outcome.relPrimal = residuals.primal;
    outcome.relDual = residuals.dual;
    outcome.finalRho = rho;
    outcome.gap = outcome.polished ? polish.gap : stop.gap();

    if (outcome.iterations % kAdmmProgressInterval != 0) {
        printAdmmProgress(outcome, progress);
    }
    std::copy(z, z + p, x);
}

void admmSignedDiff(double* x, const double* factor, const double* c, EdgeList edges,
                    double a, double b, SolveParams params, const std::int64_t* edgeSign,
                    std::uint64_t* iterationsRun)
{
    DenseFactorSolve system(factor, params.nCols);
    SignedAdmmState state;
    coldStartSignedAdmm(state, params.nCols, params.nEdges);
    AdmmOutcome outcome;
    admmSignedDiff(x, system, c, edges, a, b, params, edgeSign, state, ProgressClock{},
                   outcome);
    if (iterationsRun != nullptr) {
        *iterationsRun = outcome.iterations;
    }
}

bool polishSignedStart(double* x, const SolveParams& params, double rho, SignedAdmmState& state, AdmmOutcome& outcome,
                       const AdmmControl& control)
{
    if (!(control.relTol > 0.0) || control.certifierData == nullptr || !patternPolishEnabled() ||
        params.aMaxIter < kPolishInterval ||
        !std::any_of(state.z.begin(), state.z.end(), [](double value) { return value != 0.0; })) {
        return false;
    }
    SignedPolish polish;
    polish.xScale = control.primalScale;
    if (!polishState(*control.certifierData, control.relTol, state, polish, x)) {
        state.startTried = true;
        return false;
    }
    outcome = polishedOutcome(polishedPointNorm(polish), polish.stationarity, polish.multiplierNorm,
                              polish.gap, rho, control);
    return true;
}

bool zeroMayCertify(const GapProblem& problem, const double* c, double relTol)
{
    const GapEdges& edges = problem.edges;
    if (problem.coefficientShift != nullptr || problem.rowShift != nullptr ||
        edges.family != GapFamily::signedDifference) {
        return true;
    }
    std::vector<double> cap(problem.p, 0.0);
    for (std::uint64_t k = 0; k < edges.nEdges; ++k) {
        const double w = std::fabs(edges.weight[k]) * std::fabs(problem.b);
        cap[edges.edges[k].i] += w;
        cap[edges.edges[k].j] += std::fabs(static_cast<double>(edges.sign[k])) * w;
    }
    // The certificate's bound is a_j plus 1e-12 times the sizes of c_j and
    // of the edge terms, and a box whose a_j is within that has no room and
    // bounds nothing: kMargin covers both, with room to spare.
    constexpr double kMargin = 1e-9;
    double scale = 1.0;
    for (std::uint64_t j = 0; j < problem.p; ++j) {
        const double a = gapCoefficientWeight(problem, j);
        const double size = std::fabs(c[j]) + cap[j];
        const double beyond = std::fabs(c[j]) - cap[j];
        if (!(a > kMargin * size) || !(beyond > 0.0)) {
            continue;
        }
        scale = std::min(scale, (a + kMargin * size) / beyond);
    }
    return !((1.0 - scale) * (1.0 - scale) > relTol);
}
