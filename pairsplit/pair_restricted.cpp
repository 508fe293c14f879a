#include "pair_restricted.h"

#include <algorithm>
#include <cmath>

#include "pair_system.h"

PairRestrictedSolver::PairRestrictedSolver(const double* y, EdgeList edges, double pairScale,
                                           const SolveParams& params, const SolveRun& run,
                                           const AccuracySetup& accuracy)
    : y_(y), edges_(edges), pairScale_(pairScale), params_(params), run_(run), accuracy_(accuracy)
{
    forget();
}

void PairRestrictedSolver::setPair(double b, double cc, const AdmmControl& control)
{
    b_ = b;
    cc_ = cc;
    control_ = control;
}

void PairRestrictedSolver::forget()
{
    memory.known = false;
    start_.forget(params_.nCols, params_.nEdges, 2);
}

void PairRestrictedSolver::addLeavingWeights(const WorkingSetView& view, double* extra) const
{
    for (std::uint64_t k : view.leaving) {
        const std::uint64_t inner = view.contains(edges_[k].i) ? edges_[k].i : edges_[k].j;
        extra[view.position[inner]] += (2.0 * pairScale_) * cc_ * params_.wt[k];
    }
}

bool PairRestrictedSolver::solve(const WorkingSetView& view, const double* AW, const double* cW,
                                 const double* extra, double* xW, double* uW,
                                 AdmmOutcome& outcome)
{
    const std::uint64_t size = view.features.size();
    const std::uint64_t inside = view.inside.size();
    std::vector<Edge> edges(inside);
    std::vector<double> weights(inside);
    for (std::uint64_t e = 0; e < inside; ++e) {
        const std::uint64_t k = view.inside[e];
        edges[e] = {static_cast<std::uint64_t>(view.position[edges_[k].i]),
                    static_cast<std::uint64_t>(view.position[edges_[k].j])};
        weights[e] = params_.wt[k];
    }
    SolveParams params = params_;
    params.nCols = size;
    params.nEdges = inside;
    params.wt = weights.data();

    PairSystem system;
    const bool built = buildPairSystem(AW, y_, edges.data(), pairScale_, params, system,
                                       run_.route, accuracy_.startRho);
    route_ = system.route;
    if (!built) {
        return false;
    }

    PairAdmmState state;
    coldStartPairAdmm(state, size, inside);
    start_.load(view, state.z.data(), state.u.data(), state.t.data(), state.v.data());
    AdmmControl control = control_;
    control.coefficientExtra = extra;
    const ProgressClock progress;
    admmPairSplit(xW, *system.solve, cW, edges.data(), pairScale_, b_, cc_, params, state,
                  progress, outcome, control);
    start_.keep(view, state.z.data(), state.u.data(), state.t.data(), state.v.data());
    std::copy(state.u.begin(), state.u.end(), uW);
    return true;
}

void PairRestrictedSolver::addLeavingDuals(const WorkingSetView&, const double*, const double*,
                                           const double*, double, double*) const
{
    // Equal duals on the two rows of a leaving edge cancel at its outer end.
}

void PairRestrictedSolver::shareOutsideDuals(const WorkingSetView& view, double bound,
                                             double* residual)
{
    if (params_.nEdges == 0 || !(cc_ > 0.0)) {
        return;
    }
    if (byFeature_.empty()) {
        listEdgesByFeature(edges_, params_.nEdges, params_.nCols, byFeature_);
    }
    // An edge between two outside features (both at 0) can give its ends
    // any h_i, h_j with |h_i| + |h_j| <= 2*a*cc*w_k: its two rows' duals
    // (theta_d, theta_s) in [-cc, cc]^2 give a*w*(theta_d + theta_s) and
    // a*w*(theta_s - theta_d). Each end takes what it needs of what is left.
    std::vector<double> left;
    for (std::uint64_t j = 0; j < params_.nCols; ++j) {
        if (view.contains(j) || !(std::fabs(residual[j]) > bound)) {
            continue;
        }
        if (left.empty()) {
            left.resize(params_.nEdges);
            for (std::uint64_t k = 0; k < params_.nEdges; ++k) {
                left[k] = (2.0 * pairScale_) * cc_ * params_.wt[k];
            }
        }
        for (std::uint64_t at = byFeature_.offset[j];
             at < byFeature_.offset[j + 1] && std::fabs(residual[j]) > bound; ++at) {
            const std::uint64_t k = byFeature_.edge[at];
            const std::uint64_t l = edges_[k].i == j ? edges_[k].j : edges_[k].i;
            if (l == j || view.contains(l)) {
                continue;
            }
            const double t = std::min(left[k], std::fabs(residual[j]) - bound);
            if (t > 0.0) {
                residual[j] -= std::copysign(t, residual[j]);
                left[k] -= t;
            }
        }
    }
}
