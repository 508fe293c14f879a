#include "ssnal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dense_products.h"
#include "host_hooks.h"

namespace {

// Armijo line search: sufficient decrease and the halvings allowed.
constexpr double kArmijo = 1e-4;
constexpr int kHalvings = 40;
// sigma grows by this factor while the splits lag behind the gradient.
constexpr double kSigmaGrowth = 2.0;
// sigma starts at this multiple of the units of A'A and stays below the
// largest multiple (the Newton systems keep their accuracy there).
constexpr double kSigmaStart = 10.0;
constexpr double kSigmaLargest = 1e10;
// The shift added to each Newton system, in the units of A'A: it keeps H
// positive definite where A'A is singular (p > n, a column of zeros) and
// changes the step only in directions where phi is flat.
constexpr double kShift = 1e-8;
// The exact line search: the longest step it looks at, its rounds, and the
// slope it accepts (relative to the slope at the start).
constexpr double kLongestStep = 8.0;
constexpr int kSlopeRounds = 30;
constexpr double kSlopeAccuracy = 1e-3;
// Newton steps per outer step at most.
constexpr std::uint64_t kInnerSteps = 50;

double norm2(const double* v, std::uint64_t count)
{
    double sum = 0.0;
    for (std::uint64_t i = 0; i < count; ++i) {
        sum += v[i] * v[i];
    }
    return std::sqrt(sum);
}

// h(q; a) of ssnal.h.
double envelope(double q, double a, double sigma)
{
    const double m = std::fabs(q);
    return m <= a ? 0.5 * q * q / sigma : (a * m - 0.5 * a * a) / sigma;
}

struct Workspace {
    std::vector<double> ax, dx, grad, step, aStep, dStep, clippedU, clippedV, z;
    std::vector<std::uint8_t> coefInside, rowInside;
    std::vector<double> theta;  // the certificate's edge duals
};

// phi at x + alpha*step from the maintained products.
double phiAt(const NewtonProblem& problem, const NewtonState& state, const Workspace& w,
             double alpha, double sigma)
{
    const std::uint64_t n = problem.n;
    const std::uint64_t p = problem.p;
    const PenaltyRows& rows = *problem.rows;
    double quad = 0.0;
    for (std::uint64_t r = 0; r < n; ++r) {
        const double value = w.ax[r] + alpha * w.aStep[r];
        quad += value * value;
    }
    double total = 0.5 * quad;
    for (std::uint64_t i = 0; i < p; ++i) {
        const double xi = state.x[i] + alpha * w.step[i];
        total -= problem.c[i] * xi;
        total += envelope(sigma * xi + state.u[i], problem.coefBound[i], sigma);
    }
    for (std::uint64_t k = 0; k < rows.count(); ++k) {
        const double q = sigma * (w.dx[k] + alpha * w.dStep[k]) + state.v[k];
        total += envelope(q, rows.bound[k], sigma);
    }
    return total;
}

// phi'(alpha) and phi''(alpha) along the step, from the maintained
// products: (A*step)'(A*x + alpha*A*step) - c'step + the clipped terms.
struct Slope {
    double first;
    double second;
};

Slope slopeAt(const NewtonProblem& problem, const NewtonState& state, const Workspace& w,
              double alpha, double sigma)
{
    const std::uint64_t n = problem.n;
    const std::uint64_t p = problem.p;
    const PenaltyRows& rows = *problem.rows;
    Slope slope{0.0, 0.0};
    for (std::uint64_t r = 0; r < n; ++r) {
        slope.first += w.aStep[r] * (w.ax[r] + alpha * w.aStep[r]);
        slope.second += w.aStep[r] * w.aStep[r];
    }
    for (std::uint64_t i = 0; i < p; ++i) {
        const double a = problem.coefBound[i];
        const double q = sigma * (state.x[i] + alpha * w.step[i]) + state.u[i];
        slope.first += (std::clamp(q, -a, a) - problem.c[i]) * w.step[i];
        if (a > 0.0 && std::fabs(q) <= a) {
            slope.second += sigma * w.step[i] * w.step[i];
        }
    }
    for (std::uint64_t k = 0; k < rows.count(); ++k) {
        const double b = rows.bound[k];
        const double q = sigma * (w.dx[k] + alpha * w.dStep[k]) + state.v[k];
        slope.first += std::clamp(q, -b, b) * w.dStep[k];
        if (std::fabs(q) <= b) {
            slope.second += sigma * w.dStep[k] * w.dStep[k];
        }
    }
    return slope;
}

// The minimiser of phi along the step (phi is convex along it and its
// derivative piecewise linear): safeguarded Newton steps on phi' inside a
// bracket, starting from the full step.
double exactStep(const NewtonProblem& problem, const NewtonState& state, const Workspace& w,
                 double sigma, double slope0)
{
    double lo = 0.0;   // phi'(lo) < 0
    double hi = -1.0;  // phi'(hi) >= 0 once found
    double alpha = 1.0;
    Slope s = slopeAt(problem, state, w, alpha, sigma);
    // The full step falls short: look further out, within a bound.
    while (s.first < 0.0 && alpha < kLongestStep) {
        lo = alpha;
        alpha *= 2.0;
        s = slopeAt(problem, state, w, alpha, sigma);
    }
    if (s.first < 0.0) {
        return alpha;
    }
    hi = alpha;
    for (int round = 0; round < kSlopeRounds; ++round) {
        if (std::fabs(s.first) <= kSlopeAccuracy * std::fabs(slope0)) {
            break;
        }
        if (s.first < 0.0) {
            lo = alpha;
        } else {
            hi = alpha;
        }
        double next = s.second > 0.0 ? alpha - s.first / s.second : 0.5 * (lo + hi);
        if (!(next > lo && next < hi)) {
            next = 0.5 * (lo + hi);
        }
        alpha = next;
        s = slopeAt(problem, state, w, alpha, sigma);
    }
    return alpha > 0.0 ? alpha : hi;
}

// The gradient of phi at the state's x, the clipped multipliers and the
// flags of the generalised Hessian.
void gradientAt(const NewtonProblem& problem, const NewtonState& state, Workspace& w,
                double sigma)
{
    const std::uint64_t p = problem.p;
    const PenaltyRows& rows = *problem.rows;
    multiplyTransposed(problem.A, problem.n, p, w.ax.data(), w.grad.data());
    for (std::uint64_t i = 0; i < p; ++i) {
        const double a = problem.coefBound[i];
        const double q = sigma * state.x[i] + state.u[i];
        w.clippedU[i] = std::clamp(q, -a, a);
        w.coefInside[i] = a > 0.0 && std::fabs(q) <= a ? 1 : 0;
        w.grad[i] += w.clippedU[i] - problem.c[i];
    }
    for (std::uint64_t k = 0; k < rows.count(); ++k) {
        const double b = rows.bound[k];
        const double q = sigma * w.dx[k] + state.v[k];
        w.clippedV[k] = std::clamp(q, -b, b);
        w.rowInside[k] = std::fabs(q) <= b ? 1 : 0;
    }
    addRowsAdjoint(rows, w.clippedV.data(), w.grad.data());
}

}  // namespace

