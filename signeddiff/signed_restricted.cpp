/*
 * Solves the signed-difference problem restricted to a working set W and works out what the edges'
 * duals do to features at zero. A solve tries, in order, the case without edges, an exact solve on
 * the carried pattern, and the ADMM on a factorised system; the start vectors and rho it keeps
 * serve the next call. A system built for the whole problem stays in whole_ and is reused while it
 * fits. Edges and their signs use the full problem's numbering, while xW, uW, extra and hW are
 * indexed by position in W.
 */
#include "signed_restricted.h"

#include <algorithm>
#include <cmath>

#include "signed_diff_system.h"

// edgeSign is kept as a pointer, not copied, so the caller's array must outlive this object and
// must not be reallocated.
SignedRestrictedSolver::SignedRestrictedSolver(const double* y, EdgeList edges,
                                               const std::int64_t* edgeSign,
                                               const SolveParams& params, const SolveRun& run,
                                               const AccuracySetup& accuracy)
    : RestrictedSolverBase(y, edges, params, run, accuracy, 1, 1.0), edgeSign_(edgeSign)
{
}

// Returns false in one case, when the restricted system cannot be built. On every other path the
// answer is in xW and its L1 duals are in uW.
bool SignedRestrictedSolver::solve(const WorkingSetView& view, const Design& AW,
                                   const double* cW, const double* extra, double* xW,
                                   double* uW, AdmmOutcome& outcome)
{
    if (solveWithoutEdges(view, AW, cW, extra, xW, uW, outcome)) {
        return true;
    }
    // The inside edges in W's numbering, their weights absolute (kept with
    // the whole problem's system).
    RestrictedEdges local;
    // A system kept for the whole problem needs its edges and weights kept with it, so they go
    // into the member; for a smaller W they end with this call.
    RestrictedEdges& restricted = keepsWholeSystem(view) ? wholeEdges_ : local;
    const SolveParams& params = restricted.params;
    const bool reuse = wholeSystemFits(view, whole_.solve != nullptr, wholeRho_);
    if (reuse) {
        refreshBudget(restricted);
    } else {
        // The held system no longer fits, so it is dropped before the next one is built.
        releaseWholeSystem();
        restrictEdges(view, restricted);
    }
    const Edge* edges = restricted.edges.data();

    // A warm start tries the exact solve on the pattern it brings before the
    // set-up: on a fused path most rounds end there, and the system of a
    // large W costs more than the solve and its certificate. (Once a system
    // was built: the route it took is the one reported.)
    SignedAdmmState state;
    // The cold start comes first because load writes through the data pointers of these vectors,
    // which must already have their lengths for this W.
    coldStartSignedAdmm(state, params.nCols, params.nEdges);
    start_.load(view, state.z.data(), state.u.data(), state.t.data(), state.v.data());
    if (run_.relTol > 0.0 && built_) {
        if (reuse) {
            signs_ = whole_.edgeSign;
        } else {
            // Signs go from the full numbering to W's: with inside = {4, 9}, signs_ becomes
            // {edgeSign_[4], edgeSign_[9]}.
            signs_.resize(params.nEdges);
            for (std::uint64_t e = 0; e < params.nEdges; ++e) {
                signs_[e] = edgeSign_[view.inside[e]];
            }
        }
        const AdmmControl control = certifiedControl(
            view, AW, cW, extra,
            signedGapProblem(params.nRows, params.nCols, y_, coefficientWeight_, edgeWeight_,
                             edges, params.nEdges, params.wt, signs_.data()));
        // A rho carried from earlier restricted solves wins; zero or less means there is none yet,
        // and the caller's rho stands in.
        const double rho = restrictedRho() > 0.0 ? restrictedRho() : params.rho;
        if (polishSignedStart(xW, params, rho, state, outcome, control)) {
            route_ = reuse ? whole_.route : builtRoute_;
            start_.keep(view, state.z.data(), state.u.data(), state.t.data(), state.v.data());
            std::copy(state.u.begin(), state.u.end(), uW);
            return true;
        }
    }

    SignedDiffSystem fresh;
    SignedDiffSystem* kept = &fresh;
    if (reuse) {
        kept = &whole_;
    } else {
        // The caller's signed weights again: the set-up splits them (back
        // into these absolute weights) as it does for a whole problem.
        for (std::size_t e = 0; e < restricted.weights.size(); ++e) {
            // In signed form a sum edge (s = +1) has a negative weight: absolute weight 2 becomes
            // -2 for s = +1 and stays 2 for s = -1.
            if (edgeSign_[view.inside[e]] > 0) {
                restricted.weights[e] = -restricted.weights[e];
            }
        }
        const bool built = buildSignedDiffSystem(AW, y_, edges, params, fresh, run_.route,
                                                 restrictedRho(), run_.relTol > 0.0);
        // Set before the failure test, since the driver reads route() to report a failed system
        // too.
        route_ = fresh.route;
        if (!built) {
            return false;
        }
        built_ = true;
        builtRoute_ = fresh.route;
        if (keepsWholeSystem(view)) {
            // After the move fresh is empty, so kept must point at whole_ before the system is
            // used below.
            whole_ = std::move(fresh);
            kept = &whole_;
        }
    }
    SignedDiffSystem& system = *kept;
    route_ = system.route;

    const ProgressClock progress;
    const AdmmControl control = certifiedControl(
        view, AW, cW, extra,
        signedGapProblem(params.nRows, params.nCols, y_, coefficientWeight_, edgeWeight_, edges,
                         params.nEdges, params.wt, system.edgeSign.data()));
    admmSignedDiff(xW, *system.solve, cW, edges, coefficientWeight_, edgeWeight_, params,
                   system.edgeSign.data(), state, progress, outcome, control);
    keepRho(outcome);
    if (kept == &whole_) {
        // Records the rho that whole_ now stands at, which wholeSystemFits compares on the next
        // call: the solver's own if it adjusts rho, else the carried one.
        wholeRho_ = system.solve->adjustsRho() ? system.solve->rho() : restrictedRho();
    }
    start_.keep(view, state.z.data(), state.u.data(), state.t.data(), state.v.data());
    std::copy(state.u.begin(), state.u.end(), uW);
    return true;
}

