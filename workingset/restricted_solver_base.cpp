/*
 * Turns the full problem into the smaller one on a working set W, and carries state from one such
 * solve to the next. A caller sets the pair's weights and control first; the helpers then renumber
 * edges, weights, factors and shifts from full indices to positions in W, using the view's maps.
 * Vectors go back through the kept start, which is stored in full numbering so that the next W may
 * differ. When no weighted edge lies inside W, the solve is done here by coordinate descent;
 * otherwise that attempt declines and leaves the problem to its caller.
 */
#include "restricted_solver_base.h"

#include <algorithm>

#include "coordinate_descent.h"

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
    allFeatures = run.wholeSet;
    // Runs last because it reads members initialised above. During construction its virtual call
    // reaches this class's empty releaseWholeSystem, not a family's override.
    forget();
}

// The kept start and the rho survive a change of pair, which makes the next solve warm. The
// control is copied, but arrays it points to must outlive the solves that use it.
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
        // A leaving edge has one end in W, so if i is outside, j is the inner end. Contributions
        // add up: with scale 1, edge weight 0.5 and two leaving edges of weights 2 and 3 at one
        // feature, its entry grows by 2.5.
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
    // Points into this object's own vector, so a plain copy of the struct would still refer to the
    // source's weights.
    out.params.wt = out.weights.data();
    out.params.aMaxIter = std::min(out.params.aMaxIter, iterationBudget);
}

AdmmControl RestrictedSolverBase::controlWith(const WorkingSetView& view, const double* extra)
{
    AdmmControl control = control_;
    control.coefficientExtra = extra;
    // Scales the local copy; the pair's own tolerance stays as set, so repeated calls don't
    // compound the factor.
    control.relTol *= toleranceFactor;
    if (control_.coefficientFactor != nullptr) {
        factorW_.resize(view.features.size());
        for (std::size_t k = 0; k < view.features.size(); ++k) {
            factorW_[k] = control_.coefficientFactor[view.features[k]];
        }
        // Borrows a member buffer that the next call overwrites, so the returned control must be
        // used before then.
        control.coefficientFactor = factorW_.data();
    }
    return control;
}

