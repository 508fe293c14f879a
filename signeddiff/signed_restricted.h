// The signed-difference family on working sets (workingset/working_set.h): the
// restricted problem is the same ADMM on A's columns in W, the edges inside W
// and an extra L1 weight b*w_k on the W end of each edge that leaves W (its
// term b*w_k*|x_i + s_k*0|). The restricted set-up is the family's own
// (dense when |W| <= n, else the low-rank route), one per W.
#pragma once

#include <cstdint>
#include <vector>

#include "admm_signed_diff.h"
#include "restricted_solver_base.h"
#include "signed_diff_system.h"

class SignedRestrictedSolver : public RestrictedSolverBase {
public:
    // params, edges and edgeSign describe the full problem with the weights
    // already split (params.wt absolute, signs in edgeSign); y is read by
    // the restricted set-ups. setPair takes a and b.
    SignedRestrictedSolver(const double* y, EdgeList edges, const std::int64_t* edgeSign,
                           const SolveParams& params, const SolveRun& run,
                           const AccuracySetup& accuracy);

    bool solve(const WorkingSetView& view, const Design& AW, const double* cW,
               const double* extra, double* xW, double* uW, AdmmOutcome& outcome) override;
    void addLeavingDuals(const WorkingSetView& view, const double* xW, const double* uW,
                         const double* extra, double a, double* help,
                         double* theta) const override;
    void shareOutsideDuals(const WorkingSetView& view, double bound, double* residual,
                           double* theta) override;
    bool carriesWorkingSet() const override { return true; }
    void addEdgeBounds(const double* x, double* forced, double* capacity) const override;

private:
    void addLeavingShifts(const WorkingSetView& view, const double* rowShift,
                          double* hW) const override;
    void releaseWholeSystem() override;

    const std::int64_t* edgeSign_;
    std::vector<std::int64_t> signs_;  // the signs of W's inside edges, for a try before the set-up
    bool built_ = false;               // a restricted system was built, by builtRoute_
    SolverRoute builtRoute_ = SolverRoute::dense;
    SignedDiffSystem whole_;  // the whole problem's system (see keepsWholeSystem)
    double wholeRho_ = 0.0;   // the rho it holds
};
