#include "restricted_solver_base.h"

#include <algorithm>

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
    releaseWholeSystem();
    memory.known = false;
    warmRho_ = accuracy_.startRho;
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
    out.params.aMaxIter = std::min(out.params.aMaxIter, iterationBudget);
}

AdmmControl RestrictedSolverBase::controlWith(const WorkingSetView& view, const double* extra)
{
    AdmmControl control = control_;
    control.coefficientExtra = extra;
    control.relTol *= toleranceFactor;
    if (control_.coefficientFactor != nullptr) {
        factorW_.resize(view.features.size());
        for (std::size_t k = 0; k < view.features.size(); ++k) {
            factorW_[k] = control_.coefficientFactor[view.features[k]];
        }
        control.coefficientFactor = factorW_.data();
    }
    return control;
}

AdmmControl RestrictedSolverBase::certifiedControl(const WorkingSetView& view, const Design& AW,
                                                   const double* cW, const double* extra,
                                                   GapProblem problem)
{
    AdmmControl control = controlWith(view, extra);
    control.certifier = nullptr;
    problem.extra = extra;
    if (control_.coefficientShift != nullptr && control_.rowShift != nullptr) {
        const std::size_t size = view.features.size();
        coefficientShiftW_.resize(size);
        for (std::size_t k = 0; k < size; ++k) {
            coefficientShiftW_[k] = control_.coefficientShift[view.features[k]];
        }
        addLeavingShifts(view, control_.rowShift, coefficientShiftW_.data());
        rowShiftW_.resize(rowsPerEdge_ * view.inside.size());
        for (std::size_t e = 0; e < view.inside.size(); ++e) {
            for (std::uint64_t row = 0; row < rowsPerEdge_; ++row) {
                rowShiftW_[rowsPerEdge_ * e + row] =
                    control_.rowShift[rowsPerEdge_ * view.inside[e] + row];
            }
        }
        problem.coefficientShift = coefficientShiftW_.data();
        problem.rowShift = rowShiftW_.data();
    }
    certifyWith(control, certifier_, AW, problem, cW);
    return control;
}

void RestrictedSolverBase::keepRho(const AdmmOutcome& outcome)
{
    if (accuracy_.startRho > 0.0 && outcome.finalRho > 0.0) {
        warmRho_ = outcome.finalRho;
    }
}

void RestrictedSolverBase::insideDuals(const WorkingSetView& view, double* theta) const
{
    for (std::uint64_t k : view.inside) {
        for (std::uint64_t row = 0; row < rowsPerEdge_; ++row) {
            theta[rowsPerEdge_ * k + row] = start_.v[rowsPerEdge_ * k + row];
        }
    }
}

const EdgesByFeature& RestrictedSolverBase::edgesByFeature()
{
    if (byFeature_.empty()) {
        listEdgesByFeature(edges_, params_.nEdges, params_.nCols, byFeature_);
    }
    return byFeature_;
}

bool RestrictedSolverBase::keepsWholeSystem(const WorkingSetView& view) const
{
    return run_.relTol > 0.0 && view.features.size() == params_.nCols;
}

bool RestrictedSolverBase::wholeSystemFits(const WorkingSetView& view, bool kept,
                                           double keptRho) const
{
    return kept && keepsWholeSystem(view) && keptRho == restrictedRho();
}

void RestrictedSolverBase::refreshBudget(RestrictedEdges& edges) const
{
    edges.params.aMaxIter = std::min(params_.aMaxIter, iterationBudget);
}