AdmmControl RestrictedSolverBase::certifiedControl(const WorkingSetView& view, const Design& AW,
                                                   const double* cW, const double* extra,
                                                   GapProblem problem)
{
    AdmmControl control = controlWith(view, extra);
    // The pair's certifier belongs to the full problem and must not judge vectors of W's size;
    // certifyWith below gets the restricted problem instead.
    control.certifier = nullptr;
    control.certifierData = nullptr;
    problem.extra = extra;
    // A pass's shifts; a problem without edges has no row shifts (its
    // empty array may be null), and its coefficient shifts still count.
    if (control_.coefficientShift != nullptr) {
        const std::size_t size = view.features.size();
        coefficientShiftW_.resize(size);
        for (std::size_t k = 0; k < size; ++k) {
            coefficientShiftW_[k] = control_.coefficientShift[view.features[k]];
        }
        // Must follow the copy above, since the leaving rows' parts are added to the restricted
        // coefficient shifts.
        if (control_.rowShift != nullptr) {
            addLeavingShifts(view, control_.rowShift, coefficientShiftW_.data());
        }
        rowShiftW_.assign(rowsPerEdge_ * view.inside.size(), 0.0);
        for (std::size_t e = 0; control_.rowShift != nullptr && e < view.inside.size(); ++e) {
            for (std::uint64_t row = 0; row < rowsPerEdge_; ++row) {
                // With two rows per edge, inside edge e = 1 that is full edge 5 takes rows 10 and
                // 11 into rows 2 and 3.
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
    // A run without a positive starting rho, or an outcome that reports none, leaves the carried
    // value unchanged.
    if (accuracy_.startRho > 0.0 && outcome.finalRho > 0.0) {
        warmRho_ = outcome.finalRho;
    }
}

void RestrictedSolverBase::insideDuals(const WorkingSetView& view, double* theta) const
{
    for (std::uint64_t k : view.inside) {
        for (std::uint64_t row = 0; row < rowsPerEdge_; ++row) {
            // Both sides use full edge numbering; entries of theta for edges not inside W are left
            // untouched.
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
    // Exact comparison is intended: a system built at any other rho doesn't match this solve,
    // however close the two values are.
    return kept && keepsWholeSystem(view) && keptRho == restrictedRho();
}

void RestrictedSolverBase::refreshBudget(RestrictedEdges& edges) const
{
    // Starts from the full problem's limit, not the stored one, so a budget lowered for an earlier
    // solve can rise again.
    edges.params.aMaxIter = std::min(params_.aMaxIter, iterationBudget);
}

bool RestrictedSolverBase::solveWithoutEdges(const WorkingSetView& view, const Design& AW,
                                             const double* cW, const double* extra, double* xW,
                                             double* uW, AdmmOutcome& outcome)
{
    solvedByDescent = false;
    // The negated comparisons also turn away NaN. Each refusal comes before xW, uW or outcome is
    // written, so the caller can go on to another solver with them intact.
    if (!(run_.relTol > 0.0) || run_.method != SolveMethod::automatic ||
        run_.route != SolverRoute::automatic || !(coefficientWeight_ > 0.0)) {
        return false;
    }
    // At edge weight 0 the inside edges cost nothing whatever their own weights, so the scan is
    // skipped.
    if (edgeWeight_ > 0.0) {
        for (std::uint64_t k : view.inside) {
            if (params_.wt[k] != 0.0) {
                return false;
            }
        }
    }
    const std::size_t size = view.features.size();
    const std::uint64_t n = params_.nRows;
    // The certificate of the weighted lasso: the inside edges have no weight
    // (or b = 0), so their rows and their shifts add nothing.
    const AdmmControl control = certifiedControl(
        view, AW, cW, extra, signedGapProblem(n, size, y_, coefficientWeight_, 0.0, nullptr, 0,
                                              nullptr, nullptr));
    weightW_.resize(size);
    for (std::size_t k = 0; k < size; ++k) {
        const double a = control.coefficientFactor != nullptr
                             ? coefficientWeight_ * control.coefficientFactor[k]
                             : coefficientWeight_;
        // The factor is already in W's numbering, hence index k. For example, weight 0.5, factor 2
        // and extra 0.3 give 1.3.
        weightW_[k] = a + extra[k];
    }
    const std::size_t rows = rowsPerEdge_ * view.inside.size();
    // One buffer holds two edge vectors of `rows` values each, the second starting at offset
    // `rows`.
    edgeStateW_.assign(2 * rows, 0.0);
    std::vector<double> startU(size);
    start_.load(view, xW, startU.data(), edgeStateW_.data(), edgeStateW_.data() + rows);
    // From the loop's x where it is given: the start of the problem (x0 at a
    // cold start, as glmnet starts from its start) or the last round's answer.
    for (std::size_t k = 0; loopX != nullptr && k < size; ++k) {
        xW[k] = loopX[view.features[k]];
    }
    double scale = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        scale += y_[i] * y_[i];
    }
    DescentControl descent;
    descent.relTol = control.relTol;
    descent.maxSweeps = std::min(params_.aMaxIter, iterationBudget);
    descent.certifier = control.certifier;
    const DescentProblem problem{AW, cW, weightW_.data(), 0.5 * scale};
    solveByCoordinateDescent(problem, descent, xW, uW, outcome);
    // The edges inside W have no weight: their duals are 0.
    std::fill(edgeStateW_.begin() + static_cast<std::ptrdiff_t>(rows), edgeStateW_.end(), 0.0);
    start_.keep(view, xW, uW, edgeStateW_.data(), edgeStateW_.data() + rows);
    route_ = SolverRoute::coordinateDescent;
    solvedByDescent = true;
    return true;
}
