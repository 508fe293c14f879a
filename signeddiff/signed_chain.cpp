#include "signed_chain.h"

#include <cmath>
#include <vector>

#include "capped_linearisation.h"
#include "chain_graph.h"
#include "chain_tv.h"
#include "host_hooks.h"
#include "identity_gram.h"
#include "signed_diff_system.h"
#include "solve_path.h"

namespace {

// Penalty factors weigh the coefficients apart, which the soft-threshold of
// one TV prox cannot do; they change nothing where every lambda1 is 0.
bool factorsMatter(const SolveProblem& problem, const LambdaPath& path)
{
    if (problem.penaltyFactor == nullptr) {
        return false;
    }
    for (std::uint64_t k = 0; k < path.count; ++k) {
        if (path.lambda1[k] != 0.0) {
            return true;
        }
    }
    return false;
}

// A = I itself (not only A'A = I): the sparse identity by its flag, any
// other design by its identity columns, one +1 per column on the diagonal.
bool isIdentityDesign(const Design& A, const IdentityColumns& columns)
{
    if (A.n != A.p) {
        return false;
    }
    for (std::uint64_t j = 0; j < A.p; ++j) {
        if (columns.row[j] != j || columns.sign[j] != 1.0) {
            return false;
        }
    }
    return true;
}

// What one pass over the edges tells where A = I: whether they lie in chain
// order (edgesInChainOrder), and then whether any feature's flip is -1 and
// whether every edge has the weight of the first in magnitude.
struct ChainOrder {
    bool inOrder = false;
    bool flipped = false;
    bool uniform = true;
};

ChainOrder scanChainOrder(EdgeList edges, const double* wt, std::uint64_t nEdges,
                          std::uint64_t p)
{
    ChainOrder found;
    if (p == 0 || nEdges != p - 1) {
        return found;
    }
    // A flip turns -1 exactly where a negative weight follows (s = +1 negates
    // the flip, s = -1 keeps it, s = 0 restarts at +1): the pass needs no
    // chain of flips, only three reductions without branches.
    bool apart = false;
    bool negative = false;
    bool uniform = true;
    const double first = p > 1 ? std::fabs(wt[0]) : 0.0;
    for (std::uint64_t t = 0; t + 1 < p; ++t) {
        apart |= !joinsNeighbours(edges[t], t);
        negative |= wt[t] < 0.0;
        uniform &= std::fabs(wt[t]) == first;
    }
    found.inOrder = !apart;
    found.flipped = negative;
    found.uniform = uniform;
    return found;
}

// Multiplies each feature by its flip along the chain in its own order.
void applyFlips(const double* wt, std::uint64_t p, const double* in, double* out)
{
    double flip = 1.0;
    for (std::uint64_t t = 0; t < p; ++t) {
        out[t] = flip * in[t];
        if (t + 1 < p) {
            flip = nextChainFlip(flip, signedEdgeSign(wt[t]));
        }
    }
}

// A = I with the edges in chain order (edge t joins t and t + 1): the chain
// is the features' own order, the data term 0.5*||x - y||^2, and each pair is
// one walk straight into x's column (through the flips where signs alternate
// along the chain), its gap and objective added as the walk goes. The
// objective is the one the plug-in reports on every route, 0.5*||x - y||^2 +
// lambda1*||x||_1 + lambda2*sum_k |w_k|*|x_i + s_k*x_j|, each sum added in
// index order (a zero step adds nothing), so its bits are those of before.
void solveInChainOrder(const SolveProblem& problem, const LambdaPath& path, double* x,
                       const SolveParams& params, const SolveRun& run,
                       SolveClock::time_point setupStart, const ChainOrder& order)
{
    const std::uint64_t p = params.nCols;
    const bool flipped = order.flipped;
    double setupSeconds = 0.0;
    finishSetup(run, path.count, true, SolverRoute::chain, setupStart, setupSeconds);
    for (std::uint64_t k = 0; k < path.count; ++k) {
        stopIfInterrupted();
        const auto solveStart = SolveClock::now();
        printPairLine(run, path, k);
        double* column = x + k * p;
        const double* c = problem.y;
        if (flipped) {
            applyFlips(params.wt, p, problem.y, column);
            c = column;
        }
        const ChainFusedSolution solution =
            order.uniform && p > 1
                ? proxChainFusedUniform(c, params.wt[0], path.lambda2[k], path.lambda1[k], p,
                                        column)
                : proxChainFusedScaled(c, params.wt, path.lambda2[k], path.lambda1[k], p, column);
        if (flipped) {
            applyFlips(params.wt, p, column, column);
        }
        if (SolveReport* report = reportFor(run, k)) {
            reportConvexSolve(*report, AdmmOutcome{}, SolverRoute::chain, solution.primal,
                              setupSeconds, solveStart);
            report->gap = solution.primal > 0.0 ? solution.gap / solution.primal : 0.0;
        }
    }
}

}  // namespace

