// The signed-difference family on working sets (common/working_set.h): the
// restricted problem is the same ADMM on A's columns in W, the edges inside W
// and an extra L1 weight b*w_k on the W end of each edge that leaves W (its
// term b*w_k*|x_i + s_k*0|). The restricted set-up is the family's own
// (dense when |W| <= n, else the low-rank route), one per W.
#pragma once

#include <cstdint>
#include <vector>

#include "admm_signed_diff.h"
#include "solve_path.h"
#include "working_set.h"

class SignedRestrictedSolver : public RestrictedSolver {
public:
    // params, edges and edgeSign describe the full problem with the weights
    // already split (params.wt absolute, signs in edgeSign); y is read by
    // the restricted set-ups. b is the edge weight, `control` the full
    // problem's (its scales hold for every W).
    SignedRestrictedSolver(const double* y, EdgeList edges, const std::int64_t* edgeSign,
                           const SolveParams& params, const SolveRun& run,
                           const AccuracySetup& accuracy);

    // The pair's weights and the control of its solves.
    void setPair(double a, double b, const AdmmControl& control);

    // Forgets the working vectors kept from the last solve (a cold start).
    void forget();

    SolverRoute route() const { return route_; }

    void addLeavingWeights(const WorkingSetView& view, double* extra) const override;
    bool solve(const WorkingSetView& view, const double* AW, const double* cW,
               const double* extra, double* xW, double* uW, AdmmOutcome& outcome) override;
    void addLeavingDuals(const WorkingSetView& view, const double* xW, const double* uW,
                         const double* extra, double a, double* help) const override;
    // Nothing: an edge outside W has one dual for both ends (row
    // w_k*(e_i + s_k*e_j)), so what helps one end can hurt the other.
    void addOutsideAllowance(const WorkingSetView&, double*) const override {}

private:
    const double* y_;
    EdgeList edges_;
    const std::int64_t* edgeSign_;
    SolveParams params_;
    const SolveRun& run_;
    AccuracySetup accuracy_;
    double a_ = 0.0;
    double b_ = 0.0;
    AdmmControl control_;
    SolverRoute route_ = SolverRoute::dense;
    // The working vectors by feature and by edge, kept between solves as the
    // next one's start.
    std::vector<double> z_;
    std::vector<double> u_;
    std::vector<double> t_;
    std::vector<double> v_;
};
