#include "coordinate_descent.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "design_columns.h"
#include "host_hooks.h"
#include "soft_threshold.h"
#include "support_solve.h"

namespace {

// A solve on the support (support_solve.h) is tried after a full sweep that
// brings no coordinate in, once the sweeps since the last try have cost this
// share of its flops: its system is BLAS-3 work, several times faster per
// flop than the sweeps' column loops, and a try that does not end the solve
// still leaves a point of lower objective. Each try that does not end it
// raises the share by the backoff factor, so that tries on a support that
// keeps changing cost a bounded share of the sweeps. (On the lasso path of a
// gene network, n = 200, p = 2 000, 25 points down to 1 % of lambda_max:
// 4 144 sweeps without the tries, 662 with these values, 1 439 with 0.25 and 2.)
constexpr double kSupportSolveShare = 0.1;
constexpr double kSupportSolveBackoff = 1.5;

// A sweep whose decrease of the objective is at most this share of relTol
// times the objective's size counts as settled.
constexpr double kSettledShare = 0.1;

// After a certificate that fails, the threshold is cut by half the ratio of
// the tolerance to the gap, within these bounds.
constexpr double kSmallestCut = 1e-3;
constexpr double kLargestCut = 0.5;

// A full sweep that lowers the objective by less than this share of its size
// moves the coefficients by about 1e-12 of theirs: rounding. A certificate
// that fails there (a conservative one, e.g. at a DC pass's capped
// coefficient, whose box has no room) will not pass with more sweeps.
constexpr double kStalledShare = 1e-24;

// How far |c_i| may pass a_i at a zero start by rounding alone (c and the
// weights come from sums over the samples computed in different orders).
constexpr double kZeroStartRounding = 1e-12;

// A step of the iterates below this share of their size is rounding.
constexpr double kStepRounding = 1e-13;

// An extrapolated point must lower the objective by more than this share of
// its size (plus the constant's): a smaller difference is the rounding of
// the two objectives.
constexpr double kObjectiveRounding = 1e-14;

// The ridge added to the extrapolation's system, as a share of its trace.
constexpr double kRidge = 1e-10;

// Extrapolation combines the last kSteps + 1 records of a linearly
// converging sequence (kSteps of their differences).
constexpr std::size_t kSteps = 5;

// A ring of the last kSteps + 1 records of `width` values each, oldest first.
struct History {
    std::uint64_t width = 0;
    std::vector<double> data;
    std::size_t count = 0;
    std::size_t next = 0;

    void reset(std::uint64_t newWidth)
    {
        width = newWidth;
        data.resize((kSteps + 1) * width);
        count = 0;
        next = 0;
    }
    double* slot() { return data.data() + next * width; }
    void commit()
    {
        next = (next + 1) % (kSteps + 1);
        count = std::min(count + 1, kSteps + 1);
    }
    bool full() const { return count == kSteps + 1; }
    const double* record(std::size_t k) const  // k = 0: the oldest held
    {
        return data.data() + ((next + (kSteps + 1) - count + k) % (kSteps + 1)) * width;
    }
};

// The weights c (kSteps values, summing to 1) of the extrapolation from a
// full history: where a sequence converges linearly (an affine map applied
// again and again), its limit is close to sum_k c_k*F_{k+1} with
// c = z/(1'z), (U'U + ridge)z = 1, U the kSteps differences of consecutive
// records. False where the system is singular (the sequence has stopped).
bool extrapolationWeights(const History& history, double* c)
{
    const std::uint64_t length = history.width;
    double M[kSteps][kSteps + 1];  // U'U with 1 beside it
    for (std::size_t a = 0; a < kSteps; ++a) {
        const double* a0 = history.record(a);
        const double* a1 = history.record(a + 1);
        for (std::size_t b = 0; b <= a; ++b) {
            const double* b0 = history.record(b);
            const double* b1 = history.record(b + 1);
            double sum = 0.0;
            for (std::uint64_t i = 0; i < length; ++i) {
                sum += (a1[i] - a0[i]) * (b1[i] - b0[i]);
            }
            M[a][b] = sum;
            M[b][a] = sum;
        }
        M[a][kSteps] = 1.0;
    }
    // A ridge of a small share of the trace: near convergence the
    // differences are nearly dependent, and without it the weights would
    // follow the last bits of the iterates (two runs whose arithmetic differs
    // in the last bits, as a sparse A and its dense copy, would extrapolate
    // to points apart by far more than those bits).
    double trace = 0.0;
    for (std::size_t a = 0; a < kSteps; ++a) {
        trace += M[a][a];
    }
    for (std::size_t a = 0; a < kSteps; ++a) {
        M[a][a] += kRidge * trace;
    }
    // Gaussian elimination with partial pivoting.
    for (std::size_t col = 0; col < kSteps; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < kSteps; ++r) {
            if (std::fabs(M[r][col]) > std::fabs(M[pivot][col])) {
                pivot = r;
            }
        }
        if (!(std::fabs(M[pivot][col]) > 0.0)) {
            return false;
        }
        for (std::size_t b = 0; b <= kSteps; ++b) {
            std::swap(M[col][b], M[pivot][b]);
        }
        for (std::size_t r = col + 1; r < kSteps; ++r) {
            const double factor = M[r][col] / M[col][col];
            for (std::size_t b = col; b <= kSteps; ++b) {
                M[r][b] -= factor * M[col][b];
            }
        }
    }
    double total = 0.0;
    for (std::size_t col = kSteps; col-- > 0;) {
        double sum = M[col][kSteps];
        for (std::size_t b = col + 1; b < kSteps; ++b) {
            sum -= M[col][b] * c[b];
        }
        c[col] = sum / M[col][col];
        total += c[col];
    }
    if (!std::isfinite(total) || total == 0.0) {
        return false;
    }
    for (std::size_t k = 0; k < kSteps; ++k) {
        c[k] /= total;
        if (!std::isfinite(c[k])) {
            return false;
        }
    }
    return true;
}

