#include "pair_restricted.h"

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
    z_.assign(params_.nCols, 0.0);
    u_.assign(params_.nCols, 0.0);
    t_.assign(2 * params_.nEdges, 0.0);
    v_.assign(2 * params_.nEdges, 0.0);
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
    for (std::uint64_t k = 0; k < size; ++k) {
        state.z[k] = z_[view.features[k]];
        state.u[k] = u_[view.features[k]];
    }
    for (std::uint64_t e = 0; e < inside; ++e) {
        for (std::uint64_t row = 0; row < 2; ++row) {
            state.t[2 * e + row] = t_[2 * view.inside[e] + row];
            state.v[2 * e + row] = v_[2 * view.inside[e] + row];
        }
    }
    AdmmControl control = control_;
    control.coefficientExtra = extra;
    const ProgressClock progress;
    admmPairSplit(xW, *system.solve, cW, edges.data(), pairScale_, b_, cc_, params, state,
                  progress, outcome, control);
    for (std::uint64_t k = 0; k < size; ++k) {
        z_[view.features[k]] = state.z[k];
        u_[view.features[k]] = state.u[k];
        uW[k] = state.u[k];
    }
    for (std::uint64_t e = 0; e < inside; ++e) {
        for (std::uint64_t row = 0; row < 2; ++row) {
            t_[2 * view.inside[e] + row] = state.t[2 * e + row];
            v_[2 * view.inside[e] + row] = state.v[2 * e + row];
        }
    }
    return true;
}

void PairRestrictedSolver::addOutsideAllowance(const WorkingSetView& view,
                                               double* allowance) const
{
    // The two rows' duals t1, t2 in [-cc, cc] give the ends
    // pairScale*w*(t1 + t2) and pairScale*w*(t1 - t2): any pair with
    // |first| + |second| <= 2*pairScale*cc*w, so each end can have
    // pairScale*cc*w whatever the other takes. A self-loop (one row
    // 2*pairScale*w*x_i) gives its feature both halves.
    for (std::uint64_t k = 0; k < params_.nEdges; ++k) {
        if (view.contains(edges_[k].i) || view.contains(edges_[k].j)) {
            continue;
        }
        const double half = pairScale_ * cc_ * params_.wt[k];
        allowance[edges_[k].i] += half;
        allowance[edges_[k].j] += half;
    }
}

void PairRestrictedSolver::addLeavingDuals(const WorkingSetView&, const double*, const double*,
                                           const double*, double, double*) const
{
    // Equal duals on the two rows of a leaving edge cancel at its outer end.
}
