/*
 * Binds each plug-in name to its option rules, penalty form and solver, so that callers can work
 * from a PluginTraits record instead of branching on names. The small wrappers give solvers with
 * differing parameter lists the one signature the driver field holds, fixing the extra mode
 * argument where a solver takes one. The table is constant and lives as long as the program, so
 * the pointers handed out by the two lookups stay valid and need no release.
 */
#include "plugin_table.h"

#include <cstring>

#include "solve_pair_mag.h"
#include "solve_pair_max.h"
#include "solve_signed_diff.h"
#include "solve_signed_diff_capped.h"

namespace {

// The capped signed-difference drivers, one per capped term.
template <CappedTerms capped>
void signedCapped(const SolveProblem& problem, const LambdaPath& path, double* x,
                  const SolveParams& params, const SolveRun& run)
{
    // The mode is a template argument because a plain function pointer cannot carry it; each
    // instantiation is a separate function.
    solveSignedDiffCapped(problem, path, x, params, run, capped);
}

void magnitudePlain(const SolveProblem& problem, const LambdaPath& path, double* x,
                    const SolveParams& params, const SolveRun& run)
{
    solvePairMag(problem, path, x, params, run, MagnitudePenalty::plain);
}

void magnitudeCapped(const SolveProblem& problem, const LambdaPath& path, double* x,
                     const SolveParams& params, const SolveRun& run)
{
    solvePairMag(problem, path, x, params, run, MagnitudePenalty::capped);
}

void pairMax(const SolveProblem& problem, const LambdaPath& path, double* x,
             const SolveParams& params, const SolveRun& run)
{
    solvePairMax(problem, path, x, params, run);
}

void signedDiff(const SolveProblem& problem, const LambdaPath& path, double* x,
                const SolveParams& params, const SolveRun& run)
{
    solveSignedDiff(problem, path, x, params, run);
}

constexpr GlmEdgeTerm kSigned = GlmEdgeTerm::signedEdges;

// Initialisers are positional, so swapping two neighbouring bools still compiles. The edge factor
// scales the capped slope: with lambda2 = 0.3, tau = 0.15 and |w_k| = 1, an edge adds 2 at an end
// under edgediff_capedge and 4 under edgemag_capboth. edgemag has an outer loop although it caps
// nothing.
constexpr PluginTraits kPlugins[] = {
    {"edgediff", TauOption::notRead, WeightSigns::kept, OuterLoop::none, signedDiff, {},
     {kSigned, false, false}},
    {"edgediff_capcoef", TauOption::read, WeightSigns::kept, OuterLoop::differenceOfConvex,
     signedCapped<CappedTerms::coefficient>, {true, false, 0.0}, {kSigned, true, false}},
    {"edgediff_capedge", TauOption::read, WeightSigns::kept, OuterLoop::differenceOfConvex,
     signedCapped<CappedTerms::edge>, {false, true, 1.0}, {kSigned, false, true}},
    {"edgediff_capboth", TauOption::read, WeightSigns::kept, OuterLoop::differenceOfConvex,
     signedCapped<CappedTerms::both>, {true, true, 1.0}, {kSigned, true, true}},
    {"edgemax", TauOption::notRead, WeightSigns::absolute, OuterLoop::none, pairMax, {},
     {GlmEdgeTerm::pairMax, false, false}},
    {"edgemag", TauOption::notRead, WeightSigns::absolute, OuterLoop::differenceOfConvex,
     magnitudePlain, {}, {GlmEdgeTerm::magnitude, false, false}},
    {"edgemag_capboth", TauOption::read, WeightSigns::absolute, OuterLoop::differenceOfConvex,
     magnitudeCapped, {true, true, 2.0}, {GlmEdgeTerm::magnitude, true, true}},
};

}  // namespace

// The match is exact and case-sensitive, and name must be a non-null, terminated string.
const PluginTraits* findPlugin(const char* name)
{
    for (const PluginTraits& plugin : kPlugins) {
        if (std::strcmp(plugin.name, name) == 0) {
            return &plugin;
        }
    }
    return nullptr;
}

const PluginTraits* allPlugins(std::size_t& count)
{
    // Computed from the array, so it follows added rows; the table has no end marker, and callers
    // must stop at count.
    count = sizeof kPlugins / sizeof kPlugins[0];
    return kPlugins;
}
