// What the two families' restricted solvers (working_set_view.h) share: the full
// problem they restrict, the pair's weights and control, the start kept from
// the last solve, the route it took, and the restricted problem's edges and
// parameters for a W.
#pragma once

#include <cstdint>
#include <vector>

#include "accuracy_setup.h"
#include "edge_list.h"
#include "gap_check.h"
#include "solve_params.h"
#include "solve_run.h"
#include "working_set_view.h"

class RestrictedSolverBase : public RestrictedSolver {
public:
    // The pair's coefficient and edge weights and the control of its solves
    // (the full problem's: its scales hold for every W).
    void setPair(double coefficientWeight, double edgeWeight, const AdmmControl& control);

    // Forgets the start kept from the last solve, A'Ax and the kept system
    // of the whole problem (a cold start).
    void forget();

    SolverRoute route() const { return route_; }

    // The rho the next restricted solve starts at (restrictedRho), for a pair
    // that ends without one.
    double carriedRho() const { return warmRho_; }

    // extra += leavingScale * edgeWeight * w_k at the W end of each edge
    // that leaves W: its term with the outer end at 0.
    void addLeavingWeights(const WorkingSetView& view, double* extra) const override;

    void insideDuals(const WorkingSetView& view, double* theta) const override;

    // Under the relative stop, with the method and the route left to the
    // call ('auto') and a positive coefficient weight: when no edge of
    // positive weight lies inside W, the restricted problem is a weighted
    // lasso and is solved by coordinate descent (coordinate_descent.h), from
    // the kept start, to the restricted certificate's relTol; the route
    // becomes `coordinateDescent`. False (nothing done) otherwise.
    bool solveWithoutEdges(const WorkingSetView& view, const Design& AW, const double* cW,
                           const double* extra, double* xW, double* uW, AdmmOutcome& outcome);
    std::uint64_t rowsPerEdge() const override { return rowsPerEdge_; }
    double edgeWeight() const override { return edgeWeight_; }

protected:
    // params and edges describe the full problem (params.wt as the family's
    // set-up left it); y is read by the restricted set-ups.
    RestrictedSolverBase(const double* y, EdgeList edges, const SolveParams& params,
                         const SolveRun& run, const AccuracySetup& accuracy,
                         std::uint64_t rowsPerEdge, double leavingScale);

    // The edges inside W in W's numbering, their weights as params.wt holds
    // them, and the full problem's parameters for |W| features and those edges.
    struct RestrictedEdges {
        std::vector<Edge> edges;
        std::vector<double> weights;
        SolveParams params;
    };
    void restrictEdges(const WorkingSetView& view, RestrictedEdges& out) const;

    // The control of a restricted solve: the pair's, with the extra weights
    // and the penalty factors of W's features.
    AdmmControl controlWith(const WorkingSetView& view, const double* extra);

    // Feature j's coefficient weight, weight*factor_j under penalty factors.
    double weightAt(double weight, std::uint64_t j) const
    {
        return control_.coefficientFactor != nullptr ? weight * control_.coefficientFactor[j]
                                                     : weight;
    }

    // That control with, under the relative test, the certificate of the
    // restricted problem (problem: the family's, on A_W and W's edges; its
    // coefficient weights get the extra ones, and a DC pass's linear parts
    // are restricted as the edges are: the leaving rows' parts join their W
    // end's coefficient part).
    AdmmControl certifiedControl(const WorkingSetView& view, const Design& AW, const double* cW,
                                 const double* extra, GapProblem problem);

    // hW (|W| values, added to) += D_k,inner * rowShift_k over the rows of
    // the edges that leave W.
    virtual void addLeavingShifts(const WorkingSetView& view, const double* rowShift,
                                  double* hW) const = 0;

    // The rho the next restricted system is built at: the starting rho of an
    // adaptive call, then the rho the last restricted solve ended with, so
    // that a warm start keeps it as a whole-problem solve does.
    double restrictedRho() const { return warmRho_; }
    void keepRho(const AdmmOutcome& outcome);

    // The edges at each feature, listed at the first call.
    const EdgesByFeature& edgesByFeature();

    // Under the relative stop the system of the whole problem (W = all
    // features) is kept for the next whole solve: it depends on A, the
    // edges and rho, not on the pair's weights or the linear term, so a warm
    // path whose points are all solved whole, and the DC passes on it, set
    // it up once. wholeSystemFits says whether a system kept at `keptRho`
    // serves this solve: W is all features and the restricted rho is the one
    // it holds. The family releases its kept system in releaseWholeSystem.
    // The kept system may borrow its edges and weights (the identity route
    // does): they live in wholeEdges_ as long as it; `budget` refreshes their
    // parameters' iteration limit for a solve that reuses them.
    bool keepsWholeSystem(const WorkingSetView& view) const;
    bool wholeSystemFits(const WorkingSetView& view, bool kept, double keptRho) const;
    virtual void releaseWholeSystem() {}
    void refreshBudget(RestrictedEdges& edges) const;
    RestrictedEdges wholeEdges_;

    const double* y_;
    EdgeList edges_;
    SolveParams params_;
    const SolveRun& run_;
    AccuracySetup accuracy_;
    double coefficientWeight_ = 0.0;
    double edgeWeight_ = 0.0;
    AdmmControl control_;
    SolverRoute route_ = SolverRoute::dense;
    RestrictedStart start_;  // the next restricted solve's start

private:
    DataGapCertifier certifier_{0, 0};
    std::vector<double> coefficientShiftW_;
    std::vector<double> rowShiftW_;
    double warmRho_ = 0.0;
    std::uint64_t rowsPerEdge_;
    double leavingScale_;
    EdgesByFeature byFeature_;
    std::vector<double> factorW_;  // the penalty factors of W's features
    std::vector<double> weightW_;  // coordinate descent: W's coefficient weights
    std::vector<double> edgeStateW_;  // and the kept edge vectors of W, passed through
};
