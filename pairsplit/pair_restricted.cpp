#include "pair_restricted.h"

#include <algorithm>
#include <cmath>

#include "pair_system.h"

// A leaving edge's two rows are both a*w_k*x_i with the outer end at 0: an
// extra weight of 2*a*cc*w_k on its W end.
PairRestrictedSolver::PairRestrictedSolver(const double* y, EdgeList edges, double pairScale,
                                           const SolveParams& params, const SolveRun& run,
                                           const AccuracySetup& accuracy)
    : RestrictedSolverBase(y, edges, params, run, accuracy, 2, 2.0 * pairScale),
      pairScale_(pairScale)
{
}

bool PairRestrictedSolver::solve(const WorkingSetView& view, const Design& AW, const double* cW,
                                 const double* extra, double* xW, double* uW,
                                 AdmmOutcome& outcome)
{
    if (solveWithoutEdges(view, AW, cW, extra, xW, uW, outcome)) {
        return true;
    }
    // The inside edges in W's numbering (kept with the whole problem's
    // system).
    RestrictedEdges local;
    RestrictedEdges& restricted = keepsWholeSystem(view) ? wholeEdges_ : local;
    const SolveParams& params = restricted.params;
    const Edge* edges = nullptr;

    const bool reuse = wholeSystemFits(view, whole_.solve != nullptr, wholeRho_);
    if (reuse) {
        refreshBudget(restricted);
    } else {
        releaseWholeSystem();
        restrictEdges(view, restricted);
    }
    edges = restricted.edges.data();

    // A warm start tries the exact solve on the pattern it brings before the
    // set-up, as the signed family does: on working-set rounds that add a
    // few features to a solved W most end there, and the set-up of W's
    // system was then thrown away. (Once a system was built: the route it
    // took is the one reported.)
    PairAdmmState state;
    coldStartPairAdmm(state, params.nCols, params.nEdges);
    start_.load(view, state.z.data(), state.u.data(), state.t.data(), state.v.data());
    const AdmmControl control = certifiedControl(
        view, AW, cW, extra,
        pairGapProblem(params.nRows, params.nCols, y_, coefficientWeight_, edgeWeight_, edges,
                       params.nEdges, params.wt, pairScale_));
    if (run_.relTol > 0.0 && built_) {
        const double rho = restrictedRho() > 0.0 ? restrictedRho() : params.rho;
        if (polishPairStart(xW, params, rho, state, outcome, control)) {
            route_ = reuse ? whole_.route : builtRoute_;
            start_.keep(view, state.z.data(), state.u.data(), state.t.data(), state.v.data());
            std::copy(state.u.begin(), state.u.end(), uW);
            return true;
        }
    }

    PairSystem fresh;
    PairSystem* kept = &fresh;
    if (reuse) {
        kept = &whole_;
    } else {
        const bool built = buildPairSystem(AW, y_, edges, pairScale_, params, fresh, run_.route,
                                           restrictedRho());
        route_ = fresh.route;
        if (!built) {
            return false;
        }
        built_ = true;
        builtRoute_ = fresh.route;
        if (keepsWholeSystem(view)) {
            whole_ = std::move(fresh);
            kept = &whole_;
        }
    }
    PairSystem& system = *kept;
    route_ = system.route;

    const ProgressClock progress;
    admmPairSplit(xW, *system.solve, cW, edges, pairScale_, coefficientWeight_, edgeWeight_,
                  params, state, progress, outcome, control);
    keepRho(outcome);
    if (kept == &whole_) {
        wholeRho_ = system.solve->adjustsRho() ? system.solve->rho() : restrictedRho();
    }
    start_.keep(view, state.z.data(), state.u.data(), state.t.data(), state.v.data());
    std::copy(state.u.begin(), state.u.end(), uW);
    return true;
}

