// TV on a chain with the dense A = I a user can pass today: the plug-in's
// chain route (one exact prox per λ pair) against the ADMM on the dense route
// (today's relative stop) and against the peer, a plain C implementation of
// Condat's algorithm (condat_tv.c). One BLAS thread (scripts/bench sets it).
//
//   edgediff_bench_chain [p ...] [--admm-once p] [--lambda2 v]
//   edgediff_bench_chain --sparse-identity [p ...]
//
// --sparse-identity: A is the sparse identity (speye(p) as the hosts pass
// it, no p-by-p array), the chain route at aRelTol 1e-8 (its certified gap)
// against the peer, the median of repeated calls; p up to 10^6 and beyond.
//
// For each p: y_t = sin(t) + t/100 (t = 1..p), edges (t, t+1) of weight 1,
// lambda1 = 0. The ADMM runs at aRelTol 1e-6, 1e-8, 1e-10 and ends at the
// first that reaches a relative objective gap of 1e-6 against the chain
// route's certified minimum; a p given to --admm-once runs it once (1e-8).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "chain_tv.h"
#include "condat_tv.h"
#include "solve_signed_diff.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median time of one call of f, repeated until 0.2 s have passed (at
// least 5 calls).
template <typename F>
double medianSeconds(F&& f)
{
    std::vector<double> times;
    const auto begin = Clock::now();
    while (times.size() < 5 || seconds(begin) < 0.2) {
        const auto start = Clock::now();
        f();
        times.push_back(seconds(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct PluginRun {
    double seconds = 0.0;
    double setupSeconds = 0.0;
    SolveReport report;
    std::vector<double> x;
};

PluginRun runDesign(const Design& A, const std::vector<double>& y,
                    const std::vector<Edge>& edges, double lambda2, SolverRoute route,
                    double relTol, bool variedWeights = false);

PluginRun runPlugin(const std::vector<double>& A, const std::vector<double>& y,
                    const std::vector<Edge>& edges, double lambda2, SolverRoute route,
                    double relTol)
{
    return runDesign(denseDesign(A.data(), y.size(), y.size()), y, edges, lambda2, route, relTol);
}

PluginRun runDesign(const Design& A, const std::vector<double>& y,
                    const std::vector<Edge>& edges, double lambda2, SolverRoute route,
                    double relTol, bool variedWeights)
{
    const std::uint64_t p = y.size();
    std::vector<double> weights(edges.size(), 1.0);
    for (std::size_t k = 0; variedWeights && k < weights.size(); ++k) {
        weights[k] = 1.0 + 0.1 * static_cast<double>(k % 3);
    }
    SolveParams params{};
    params.nRows = p;
    params.nCols = p;
    params.nEdges = edges.size();
    params.maxIter = 100;
    params.aMaxIter = 1000000;
    params.rho = 5.0;
    params.tol = 1e-3;
    params.aTol = 1e-3;
    params.wt = weights.data();
    SolveRun run;
    run.route = route;
    run.relTol = relTol;
    run.adaptiveRho = true;
    PluginRun result;
    run.reports = &result.report;
    result.x.assign(p, 0.0);
    const double lambda1 = 0.0;
    const SolveProblem problem{A, y.data(), edges.data()};
    const LambdaPath path{&lambda1, &lambda2, 1};
    const auto start = Clock::now();
    solveSignedDiff(problem, path, result.x.data(), params, run);
    result.seconds = seconds(start);
    result.setupSeconds = result.report.setupSeconds;
    return result;
}

// The median seconds and set-up seconds of repeated calls (at least 5, at
// least 0.5 s), and the last call's run.
PluginRun medianRun(const Design& A, const std::vector<double>& y, const std::vector<Edge>& edges,
                    double lambda2, bool variedWeights)
{
    PluginRun run;
    std::vector<double> totals, setups;
    const auto begin = Clock::now();
    while (totals.size() < 5 || seconds(begin) < 0.5) {
        run = runDesign(A, y, edges, lambda2, SolverRoute::automatic, 1e-8, variedWeights);
        totals.push_back(run.seconds);
        setups.push_back(run.setupSeconds);
    }
    std::sort(totals.begin(), totals.end());
    std::sort(setups.begin(), setups.end());
    run.seconds = totals[totals.size() / 2];
    run.setupSeconds = setups[setups.size() / 2];
    return run;
}

// TV with A = speye(p): the chain route against the peer; and with the
// weights 1, 1.1, 1.2, 1, ... along the chain (a weight read per edge, which
// the peer cannot take), for the cost of per-edge weights.
int sparseIdentity(const std::vector<std::uint64_t>& sizes, double lambda2)
{
    std::printf("| p | Condat (C peer) | edgediff, A = speye(p), route 'chain' (set-up) | "
                "certified gap | max |x - peer| | chain / Condat | per-edge weights (set-up) | "
                "its gap | per-edge / Condat |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const std::uint64_t p : sizes) {
        std::vector<double> y(p);
        for (std::uint64_t t = 0; t < p; ++t) {
            y[t] = std::sin(static_cast<double>(t + 1)) + static_cast<double>(t + 1) / 100.0;
        }
        std::vector<Edge> edges;
        for (std::uint64_t t = 0; t + 1 < p; ++t) {
            edges.push_back({t, t + 1});
        }
        std::vector<std::uint64_t> colptr(p + 1), rowind(p);
        std::vector<double> ones(p, 1.0);
        for (std::uint64_t j = 0; j <= p; ++j) {
            colptr[j] = j;
            if (j < p) {
                rowind[j] = j;
            }
        }
        const Design A = sparseDesign(p, p, colptr.data(), rowind.data(), ones.data());
        std::vector<double> x(p);
        const double peer = medianSeconds(
            [&] { condatTv(y.data(), x.data(), static_cast<long>(p), lambda2); });
        const PluginRun chain = medianRun(A, y, edges, lambda2, false);
        const PluginRun varied = medianRun(A, y, edges, lambda2, true);
        double agreement = 0.0;
        for (std::uint64_t t = 0; t < p; ++t) {
            agreement = std::max(agreement, std::fabs(chain.x[t] - x[t]));
        }
        std::printf("| %llu | %.3g ms | %.3g ms (%.3g ms) | %.1e | %.1e | %.2f× | %.3g ms (%.3g ms) "
                    "| %.1e | %.2f× |\n",
                    static_cast<unsigned long long>(p), peer * 1e3, chain.seconds * 1e3,
                    chain.setupSeconds * 1e3, chain.report.gap, agreement, chain.seconds / peer,
                    varied.seconds * 1e3, varied.setupSeconds * 1e3, varied.report.gap,
                    varied.seconds / peer);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::uint64_t> sizes;
    std::set<std::uint64_t> admmOnce;
    double lambda2 = 1.0;
    bool identity = false;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--sparse-identity") == 0) {
            identity = true;
        } else if (std::strcmp(argv[a], "--admm-once") == 0 && a + 1 < argc) {
            admmOnce.insert(std::strtoull(argv[++a], nullptr, 10));
        } else if (std::strcmp(argv[a], "--lambda2") == 0 && a + 1 < argc) {
            lambda2 = std::strtod(argv[++a], nullptr);
        } else {
            sizes.push_back(std::strtoull(argv[a], nullptr, 10));
        }
    }
    if (identity) {
        return sparseIdentity(sizes.empty() ? std::vector<std::uint64_t>{10000, 100000, 1000000}
                                            : sizes,
                              lambda2);
    }
    if (sizes.empty()) {
        sizes = {1000, 10000};
    }

    std::printf("| p | Condat (C peer) | proxChainTv | edgediff, route 'chain' (set-up) | its gap | "
                "ADMM aRelTol | ADMM s (set-up) | ADMM gap reached | ADMM / chain | "
                "chain / Condat |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (const std::uint64_t p : sizes) {
        std::vector<double> y(p);
        for (std::uint64_t t = 0; t < p; ++t) {
            y[t] = std::sin(static_cast<double>(t + 1)) + static_cast<double>(t + 1) / 100.0;
        }
        std::vector<Edge> edges;
        for (std::uint64_t t = 0; t + 1 < p; ++t) {
            edges.push_back({t, t + 1});
        }
        std::vector<double> lambda(p - 1, lambda2);
        std::vector<double> x(p);
        const double peer = medianSeconds(
            [&] { condatTv(y.data(), x.data(), static_cast<long>(p), lambda2); });
        const std::vector<double> peerX = x;
        const double ours = medianSeconds([&] { proxChainTv(y.data(), lambda.data(), p, x.data()); });
        double agreement = 0.0;
        for (std::uint64_t t = 0; t < p; ++t) {
            agreement = std::max(agreement, std::fabs(x[t] - peerX[t]));
        }

        std::vector<double> A(p * p, 0.0);
        for (std::uint64_t j = 0; j < p; ++j) {
            A[j + j * p] = 1.0;
        }
        const PluginRun chain = runPlugin(A, y, edges, lambda2, SolverRoute::automatic, 1e-6);
        const double best = chain.report.objective;

        const std::vector<double> tolerances =
            admmOnce.count(p) ? std::vector<double>{1e-8} : std::vector<double>{1e-6, 1e-8, 1e-10};
        for (const double tol : tolerances) {
            const PluginRun admm = runPlugin(A, y, edges, lambda2, SolverRoute::dense, tol);
            const double reached = (admm.report.objective - best) / best;
            std::printf("| %llu | %.3g µs | %.3g µs | %.3g ms (%.3g ms) | %.1e | %.0e | %.3g (%.3g) "
                        "| %.1e | %.0f× | %.1f× |\n",
                        static_cast<unsigned long long>(p), peer * 1e6, ours * 1e6,
                        chain.seconds * 1e3, chain.setupSeconds * 1e3, chain.report.gap, tol,
                        admm.seconds, admm.setupSeconds, reached, admm.seconds / chain.seconds,
                        chain.seconds / peer);
            std::fflush(stdout);
            if (reached <= 1e-6) {
                break;
            }
        }
        std::fprintf(stderr, "p = %llu: proxChainTv and the peer differ by at most %.1e\n",
                     static_cast<unsigned long long>(p), agreement);
    }
    return 0;
}
