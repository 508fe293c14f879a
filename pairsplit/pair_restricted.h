// The pair-split family on working sets (common/working_set.h): the
// restricted problem is the same ADMM on A's columns in W, the edges inside W
// and an extra L1 weight 2*a*cc*w_k on the W end of each edge that leaves W
// (with x_j = 0 its two rows are both a*w_k*x_i). Taking the two rows' duals
// equal, such an edge gives the feature outside W nothing, which is what the
// penalty does there (max(|x_i|, |x_j|) is flat in x_j near 0 for x_i != 0).
// An edge with both ends outside W may give each end up to half of its
// weight, in either direction: max(|x_i|, |x_j|) at 0 has the subgradients
// (s_i, s_j) with |s_i| + |s_j| <= 1.
#pragma once

#include <cstdint>
#include <vector>

#include "admm_pair_split.h"
#include "solve_path.h"
#include "working_set.h"

class PairRestrictedSolver : public RestrictedSolver {
public:
    // params and edges describe the full problem (params.wt absolute); y is
    // read by the restricted set-ups; pairScale is the pair operator's a.
    PairRestrictedSolver(const double* y, EdgeList edges, double pairScale,
                         const SolveParams& params, const SolveRun& run,
                         const AccuracySetup& accuracy);

    // The pair's coefficient and edge weights and the control of its solves.
    void setPair(double b, double cc, const AdmmControl& control);
    void forget();
    SolverRoute route() const { return route_; }

    void addLeavingWeights(const WorkingSetView& view, double* extra) const override;
    bool solve(const WorkingSetView& view, const double* AW, const double* cW,
               const double* extra, double* xW, double* uW, AdmmOutcome& outcome) override;
    void addLeavingDuals(const WorkingSetView& view, const double* xW, const double* uW,
                         const double* extra, double a, double* help) const override;
    void addOutsideAllowance(const WorkingSetView& view, double* allowance) const override;

private:
    const double* y_;
    EdgeList edges_;
    double pairScale_;
    SolveParams params_;
    const SolveRun& run_;
    AccuracySetup accuracy_;
    double b_ = 0.0;
    double cc_ = 0.0;
    AdmmControl control_;
    SolverRoute route_ = SolverRoute::dense;
    std::vector<double> z_;  // by feature
    std::vector<double> u_;
    std::vector<double> t_;  // by edge row (2 per edge)
    std::vector<double> v_;
};
