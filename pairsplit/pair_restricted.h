// The pair-split family on working sets (workingset/working_set.h): the
// restricted problem is the same ADMM on A's columns in W, the edges inside W
// and an extra L1 weight 2*a*cc*w_k on the W end of each edge that leaves W
// (with x_j = 0 its two rows are both a*w_k*x_i). Taking the two rows' duals
// equal, such an edge gives the feature outside W nothing, which is what the
// penalty does there (max(|x_i|, |x_j|) is flat in x_j near 0 for x_i != 0).
#pragma once

#include <cstdint>
#include <vector>

#include "admm_pair_split.h"
#include "pair_system.h"
#include "restricted_solver_base.h"

class PairRestrictedSolver : public RestrictedSolverBase {
public:
    // params and edges describe the full problem (params.wt absolute); y is
    // read by the restricted set-ups; pairScale is the pair operator's a.
    // setPair takes the coefficient weight b and the edge weight cc.
    PairRestrictedSolver(const double* y, EdgeList edges, double pairScale,
                         const SolveParams& params, const SolveRun& run,
                         const AccuracySetup& accuracy);

    bool solve(const WorkingSetView& view, const Design& AW, const double* cW,
               const double* extra, double* xW, double* uW, AdmmOutcome& outcome) override;
    void addLeavingDuals(const WorkingSetView& view, const double* xW, const double* uW,
                         const double* extra, double a, double* help,
                         double* theta) const override;
    void shareOutsideDuals(const WorkingSetView& view, double bound, double* residual,
                           double* theta) override;

private:
    void addLeavingShifts(const WorkingSetView& view, const double* rowShift,
                          double* hW) const override;
    void releaseWholeSystem() override;

    double pairScale_;
    PairSystem whole_;       // the whole problem's system (see keepsWholeSystem)
    double wholeRho_ = 0.0;  // the rho it holds
    bool built_ = false;     // a restricted system was set up in this call
    SolverRoute builtRoute_ = SolverRoute::dense;  // the route it took
};