// For each edge with one end in W, picks a dual theta in [-b, b] that agrees with the inner end,
// and adds its pull on the outer end to help. With w = 2, s = -1, b = 0.5 and inner end i at xW =
// 3, theta is 0.5 and help[j] changes by -2*0.5 = -1. help is added to, not set.
void SignedRestrictedSolver::addLeavingDuals(const WorkingSetView& view, const double* xW,
                                             const double* uW, const double* extra, double a,
                                             double* help, double* thetaOut) const
{
    for (std::uint64_t k : view.leaving) {
        // Row k of D is w_k*(e_i + s_k*e_j).
        const double w = params_.wt[k];
        const double s = static_cast<double>(edgeSign_[k]);
        const bool innerFirst = view.contains(edges_[k].i);
        const std::uint64_t inner = innerFirst ? edges_[k].i : edges_[k].j;
        const std::uint64_t outer = innerFirst ? edges_[k].j : edges_[k].i;
        const double innerCoefficient = innerFirst ? w : s * w;
        const double outerCoefficient = innerFirst ? s * w : w;
        const std::int64_t at = view.position[inner];
        double theta = 0.0;
        // The outer end is 0, so a nonzero inner end alone gives the row its sign and fixes the
        // dual at b or -b.
        if (xW[at] != 0.0) {
            theta = std::copysign(edgeWeight_, innerCoefficient * xW[at]);
        } else if (extra[at] > 0.0) {
            // At a zero inner end, the part of uW beyond the feature's own bound is what the
            // leaving edges carry, shared in proportion to their weights. With own bound 1, uW =
            // 1.3, extra = 0.4 and b = 0.5, beyond is 0.3 and theta is 0.3/0.4*0.5 = 0.375. While
            // |uW| stays within own bound plus extra, |theta| stays within b.
            const double beyond = std::max(0.0, std::fabs(uW[at]) - weightAt(a, inner));
            theta = std::copysign(beyond / extra[at] * edgeWeight_, uW[at] * innerCoefficient);
        }
        help[outer] += outerCoefficient * theta;
        if (thetaOut != nullptr) {
            thetaOut[k] = theta;
        }
    }
}

