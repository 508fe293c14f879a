#include "coordinate_descent.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "design_columns.h"
#include "host_hooks.h"
#include "soft_threshold.h"

namespace {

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

struct DescentState {
    const DescentProblem& problem;
    ColumnMoments moments;
    ShiftedVector Ax;
    double* x;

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
};

}  // namespace

void solveByCoordinateDescent(const DescentProblem& problem, const DescentControl& control,
                              double* x, double* u, AdmmOutcome& outcome)
{
    const Design& A = problem.A;
    const std::uint64_t m = A.p;
    outcome = AdmmOutcome{};
    DescentState state{problem, {}, {}, x};
    columnMoments(A, state.moments);
    zeroShiftedVector(A, state.Ax);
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
