// edgediff_bench_poll: what the interrupt poll costs against one ADMM
// iteration. Both loops call hostInterruptPending once per iteration; here it
// reads a signal-safe global through a call into another file, as the MEX
// hooks do. Prints one Markdown table row per size.
//
// Usage: edgediff_bench_poll [p ...]    (default: 500 2000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "admm_signed_diff.h"
#include "bench_problem.h"
#include "host_hooks.h"
#include "signed_diff_system.h"

namespace {

// Averages over 200 million calls so that the two clock reads vanish in the mean: at 1 ns a call
// the loop lasts 0.2 s.
double secondsPerPoll()
{
    const long calls = 200000000;
    long pending = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long k = 0; k < calls; ++k) {
        pending += hostInterruptPending() ? 1 : 0;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Using the sum after the loop gives the polled results a purpose, and tells the reader if the
    // polls did not all take the usual path.
    if (pending != 0) {
        std::printf("(an interrupt was pending)\n");
    }
    return seconds / static_cast<double>(calls);
}

double secondsPerIteration(std::uint64_t n, std::uint64_t p)
{
    const BenchProblem problem = makeBenchProblem(n, p, 4 * p, 1);
    // A separate copy, because the set-up rewrites the weights in place and problem is const.
    std::vector<double> weights = problem.signedWeights;
    // aTol 0 never stops early: every iteration counts.
    const SolveParams params = benchParams(problem, weights, 1, 400, 0.001, 0.0);
    SignedDiffSystem system;
    if (!buildSignedDiffSystem(problem.A.data(), problem.y.data(), problem.edges.data(), params,
                               system)) {
        return 0.0;
    }
    std::vector<double> x(p);
    SignedAdmmState state;
    AdmmOutcome outcome;
    double best = 1e300;
    for (int rep = 0; rep < 5; ++rep) {
        // Resets the state before the clock starts, so each repetition does the same work instead
        // of continuing from the previous solution.
        coldStartSignedAdmm(state, p, params.nEdges);
        const auto start = std::chrono::steady_clock::now();
        admmSignedDiff(x.data(), *system.solve, system.aty.data(), problem.edges.data(), 0.1, 0.1,
                       params, system.edgeSign.data(), state, ProgressClock{}, outcome);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Divides by the count the solver reports, not by the 400 asked for. The smallest mean is
        // kept because disturbances from other processes lengthen a run.
        best = std::min(best, seconds / static_cast<double>(outcome.iterations));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::uint64_t> sizes;
    for (int k = 1; k < argc; ++k) {
        sizes.push_back(std::strtoull(argv[k], nullptr, 10));
    }
    if (sizes.empty()) {
        sizes = {500, 2000};
    }
    // Measured once and reused for every row, since the poll does not depend on p.
    const double poll = secondsPerPoll();
    std::printf("| p | n | one ADMM iteration (edgediff, dense) | one interrupt poll | poll / iteration |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const std::uint64_t p : sizes) {
        const std::uint64_t n = 200;
        const double iteration = secondsPerIteration(n, p);
        // Converts seconds to the printed units: a 2 ns poll against a 100 us iteration gives
        // 0.00200 %.
        std::printf("| %llu | %llu | %.1f us | %.2f ns | %.5f %% |\n",
                    static_cast<unsigned long long>(p), static_cast<unsigned long long>(n),
                    iteration * 1e6, poll * 1e9, 100.0 * poll / iteration);
    }
    return 0;
}