bool solveSignedDiffOnChain(const SolveProblem& problem, const LambdaPath& path, double* x,
                            const SolveParams& params, const SolveRun& run)
{
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    const std::uint64_t nEdges = params.nEdges;
    const auto setupStart = SolveClock::now();
    if (factorsMatter(problem, path)) {
        return false;
    }

    // The sparse identity needs no look at its entries.
    const bool sparseIdentity = problem.A.sparse && problem.A.identity;
    IdentityColumns columns;
    if (!sparseIdentity && !hasIdentityGram(problem.A, &columns)) {
        return false;
    }
    if (sparseIdentity || isIdentityDesign(problem.A, columns)) {
        const ChainOrder order = scanChainOrder(problem.edges, params.wt, nEdges, p);
        if (order.inOrder) {
            solveInChainOrder(problem, path, x, params, run, setupStart, order);
            return true;
        }
    }
    if (sparseIdentity) {
        hasIdentityGram(problem.A, &columns);
    }
    std::vector<std::int64_t> edgeSign(nEdges);
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        edgeSign[k] = signedEdgeSign(params.wt[k]);
    }
    ChainLayout layout;
    if (!findChainLayout(problem.edges, nEdges, p, edgeSign.data(), layout)) {
        return false;
    }

    // The route applies: from here on the weights are split as every set-up
    // splits them, and the data term is 0.5*||x - A'y||^2 in chain order.
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        params.wt[k] = std::fabs(params.wt[k]);
    }
    std::vector<double> aty(p);
    identityTransposedTimes(columns, problem.y, aty.data());
    std::vector<double> c(p);
    for (std::uint64_t t = 0; t < p; ++t) {
        c[t] = layout.flip[t] * aty[layout.order[t]];
    }
    double setupSeconds = 0.0;
    finishSetup(run, path.count, true, SolverRoute::chain, setupStart, setupSeconds);

    std::vector<double> edgeWeight(p > 0 ? p - 1 : 0);
    std::vector<double> xi(p);
    std::vector<double> r(run.reports != nullptr ? n : 0);
    for (std::uint64_t k = 0; k < path.count; ++k) {
        stopIfInterrupted();
        const auto solveStart = SolveClock::now();
        printPairLine(run, path, k);
        for (std::uint64_t t = 0; t + 1 < p; ++t) {
            const std::uint64_t e = layout.edgeAt[t];
            edgeWeight[t] = e == kNoChainEdge ? 0.0 : path.lambda2[k] * params.wt[e];
        }
        const double gap =
            proxChainFused(c.data(), edgeWeight.data(), path.lambda1[k], p, xi.data());
        double* column = x + k * p;
        for (std::uint64_t t = 0; t < p; ++t) {
            column[layout.order[t]] = layout.flip[t] * xi[t];
        }

        if (SolveReport* report = reportFor(run, k)) {
            identityTimes(columns, n, column, r.data());
            const CappedWeights plain =
                cappedWeights(CappedTerms::none, path.lambda1[k], path.lambda2[k], 0.0);
            const double objective = cappedObjective(r.data(), problem.y, column, problem.edges,
                                                     edgeSign.data(), params, plain);
            reportConvexSolve(*report, AdmmOutcome{}, SolverRoute::chain, objective,
                              setupSeconds, solveStart);
            report->gap = objective > 0.0 ? gap / objective : 0.0;
        }
    }
    return true;
}
