// The records of the working-set loop (working_set.h): the current W and the
// edges by their place relative to it, what a family's restricted solver
// offers the loop (RestrictedSolver), the working vectors kept between
// restricted solves, the edges at each feature, the problem as the loop sees
// it and what it reports.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "admm_control.h"
#include "admm_outcome.h"
#include "design.h"
#include "edge_list.h"

// The current W: its features in increasing order, where each feature sits
// in it (or -1), and the edges by their place relative to it.
struct WorkingSetView {
    std::vector<std::uint64_t> features;  // W, increasing
    std::vector<std::int64_t> position;   // p values: index into features, or -1
    std::vector<std::uint64_t> inside;    // edges with both ends in W
    std::vector<std::uint64_t> leaving;   // edges with exactly one end in W

    bool contains(std::uint64_t j) const { return position[j] >= 0; }
};

// A'(A x) at the x a working-set solve returned, kept for the next solve
// that starts there (the next λ pair of a warm path, the next DC pass): its
// strong rule then needs no pass over A.
// Under the relative stop it also keeps the final W and its multipliers for
// the next solve's seeds.
struct WorkingSetMemory {
    std::vector<double> gram;  // p values
    std::vector<std::uint64_t> features;  // the final W, increasing (empty: not kept)
    std::vector<double> multiplier;  // p values: |u_j| in W, 0 outside (empty: not kept)
    double coefficientWeight = 0.0;  // the coefficient weight a of that solve
    bool known = false;
};

class RestrictedSolver {
public:
    virtual ~RestrictedSolver() = default;

    // Valid while the next solve starts at the x the last one returned;
    // forgotten at a cold start.
    WorkingSetMemory memory;

    // The iterations the next restricted solve may make: what is left of the
    // solve's aMaxIter after the rounds before it (the loop sets it).
    std::uint64_t iterationBudget = UINT64_MAX;
    // The restricted solves' aRelTol is the problem's times this (the loop
    // lowers it when the full problem's certificate asks for more).
    double toleranceFactor = 1.0;

    // W holds every feature from the start, and the report no working set
    // (a call with working sets off: SolveRun::wholeSet).
    bool allFeatures = false;

    // The last restricted solve was coordinate descent: the full problem's
    // certificate then takes the loop's A x and c - A'A x (one pass over A
    // fewer per round; the ADMM's certificates are formed as they were).
    bool solvedByDescent = false;

    // The loop's x (p values) when it calls solve: the start of the current
    // problem (x0, the last λ's or the last pass's answer) or the last
    // round's answer. Coordinate descent starts there; the ADMM starts from
    // its kept working vectors (RestrictedStart).
    const double* loopX = nullptr;

    // The extra L1 weight of each feature of W from the edges that leave W
    // (|W| values, added to).
    virtual void addLeavingWeights(const WorkingSetView& view, double* extra) const = 0;

    // Solves the restricted problem for W with linear term cW and the extra
    // weights; xW (|W| values) receives the solution, uW the multiplier of
    // its coefficient split (the subgradient of its whole L1 term). False
    // when the restricted system cannot be factorised.
    virtual bool solve(const WorkingSetView& view, const Design& AW, const double* cW,
                       const double* extra, double* xW, double* uW, AdmmOutcome& outcome) = 0;

    // help (p values, added to) := D'theta at the features outside W, theta
    // being the duals of the edges that leave W implied by the restricted
    // solution: fixed by the sign of the W end where that end is non-zero,
    // and otherwise the part of uW beyond the coefficient weight a, shared
    // among the leaving edges in proportion to their weights.
    // theta (one per row of the full problem's D), when not null, receives
    // those duals on the rows of the leaving edges.
    virtual void addLeavingDuals(const WorkingSetView& view, const double* xW, const double* uW,
                                 const double* extra, double a, double* help,
                                 double* theta) const = 0;

    // theta (one per row of the full problem's D) := the last restricted
    // solve's edge duals on the rows of the edges inside W.
    virtual void insideDuals(const WorkingSetView& view, double* theta) const = 0;

    // The rows of D per edge.
    virtual std::uint64_t rowsPerEdge() const = 0;

    // The edge weight b of the current solve.
    virtual double edgeWeight() const = 0;