// The last step of a full history moves its values by more than rounding: once it does not, the differences are rounding, and an
// extrapolation from them would multiply it by its weights.
bool moving(const History& history)
{
    const std::uint64_t length = history.width;
    const double* last = history.record(kSteps);
    const double* before = history.record(kSteps - 1);
    double step = 0.0;
    double size = 0.0;
    for (std::uint64_t i = 0; i < length; ++i) {
        step += (last[i] - before[i]) * (last[i] - before[i]);
        size += last[i] * last[i];
    }
    return step > kStepRounding * kStepRounding * size;
}

// out (width values) := sum_k c_k * record k+1.
void combine(const History& history, const double* c, double* out)
{
    std::fill(out, out + history.width, 0.0);
    for (std::size_t k = 0; k < kSteps; ++k) {
        const double* record = history.record(k + 1);
        for (std::uint64_t i = 0; i < history.width; ++i) {
            out[i] += c[k] * record[i];
        }
    }
}

struct DescentState {
    const DescentProblem& problem;
    ColumnMoments moments;
    ShiftedVector Ax;
    double* x;
    std::vector<double> values;  // n values: scratch for A x

    // Minimises over coordinate j with the others fixed; returns the
    // decrease of the objective it guarantees, 0.5*H_jj*(change)^2.
    double visit(std::uint64_t j)
    {
        const double h = moments.squaredNorm[j];
        const double old = x[j];
        double next = 0.0;
        if (h > 0.0) {
            const double g = problem.c[j] - columnDot(problem.A, moments, j, Ax);
            next = softThreshold(g + h * old, problem.weight[j]) / h;
        }
        if (next == old) {
            return 0.0;
        }
        const double change = next - old;
        columnAxpy(problem.A, moments, j, change, Ax);
        x[j] = next;
        return 0.5 * h * change * change;
    }

    // The objective less its constant, 0.5*||A x||^2 - c'x + sum a_i*|x_i|,
    // at a point xa given on the active set (0 elsewhere) with its A x.
    double objective(const std::vector<std::uint64_t>& active, const double* xa,
                     const ShiftedVector& fit)
    {
        shiftedVectorValues(problem.A, fit, values.data());
        double squares = 0.0;
        for (double v : values) {
            squares += v * v;
        }
        double rest = 0.0;
        for (std::size_t k = 0; k < active.size(); ++k) {
            const std::uint64_t j = active[k];
            rest += problem.weight[j] * std::fabs(xa[k]) - problem.c[j] * xa[k];
        }
        return 0.5 * squares + rest;
    }
};