void PairRestrictedSolver::addLeavingDuals(const WorkingSetView& view, const double* xW,
                                           const double* uW, const double* extra, double a,
                                           double*, double* theta) const
{
    // Equal duals on the two rows of a leaving edge cancel at its outer end,
    // so help is untouched. For the certificate they are, on the rows
    // pairScale*w*(e_i - e_j) and pairScale*w*(e_i + e_j) with the outer end
    // at 0: the sign of the inner end where it is non-zero, otherwise its
    // share of uW beyond a.
    if (theta == nullptr) {
        return;
    }
    for (std::uint64_t k : view.leaving) {
        const bool innerFirst = view.contains(edges_[k].i);
        const std::uint64_t inner = innerFirst ? edges_[k].i : edges_[k].j;
        const std::int64_t at = view.position[inner];
        double dual = 0.0;
        if (xW[at] != 0.0) {
            dual = std::copysign(edgeWeight_, xW[at]);
        } else if (extra[at] > 0.0) {
            const double beyond = std::max(0.0, std::fabs(uW[at]) - weightAt(a, inner));
            dual = std::copysign(beyond / extra[at] * edgeWeight_, uW[at]);
        }
        theta[2 * k] = innerFirst ? dual : -dual;
        theta[2 * k + 1] = dual;
    }
}

void PairRestrictedSolver::shareOutsideDuals(const WorkingSetView& view, double bound,
                                             double* residual, double* theta)
{
    if (params_.nEdges == 0 || !(edgeWeight_ > 0.0)) {
        return;
    }
    const EdgesByFeature& byFeature = edgesByFeature();
    // An edge between two outside features (both at 0) can give its ends
    // any h_i, h_j with |h_i| + |h_j| <= 2*a*cc*w_k: its two rows' duals
    // (theta_d, theta_s) in [-cc, cc]^2 give a*w*(theta_d + theta_s) and
    // a*w*(theta_s - theta_d). Each end takes what it needs of what is left.
    std::vector<double> left;
    for (std::uint64_t j = 0; j < params_.nCols; ++j) {
        const double boundJ = weightAt(bound, j);
        if (view.contains(j) || !(std::fabs(residual[j]) > boundJ)) {
            continue;
        }
        if (left.empty()) {
            left.resize(params_.nEdges);
            for (std::uint64_t k = 0; k < params_.nEdges; ++k) {
                left[k] = (2.0 * pairScale_) * edgeWeight_ * params_.wt[k];
            }
        }
        for (std::uint64_t at = byFeature.offset[j];
             at < byFeature.offset[j + 1] && std::fabs(residual[j]) > boundJ; ++at) {
            const std::uint64_t k = byFeature.edge[at];
            const std::uint64_t l = edges_[k].i == j ? edges_[k].j : edges_[k].i;
            if (l == j || view.contains(l)) {
                continue;
            }
            const double t = std::min(left[k], std::fabs(residual[j]) - boundJ);
            if (t > 0.0) {
                const double moved = std::copysign(t, residual[j]);
                residual[j] -= moved;
                left[k] -= t;
                if (theta != nullptr) {
                    // What end j takes (the other end's share is kept in
                    // the duals already there): rows a*w*(e_i - e_j) and
                    // a*w*(e_i + e_j) give end i a*w*(d + s), end j
                    // a*w*(s - d).
                    const double unit = moved / (2.0 * pairScale_ * params_.wt[k]);
                    const bool first = edges_[k].i == j;
                    theta[2 * k] += first ? unit : -unit;
                    theta[2 * k + 1] += unit;
                }
            }
        }
    }
}

void PairRestrictedSolver::addLeavingShifts(const WorkingSetView& view, const double* rowShift,
                                            double* hW) const
{
    // Rows pairScale*w*(e_i - e_j) and pairScale*w*(e_i + e_j).
    for (std::uint64_t k : view.leaving) {
        const bool innerFirst = view.contains(edges_[k].i);
        const std::uint64_t inner = innerFirst ? edges_[k].i : edges_[k].j;
        const double scaled = pairScale_ * params_.wt[k];
        const double difference = rowShift[2 * k];
        const double sum = rowShift[2 * k + 1];
        hW[view.position[inner]] += scaled * (innerFirst ? sum + difference : sum - difference);
    }
}

void PairRestrictedSolver::releaseWholeSystem()
{
    releasePairSystem(whole_);
}
