#include "restricted_solver_base.h"

RestrictedSolverBase::RestrictedSolverBase(const double* y, EdgeList edges,
                                           const SolveParams& params, const SolveRun& run,
                                           const AccuracySetup& accuracy,
                                           std::uint64_t rowsPerEdge, double leavingScale)
    : y_(y),
      edges_(edges),
      params_(params),
      run_(run),
      accuracy_(accuracy),
      rowsPerEdge_(rowsPerEdge),
      leavingScale_(leavingScale)
{
    forget();
}

void RestrictedSolverBase::setPair(double coefficientWeight, double edgeWeight,
                                   const AdmmControl& control)
{
    coefficientWeight_ = coefficientWeight;
    edgeWeight_ = edgeWeight;
    control_ = control;
}

void RestrictedSolverBase::forget()
{
    memory.known = false;
    start_.forget(params_.nCols, params_.nEdges, rowsPerEdge_);
}

void RestrictedSolverBase::addLeavingWeights(const WorkingSetView& view, double* extra) const
{
    for (std::uint64_t k : view.leaving) {
        const std::uint64_t inner = view.contains(edges_[k].i) ? edges_[k].i : edges_[k].j;
        extra[view.position[inner]] += leavingScale_ * edgeWeight_ * params_.wt[k];
    }
}

void RestrictedSolverBase::restrictEdges(const WorkingSetView& view, RestrictedEdges& out) const
{
    const std::uint64_t inside = view.inside.size();
    out.edges.resize(inside);
    out.weights.resize(inside);
    for (std::uint64_t e = 0; e < inside; ++e) {
        const std::uint64_t k = view.inside[e];
        out.edges[e] = {static_cast<std::uint64_t>(view.position[edges_[k].i]),
                        static_cast<std::uint64_t>(view.position[edges_[k].j])};
        out.weights[e] = params_.wt[k];
    }
    out.params = params_;
    out.params.nCols = view.features.size();
    out.params.nEdges = inside;
    out.params.wt = out.weights.data();
}

AdmmControl RestrictedSolverBase::controlWith(const WorkingSetView& view, const double* extra)
{
    AdmmControl control = control_;
    control.coefficientExtra = extra;
    if (control_.coefficientFactor != nullptr) {
        factorW_.resize(view.features.size());
        for (std::size_t k = 0; k < view.features.size(); ++k) {
            factorW_[k] = control_.coefficientFactor[view.features[k]];
        }
        control.coefficientFactor = factorW_.data();
    }
    return control;
}

const EdgesByFeature& RestrictedSolverBase::edgesByFeature()
{
    if (byFeature_.empty()) {
        listEdgesByFeature(edges_, params_.nEdges, params_.nCols, byFeature_);
    }
    return byFeature_;
}