// Anderson acceleration of the sweeps over the active set. Once the signs
// have settled, such a sweep is one affine map of x applied again and
// again; on correlated columns it contracts slowly (hundreds of sweeps per
// digit where the active set nears n columns), and the extrapolation from
// its last iterates jumps most of the way to the limit. Each kSteps + 1
// sweeps the extrapolated x replaces the iterate where it has the lower
// objective; a point that does not is dropped, so the objective only ever
// decreases. Its A x is the iterate's plus the columns times the changes,
// as a sweep updates it (a combination of the recorded A x would carry
// their rounding times the weights, which grow as the differences become
// dependent, and move the sweeps' fixed point).
struct Acceleration {
    History iterates;  // x on the active set
    std::vector<double> candidate;
    std::vector<double> current;
    double weights[kSteps];

    void forget() { iterates.reset(0); }

    void afterSweep(DescentState& state, const std::vector<std::uint64_t>& active)
    {
        const std::size_t size = active.size();
        if (iterates.width != size) {
            iterates.reset(size);
        }
        double* slot = iterates.slot();
        for (std::size_t k = 0; k < size; ++k) {
            slot[k] = state.x[active[k]];
        }
        iterates.commit();
        if (!iterates.full()) {
            return;
        }
        const bool extrapolated = moving(iterates) && extrapolationWeights(iterates, weights);
        if (extrapolated) {
            candidate.resize(size);
            combine(iterates, weights, candidate.data());
        }
        iterates.reset(size);
        if (!extrapolated) {
            return;
        }
        ShiftedVector fit = state.Ax;
        current.resize(size);
        for (std::size_t k = 0; k < size; ++k) {
            current[k] = state.x[active[k]];
            if (candidate[k] != current[k]) {
                columnAxpy(state.problem.A, state.moments, active[k], candidate[k] - current[k], fit);
            }
        }
        const double before = state.objective(active, current.data(), state.Ax);
        const double after = state.objective(active, candidate.data(), fit);
        if (after < before - kObjectiveRounding * (std::fabs(before) + state.problem.objectiveScale)) {
            for (std::size_t k = 0; k < size; ++k) {
                state.x[active[k]] = candidate[k];
            }
            state.Ax = std::move(fit);
        }
    }
};

}  // namespace

