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

bool solveSignedDiffOnChain(const SolveProblem& problem, const LambdaPath& path, double* x,
                            const SolveParams& params, const SolveRun& run)
{
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    const std::uint64_t nEdges = params.nEdges;
    const auto setupStart = SolveClock::now();

    IdentityColumns columns;
    if (!hasIdentityGram(problem.A, &columns)) {
        return false;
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