// A greedy pass in feature order that lowers residuals outside W by spending the duals of edges
// between outside features. residual changes in place, so later features see earlier moves, and a
// feature may still exceed its bound at the end. theta is written just for the edges spent; other
// entries keep the caller's values.
void SignedRestrictedSolver::shareOutsideDuals(const WorkingSetView& view, double bound,
                                               double* residual, double* theta)
{
    if (params_.nEdges == 0 || !(edgeWeight_ > 0.0)) {
        return;
    }
    const EdgesByFeature& byFeature = edgesByFeature();
    // Each edge between two outside features gives its dual once: theta_k
    // in [-b, b] moves the residual of end e by D_ke*theta_k.
    std::vector<bool> used;
    for (std::uint64_t j = 0; j < params_.nCols; ++j) {
        const double boundJ = weightAt(bound, j);
        if (view.contains(j) || !(std::fabs(residual[j]) > boundJ)) {
            continue;
        }
        // Allocated at the first feature over its bound, so a call with nothing to repair pays no
        // memory for the edges.
        if (used.empty()) {
            used.assign(params_.nEdges, false);
        }
        for (std::uint64_t at = byFeature.offset[j];
             at < byFeature.offset[j + 1] && std::fabs(residual[j]) > boundJ; ++at) {
            const std::uint64_t k = byFeature.edge[at];
            const std::uint64_t i = edges_[k].i;
            const std::uint64_t l = i == j ? edges_[k].j : i;
            // Skipped are edges already spent, self-edges, edges into W, whose duals are set
            // elsewhere, and edges with sign 0, which do not join two features.
            if (used[k] || l == j || view.contains(l) || edgeSign_[k] == 0) {
                continue;
            }
            const double w = params_.wt[k];
            const double s = static_cast<double>(edgeSign_[k]);
            const double atJ = i == j ? w : s * w;
            const double atL = i == j ? s * w : w;
            // theta = direction*t, t >= 0, so that D_kj*theta has the sign of
            // residual_j and shrinks it.
            const double direction = std::copysign(1.0, residual[j] * atJ);
            const double need = (std::fabs(residual[j]) - boundJ) / w;
            // The other end moves by -atL*direction*t; it may reach at most
            // max(its bound, |residual_l|) in magnitude.
            const double limit = std::max(weightAt(bound, l), std::fabs(residual[l]));
            const double delta = atL * direction;
            const double room = delta > 0.0 ? (residual[l] + limit) / delta
                                            : (limit - residual[l]) / -delta;
            // The smallest of three limits: what j still needs, the dual's bound b, and what end l
            // can take. With w = 2, s = -1, b = 0.5, both bounds 1, residual_j = 1.5 and
            // residual_l = 0.9, need is 0.25 and room is 0.1/2 = 0.05, so t = 0.05 leaves j at 1.4
            // and l at 1.0.
            const double t = std::max(0.0, std::min({need, edgeWeight_, room}));
            if (t > 0.0) {
                residual[j] -= atJ * direction * t;
                residual[l] -= delta * t;
                used[k] = true;
                if (theta != nullptr) {
                    theta[k] = direction * t;
                }
            }
        }
    }
}

// Adds the row shifts of the leaving edges to W's linear term, at the inner end alone because the
// outer x is 0. With w = 2, s = -1, inner end j and a shift of 0.3, hW gets -0.6.
void SignedRestrictedSolver::addLeavingShifts(const WorkingSetView& view, const double* rowShift,
                                              double* hW) const
{
    for (std::uint64_t k : view.leaving) {
        const double w = params_.wt[k];
        const double s = static_cast<double>(edgeSign_[k]);
        const bool innerFirst = view.contains(edges_[k].i);
        const std::uint64_t inner = innerFirst ? edges_[k].i : edges_[k].j;
        hW[view.position[inner]] += (innerFirst ? w : s * w) * rowShift[k];
    }
}

void SignedRestrictedSolver::releaseWholeSystem()
{
    releaseSignedDiffSystem(whole_);
}

// Sorts the edges' pull on features at zero into a fixed part (forced) and a free range
// (capacity). Nothing is added for a feature with x != 0, and both arrays are accumulated into.
void SignedRestrictedSolver::addEdgeBounds(const double* x, double* forced,
                                           double* capacity) const
{
    // Row k of D is w_k*(e_i + s_k*e_j); its dual is b*sign((Dx)_k) where
    // (Dx)_k != 0 and free in [-b, b] where it is 0.
    const double b = edgeWeight_;
    for (std::uint64_t k = 0; k < params_.nEdges; ++k) {
        const std::uint64_t i = edges_[k].i;
        const std::uint64_t j = edges_[k].j;
        const double w = params_.wt[k];
        const double s = static_cast<double>(edgeSign_[k]);
        if (!(w > 0.0)) {
            continue;
        }
        if (i == j) {
            if (x[i] == 0.0) {
                // A self-edge has the row (1 + s)*w*x_i: for s = -1 it vanishes and gives no
                // capacity, for s = +1 it counts twice.
                capacity[i] += std::fabs(1.0 + s) * w * b;
            }
            continue;
        }
        const bool zeroI = x[i] == 0.0;
        const bool zeroJ = x[j] == 0.0;
        if (zeroI && zeroJ) {
            // One dual serves both ends, yet each is credited its full range, so the capacities
            // are upper limits that the two ends may not reach together.
            capacity[i] += w * b;
            capacity[j] += std::fabs(s) * w * b;
        } else if (zeroJ) {
            // The nonzero end fixes the dual: w = 2, s = -1, b = 0.5 and x_i = 3 give theta = 0.5
            // and forced[j] changes by -1.
            forced[j] += s * w * std::copysign(b, w * x[i]);
        } else if (zeroI) {
            if (s != 0.0) {
                forced[i] += w * std::copysign(b, s * w * x[j]);
            } else {
                // With s = 0 the row is w*x_i alone, which is 0 here whatever x_j is, so the dual
                // stays free.
                capacity[i] += w * b;
            }
        }
    }
}