    // Whether a warm solve seeds W from the last solve's W (under the
    // relative stop, see working_set.cpp). A family whose edges push a zero
    // feature next to a non-zero one (the signed differences: the edge's
    // dual is fixed by the neighbour's sign) grows its fused groups through
    // W's neighbours, and the last W is a good start; in the pair split a
    // zero next to a non-zero feature gets nothing from the edge (the max
    // is flat there), the last W's zeros are no better a guess than any
    // feature, and carrying them only made W larger (measured: edgemax
    // paths 1.25 and 2 times slower).
    virtual bool carriesWorkingSet() const { return false; }

    // For a family that carries its W: what the edges can do for the
    // condition of each zero feature at x (p values, the start), for the
    // strong rule, with the current b: forced (p values, added to) :=
    // (D'theta)_j over the edges to non-zero neighbours, whose duals those
    // neighbours' signs fix; capacity (p values, added to) := the most the
    // edges to zero neighbours could give (b times their weights).
    virtual void addEdgeBounds(const double* /*x*/, double* /*forced*/,
                               double* /*capacity*/) const
    {
    }

    // The duals of the edges between two features outside W, chosen rather
    // than left at 0 where that settles a feature: residual (p values) holds
    // c - A'Ax - D'theta at the features outside W; each feature that would
    // violate the bound a + slack takes from its edges to other outside
    // features what their duals can give within their limits, without
    // pushing the other end past max(bound, its own residual). The result
    // stays a choice of feasible duals, so the test stays sufficient.
    // theta (one per row of the full problem's D), when not null, receives
    // the duals chosen, on the rows of the edges they were chosen for.
    virtual void shareOutsideDuals(const WorkingSetView& view, double bound, double* residual,
                                   double* theta) = 0;
};

// The working vectors of a family's ADMM kept by feature and by edge between
// restricted solves, so that each solve starts where the last one (on another
// W, or for the last λ pair or DC pass) left them.
struct RestrictedStart {
    std::vector<double> z;  // p values
    std::vector<double> u;
    std::vector<double> t;  // rowsPerEdge values per edge
    std::vector<double> v;
    std::uint64_t rowsPerEdge = 1;

    void forget(std::uint64_t p, std::uint64_t nEdges, std::uint64_t rows);

    // Copies the values of W's features and inside edges into a restricted
    // state's vectors (|W| and rowsPerEdge per inside edge), and back.
    void load(const WorkingSetView& view, double* zW, double* uW, double* tW, double* vW) const;
    void keep(const WorkingSetView& view, const double* zW, const double* uW, const double* tW,
              const double* vW);
};

// The edges at each feature, as offsets into a list of edge numbers (an edge
// is listed at both its ends, a self-loop once).
struct EdgesByFeature {
    std::vector<std::uint64_t> offset;  // p + 1 values
    std::vector<std::uint64_t> edge;

    bool empty() const { return offset.empty(); }
};
void listEdgesByFeature(EdgeList edges, std::uint64_t nEdges, std::uint64_t p,
                        EdgesByFeature& out);

// The problem as the working-set loop needs it.
struct WorkingSetProblem {
    Design A;                // n-by-p, dense or sparse
    std::uint64_t n;
    std::uint64_t p;
    EdgeList edges;
    std::uint64_t nEdges;
    const double* c;         // p values: the linear term
    double a;                // the coefficient weight
    double previousA;        // the coefficient weight of the previous λ pair (strong rule)
    double slack;            // a feature violates when it is more than this beyond a
    std::uint64_t maxIterations;  // aMaxIter: the ADMM iterations of all rounds together
    double relTol;                // aRelTol (0: the classic test)
    // The full problem's certificate (null under the classic test): asked
    // when no feature violates, with the duals the loop built for every row.
    GapCertifier* certifier;
    bool gapFromTestProducts = false;  // SolveProblem's: the gap from the test's products
    double* lastGradient = nullptr;    // SolveProblem's: c - A'A*x of the certified answer
    // Penalty factors (p values): feature j's coefficient weight is a*factor[j];
    // features with factor 0 are always in W. Null: a for every feature.
    const double* factor = nullptr;

    double weightAt(std::uint64_t j) const { return factor != nullptr ? a * factor[j] : a; }
};

struct WorkingSetOutcome {
    AdmmOutcome admm;            // the last restricted solve
    std::uint64_t iterations = 0;  // ADMM iterations over all rounds
    double gap = NAN;              // the full problem's relative gap at the end (NaN: none)
    std::uint64_t size = 0;        // the final |W|
    std::uint64_t rounds = 0;      // restricted solves made
    bool factorizationFailed = false;
};