void coldStartNewton(NewtonState& state, std::uint64_t p, std::uint64_t rows)
{
    state.x.assign(p, 0.0);
    state.u.assign(p, 0.0);
    state.v.assign(rows, 0.0);
    state.sigma = 0.0;
}

void solveNewton(const NewtonProblem& problem, NewtonSystem& system, NewtonState& state,
                 const NewtonControl& control, double* x, NewtonOutcome& outcome)
{
    const std::uint64_t n = problem.n;
    const std::uint64_t p = problem.p;
    const PenaltyRows& rows = *problem.rows;
    const std::uint64_t m = rows.count();
    outcome = NewtonOutcome{};
    Workspace w;
    w.ax.resize(n);
    w.aStep.resize(n);
    w.grad.resize(p);
    w.step.resize(p);
    w.clippedU.resize(p);
    w.z.resize(p);
    w.coefInside.resize(p);
    w.dx.resize(m);
    w.dStep.resize(m);
    w.clippedV.resize(m);
    w.rowInside.resize(m);
    w.theta.assign(problem.gapRows, 0.0);

    const double scale = problem.columnScale > 0.0 ? problem.columnScale : 1.0;
    // Every solve starts sigma afresh, a warm one too: the multipliers and x
    // carry the previous solution, and a sigma grown for the previous
    // problem makes the first subproblems nearly as hard as the problem
    // itself (a 20-point path at p = 2000 took 5 times the Newton steps).
    state.sigma = kSigmaStart * scale;
    // A warm state's multipliers belong to the previous bounds.
    for (std::uint64_t i = 0; i < p; ++i) {
        state.u[i] = std::clamp(state.u[i], -problem.coefBound[i], problem.coefBound[i]);
    }
    for (std::uint64_t k = 0; k < m; ++k) {
        state.v[k] = std::clamp(state.v[k], -rows.bound[k], rows.bound[k]);
    }
    double cNorm = 0.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        cNorm = std::max(cNorm, std::fabs(problem.c[i]));
    }
    cNorm = std::max(cNorm, std::numeric_limits<double>::min());
    const double shift = kShift * scale;
    double innerTol = 1e-2 * cNorm;
    const double innerFloor = 1e-3 * control.relTol * cNorm;

    multiply(problem.A, n, p, state.x.data(), w.ax.data());
    applyRows(rows, state.x.data(), w.dx.data());
    std::copy(state.x.begin(), state.x.end(), x);

    while (outcome.steps < control.maxSteps) {
        const double sigma = state.sigma;
        // Newton steps on phi.
        gradientAt(problem, state, w, sigma);
        double gnorm = norm2(w.grad.data(), p);
        std::uint64_t inner = 0;
        for (; inner < kInnerSteps && gnorm > innerTol && outcome.steps < control.maxSteps;
             ++inner) {
            stopIfInterrupted();
            ++outcome.steps;
            if (!system.factorise(w.coefInside.data(), w.rowInside.data(), sigma, shift)) {
                // Not positive definite or not finite (A'A overflows, for
                // instance): the caller reports the failure.
                outcome.factorizationFailed = true;
                return;
            }
            for (std::uint64_t i = 0; i < p; ++i) {
                w.step[i] = -w.grad[i];
            }
            system.solveInPlace(w.step.data());
            multiply(problem.A, n, p, w.step.data(), w.aStep.data());
            applyRows(rows, w.step.data(), w.dStep.data());
            double slope = 0.0;
            for (std::uint64_t i = 0; i < p; ++i) {
                slope += w.grad[i] * w.step[i];
            }
            if (!(slope < 0.0)) {
                break;  // not a descent direction: the system lost its accuracy
            }
            const double phi0 = phiAt(problem, state, w, 0.0, sigma);
            double alpha = exactStep(problem, state, w, sigma, slope);
            int halvings = 0;
            while (phiAt(problem, state, w, alpha, sigma) > phi0 + kArmijo * alpha * slope &&
                   halvings < kHalvings) {
                alpha *= 0.5;
                ++halvings;
            }
            for (std::uint64_t i = 0; i < p; ++i) {
                state.x[i] += alpha * w.step[i];
            }
            for (std::uint64_t r = 0; r < n; ++r) {
                w.ax[r] += alpha * w.aStep[r];
            }
            for (std::uint64_t k = 0; k < m; ++k) {
                w.dx[k] += alpha * w.dStep[k];
            }
            gradientAt(problem, state, w, sigma);
            gnorm = norm2(w.grad.data(), p);
            if (halvings == kHalvings) {
                break;
            }
        }
        outcome.gradient = gnorm;

        // Multiplier update; z = x + (u - u_new)/sigma is the soft-thresholded x.
        double change = 0.0;
        for (std::uint64_t i = 0; i < p; ++i) {
            const double moved = w.clippedU[i] - state.u[i];
            change += moved * moved;
            w.z[i] = w.coefInside[i] != 0 ? 0.0 : state.x[i] - moved / sigma;
            state.u[i] = w.clippedU[i];
        }
        for (std::uint64_t k = 0; k < m; ++k) {
            const double moved = w.clippedV[k] - state.v[k];
            change += moved * moved;
            state.v[k] = w.clippedV[k];
        }
        change = std::sqrt(change);
        ++outcome.outer;
        outcome.primalResidual = change / sigma;

        // The certificate at z, with the row multipliers as its edge duals.
        for (std::uint64_t k = 0; k < m; ++k) {
            w.theta[problem.gapRow[k]] = state.v[k] / problem.gapWeight[k];
        }
        const double relativeGap = problem.certifier->relativeGap(w.z.data(), w.theta.data());
        std::copy(w.z.begin(), w.z.end(), x);
        outcome.relativeGap = relativeGap;
        // The relative residuals in the manner of the ADMM's test: the splits'
        // inconsistency against the iterates plus the data's scale of x
        // (max|c_i| over the column scale), the gradient (stationarity)
        // against max|c_i| plus the multipliers' size.
        const double primalRel = outcome.primalResidual /
                                 (cNorm / scale + norm2(state.x.data(), p) + norm2(w.dx.data(), m));
        const double dualRel = gnorm / (cNorm + norm2(w.clippedU.data(), p));
        outcome.relPrimal = primalRel;
        outcome.relDual = dualRel;
        if (relativeGap <= control.relTol && primalRel <= control.relTol &&
            dualRel <= control.relTol) {
            outcome.converged = true;
            break;
        }

        // The splits lag behind stationarity: a larger sigma weighs them more.
        if (inner == kInnerSteps) {
            // The subproblem resisted its Newton steps: a smaller sigma makes
            // it smoother.
            state.sigma = std::max(sigma / (kSigmaGrowth * kSigmaGrowth), kSigmaStart * scale);
        } else if (primalRel > dualRel) {
            state.sigma = std::min(sigma * kSigmaGrowth, kSigmaLargest * scale);
        }
        innerTol = std::max(innerFloor, std::min(0.2 * change, 0.5 * innerTol));
    }
    outcome.sigma = state.sigma;
}