void solveByCoordinateDescent(const DescentProblem& problem, const DescentControl& control,
                              double* x, double* u, AdmmOutcome& outcome)
{
    const Design& A = problem.A;
    const std::uint64_t m = A.p;
    outcome = AdmmOutcome{};
    DescentState state{problem, {}, {}, x, std::vector<double>(A.n)};
    columnMoments(A, state.moments);
    zeroShiftedVector(A, state.Ax);
    // The coordinates that have been non-zero, in increasing order: a sweep
    // over them then visits in the order of a full sweep, which for the
    // coordinates at 0 changes nothing.
    std::vector<std::uint64_t> active;
    std::vector<char> isActive(m, 0);
    for (std::uint64_t j = 0; j < m; ++j) {
        // A column of zeros leaves its coefficient at 0 (its term is linear).
        if (!(state.moments.squaredNorm[j] > 0.0)) {
            x[j] = 0.0;
        }
        if (x[j] != 0.0) {
            columnAxpy(A, state.moments, j, x[j], state.Ax);
            isActive[j] = 1;
            active.push_back(j);
        }
    }
    const std::vector<double> theta(control.edgeRows, 0.0);
    double threshold = kSettledShare * control.relTol * problem.objectiveScale;
    std::uint64_t sweeps = 0;
    bool certified = false;
    Acceleration acceleration;
    // The flops of the sweeps since the last solve on the support, and the
    // share of a solve's flops they must reach before the next one.
    // (A coordinate's visit reads its column twice: n entries of a dense A,
    // the stored ones of a sparse A, on average nonZeros / p.)
    const double sweepWork =
        2.0 * (A.sparse && m > 0 ? static_cast<double>(A.nonZeros()) / static_cast<double>(m)
                                 : static_cast<double>(A.n));
    double sweptSinceTry = 0.0;
    double tryShare = kSupportSolveShare;
    SupportSolve support;
    if (active.empty()) {
        // A zero start where every |c_i| is within rounding of its weight
        // (lambda at or above where the answer leaves 0) is the minimum and
        // stays exactly 0: a sweep would move a coordinate by the rounding of
        // c against its weight. The test is the optimality condition at 0
        // itself, so a coordinate without weight (an unpenalised feature)
        // with any c_i at all is swept.
        bool zeroIsOptimal = true;
        for (std::uint64_t j = 0; j < m && zeroIsOptimal; ++j) {
            zeroIsOptimal = !(state.moments.squaredNorm[j] > 0.0) ||
                            std::fabs(problem.c[j]) <= problem.weight[j] * (1.0 + kZeroStartRounding);
        }
        if (zeroIsOptimal && control.certifier != nullptr) {
            outcome.gap = control.certifier->relativeGap(x, theta.data());
            certified = outcome.gap <= control.relTol;
        }
    }
    while (!certified && sweeps < control.maxSweeps) {
        stopIfInterrupted();
        double decrease = 0.0;
        bool entered = false;
        for (std::uint64_t j = 0; j < m; ++j) {
            decrease += state.visit(j);
            if (x[j] != 0.0 && isActive[j] == 0) {
                isActive[j] = 1;
                active.push_back(j);
                entered = true;
            }
        }
        ++sweeps;
        sweptSinceTry += sweepWork * static_cast<double>(m);
        if (entered) {
            // Another map from here on: the histories start again.
            std::sort(active.begin(), active.end());
            acceleration.forget();
        }
        // A full sweep that brought no coordinate in: the support may be
        // the answer's, and once the sweeps have cost their share of it,
        // its exact solve is tried.
        if (!entered && control.supportSolve && control.certifier != nullptr &&
            sweptSinceTry >= tryShare * supportSolveWork(A.n, active.size())) {
            double tried = 0.0;
            sweptSinceTry = 0.0;
            if (solveOnSupport(problem, x, support, tried)) {
                zeroShiftedVector(A, state.Ax);
                for (const std::uint64_t j : active) {
                    if (x[j] != 0.0) {
                        columnAxpy(A, state.moments, j, x[j], state.Ax);
                    }
                }
                acceleration.forget();
                outcome.gap = control.certifier->relativeGap(x, theta.data());
                if (outcome.gap <= control.relTol) {
                    certified = true;
                    break;
                }
                tryShare *= kSupportSolveBackoff;
                continue;  // the next full sweep brings in what the new point needs
            }
            tryShare *= kSupportSolveBackoff;
        }
        if (!entered && decrease <= threshold) {
            outcome.gap =
                control.certifier != nullptr ? control.certifier->relativeGap(x, theta.data()) : 0.0;
            if (outcome.gap <= control.relTol) {
                certified = true;
                break;
            }
            if (decrease <= kStalledShare * problem.objectiveScale) {
                break;  // nothing moves any more: this is as far as it gets
            }
            const double cut = outcome.gap > 0.0 ? 0.5 * control.relTol / outcome.gap : kLargestCut;
            threshold = std::min(threshold, decrease) * std::max(kSmallestCut, std::min(kLargestCut, cut));
        }
        // The non-zero coordinates until they settle.
        while (sweeps < control.maxSweeps) {
            stopIfInterrupted();
            double moved = 0.0;
            for (std::uint64_t j : active) {
                moved += state.visit(j);
            }
            ++sweeps;
            sweptSinceTry += sweepWork * static_cast<double>(active.size());
            if (control.supportSolve && control.certifier != nullptr &&
                sweptSinceTry >= tryShare * supportSolveWork(A.n, active.size())) {
                break;  // a full sweep, then the solve on the support where nothing enters
            }
            if (control.accelerate) {
                acceleration.afterSweep(state, active);
            }
            if (moved <= threshold) {
                break;
            }
        }
    }
    outcome.iterations = sweeps;
    outcome.reachedLimit = !certified;
    for (std::uint64_t j = 0; j < m; ++j) {
        const double a = problem.weight[j];
        if (x[j] != 0.0) {
            u[j] = std::copysign(a, x[j]);
        } else {
            const double g = problem.c[j] - columnDot(A, state.moments, j, state.Ax);
            u[j] = std::max(-a, std::min(a, g));
        }
    }
}
