#include "working_set.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "design_products.h"
#include "host_hooks.h"
#include "working_storage.h"

namespace {

// Each round adds at least this many violators (when there are that many),
// and at least |W|, so that |W| at least doubles while violators remain.
constexpr std::uint64_t kMinimumGrowth = 16;

// A solve seeds W from the last one's W and all the sequential strong
// rule's candidates when the coefficient weight falls by no more than this
// factor from the last solve: the rule's band of candidates,
// [2a_new - a_old, a_old], is then at most half of [0, a_old]. On a coarser
// step the last W is far from the new one, and the rule takes too much.
constexpr double kReliableStep = 0.75;

// How many times W is solved again when its own certificate passed but the
// full problem's did not.
constexpr std::uint64_t kCertificateRetries = 3;

// g (p values) := c - A'(A x), from A x in r (n values).
void gradientAt(const WorkingSetProblem& problem, const std::vector<double>& r,
                std::vector<double>& g)
{
    designTransposedTimes(problem.A, r.data(), g.data());
    for (std::uint64_t j = 0; j < problem.p; ++j) {
        g[j] = problem.c[j] - g[j];
    }
}

// W := the features given (increasing), with the edges sorted by where their
// ends lie.
void setWorkingSet(const WorkingSetProblem& problem, std::vector<std::uint64_t> features,
                   WorkingSetView& view)
{
    for (std::uint64_t j : view.features) {
        view.position[j] = -1;
    }
    view.features = std::move(features);
    for (std::size_t k = 0; k < view.features.size(); ++k) {
        view.position[view.features[k]] = static_cast<std::int64_t>(k);
    }
    view.inside.clear();
    view.leaving.clear();
    for (std::uint64_t k = 0; k < problem.nEdges; ++k) {
        const bool first = view.contains(problem.edges[k].i);
        const bool second = view.contains(problem.edges[k].j);
        if (first && second) {
            view.inside.push_back(k);
        } else if (first || second) {
            view.leaving.push_back(k);
        }
    }
}

// The features outside W whose optimality condition fails by more than the
// slack, largest violation first, at most `limit` of them.
std::vector<std::uint64_t> largestViolators(const WorkingSetProblem& problem,
                                            const WorkingSetView& view,
                                            const std::vector<double>& residual,
                                            std::uint64_t limit)
{
    std::vector<std::pair<double, std::uint64_t>> violators;
    for (std::uint64_t j = 0; j < problem.p; ++j) {
        if (view.contains(j)) {
            continue;
        }
        const double excess = std::fabs(residual[j]) - problem.weightAt(j) - problem.slack;
        if (excess > 0.0 || std::isnan(excess)) {
            violators.emplace_back(std::isnan(excess) ? INFINITY : excess, j);
        }
    }
    if (violators.size() > limit) {
        std::nth_element(violators.begin(), violators.begin() + static_cast<std::ptrdiff_t>(limit),
                         violators.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
        violators.resize(limit);
    }
    std::vector<std::uint64_t> out;
    out.reserve(violators.size());
    for (const auto& entry : violators) {
        out.push_back(entry.second);
    }
    return out;
}

// All features, in order.
std::vector<std::uint64_t> everyFeature(std::uint64_t p)
{
    std::vector<std::uint64_t> all(p);
    for (std::uint64_t j = 0; j < p; ++j) {
        all[j] = j;
    }
    return all;
}

// The seeds of a solve that starts where the last one ended, under the
// relative stop: the last solve's final W, the start's support, the
// unpenalised features, and the features outside W that the sequential
// strong rule expects to enter, r_j > 2a - a_prev. r_j is what is left of
// |g_j| after the edges, seen as the certificate sees them: the duals of the
// edges to non-zero neighbours are fixed by those neighbours' signs, those
// of the edges to zero neighbours can take any value up to their bound, so
// r_j = max(0, |g_j - forced_j| - capacity_j). (The duals the last
// certificate chose bring a feature held at zero by its edges to the bound
// itself, where the rule would take every such feature.)
std::vector<std::uint64_t> carriedSeeds(const WorkingSetProblem& problem,
                                        const WorkingSetMemory& memory,
                                        const RestrictedSolver& solver, const double* x,
                                        const std::vector<double>& g)
{
    const std::uint64_t p = problem.p;
    std::vector<char> inside(p, 0);
    for (std::uint64_t j : memory.features) {
        inside[j] = 1;
    }
    std::vector<double> forced(p, 0.0);
    std::vector<double> capacity(p, 0.0);
    solver.addEdgeBounds(x, forced.data(), capacity.data());
    const bool kept = memory.multiplier.size() == p;
    const double* factor = problem.factor;
    const bool fell = problem.a < memory.coefficientWeight;
    std::vector<char> lone(p, 1);
    for (std::uint64_t k = 0; k < problem.nEdges; ++k) {
        lone[problem.edges[k].i] = 0;
        lone[problem.edges[k].j] = 0;
    }
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t j = 0; j < p; ++j) {
        const double f = factor != nullptr ? factor[j] : 1.0;
        const double now = problem.a * f;
        const double bound = std::min(now, 2.0 * now - memory.coefficientWeight * f);
        bool seeded = x[j] != 0.0 || f == 0.0;
        if (!seeded && inside[j]) {
            // A zero of the last W stays, unless the weight fell and j has
            // no edges: its multiplier is then its own residual, and the
            // rule drops it as it would drop it outside W. Measured: dropping
            // the zeros of W that have edges (their multipliers carry their
            // edges' duals, which move with the neighbours) cost more rounds
            // than it saved.
            seeded = !(kept && fell && lone[j]) || memory.multiplier[j] > bound + problem.slack;
        } else if (!seeded) {
            const double residual = std::fabs(g[j] - forced[j]) - capacity[j];
            seeded = residual > bound + problem.slack;
        }
        if (seeded) {
            seeds.push_back(j);
        }
    }
    return seeds;
}

// After a solve on the whole problem: A'(A x) for the next solve's strong
// rule, and, while the answer is not sparse (more than a quarter of the
// features non-zero), W = all as the next solve's W. r and g are scratch.
void keepWholeSolve(const WorkingSetProblem& problem, const double* x, std::vector<double>& r,
                    std::vector<double>& g, WorkingSetMemory& memory)
{
    const std::uint64_t p = problem.p;
    std::uint64_t support = 0;
    for (std::uint64_t j = 0; j < p; ++j) {
        support += x[j] != 0.0 ? 1 : 0;
    }
    if (4 * support > p) {
        memory.features = everyFeature(p);
        memory.gram.clear();
    } else {
        designTimesSparse(problem.A, x, r.data());
        gradientAt(problem, r, g);
        memory.gram.resize(p);
        memory.features.clear();
        for (std::uint64_t j = 0; j < p; ++j) {
            memory.gram[j] = problem.c[j] - g[j];
            if (x[j] != 0.0) {
                memory.features.push_back(j);
            }
        }
    }
    memory.multiplier.clear();
    memory.coefficientWeight = problem.a;
    memory.known = !memory.features.empty();
}

// The certificate at x = 0 (x, p zeros) with the duals theta: A x = 0 and
// c - A'A x = c exactly, so the products are not formed (the same bits as
// the certificate's own).
double gapAtZero(const WorkingSetProblem& problem, const double* x,
                 const std::vector<double>& theta)
{
    const std::vector<double> zero(problem.n, 0.0);
    return problem.certifier->relativeGapAt(x, zero.data(), problem.c, theta.data());
}

// At x = 0 (g = c): whether the edges' duals hold every feature within its
// bound, as the certificate of a round chooses them between two features
// outside W (shareOutsideDuals, here with W empty), and the certificate then
// accepts 0. A large edge weight holds every coefficient at 0 well below
// max|c|: one certificate, where the round it replaces solved a W of the
// largest |c_j| to 0. x is the zero start; help and theta are scratch;
// outcome.gap gets the gap.
bool zeroHeldByEdges(const WorkingSetProblem& problem, RestrictedSolver& solver,
                     const double* x, const std::vector<double>& g,
                     std::vector<double>& help, std::vector<double>& theta,
                     WorkingSetOutcome& outcome)
{
    if (!(problem.relTol > 0.0) || problem.certifier == nullptr || problem.nEdges == 0 ||
        !(solver.edgeWeight() > 0.0)) {
        return false;
    }
    WorkingSetView none;
    none.position.assign(problem.p, -1);
    std::copy(g.begin(), g.end(), help.begin());
    theta.assign(solver.rowsPerEdge() * problem.nEdges, 0.0);
    solver.shareOutsideDuals(none, problem.a + problem.slack, help.data(), theta.data());
    if (!largestViolators(problem, none, help, 1).empty()) {
        return false;
    }
    const double gap = gapAtZero(problem, x, theta);
    if (!(gap <= problem.relTol)) {
        return false;
    }
    outcome.gap = gap;
    return true;
}

}  // namespace

void solveOnWorkingSets(const WorkingSetProblem& problem, RestrictedSolver& solver, double* x,
                        WorkingSetOutcome& outcome)
{
    const std::uint64_t n = problem.n;
    const std::uint64_t p = problem.p;
    outcome = WorkingSetOutcome{};
    std::vector<double> r(n);
    std::vector<double> g(p);
    std::vector<double> help(p, 0.0);
    std::vector<double> theta;
    std::uint64_t certificateRetries = 0;
    solver.toleranceFactor = 1.0;

    // The seeds: the start's support, and the features the strong rule
    // expects to enter: |g_j| >= 2a - a_prev at the start. A'(A x) there is
    // known when the last solve ended at this x.
    WorkingSetMemory& memory = solver.memory;
    // Under the relative stop, in a family that carries its W and with an
    // edge term, a warm solve starts from the last one's W; a last solve on
    // the whole problem that kept W = all needs no gradient. (Without an edge
    // term the seeds below are the better: on a lasso path of correlated
    // features the carried W grew to 2.7 times the support and cost 1.5
    // times the iterations.)
    const bool relative = problem.relTol > 0.0;
    const bool carried = relative && solver.carriesWorkingSet() && memory.known &&
                         !memory.features.empty() && solver.edgeWeight() > 0.0 &&
                         problem.a >= kReliableStep * memory.coefficientWeight;
    const bool stayWhole = carried && memory.features.size() == p;
    if (stayWhole) {
        // g is not read
    } else if (memory.known && memory.gram.size() == p) {
        for (std::uint64_t j = 0; j < p; ++j) {
            g[j] = problem.c[j] - memory.gram[j];
        }
    } else {
        designTimesSparse(problem.A, x, r.data());
        gradientAt(problem, r, g);
    }
    memory.known = false;
    // Of the candidates, only the largest as many as the support (at least
    // kMinimumGrowth) seed W: far from the start the rule would take half the
    // features, and the certificate adds whatever is missing.
    const double strong = std::min(problem.a, 2.0 * problem.a - problem.previousA);
    const double* factor = problem.factor;
    std::vector<std::uint64_t> seeds;
    std::vector<std::pair<double, std::uint64_t>> candidates;
    for (std::uint64_t j = 0; j < p && !carried; ++j) {
        // Unpenalised features are always in W.
        if (x[j] != 0.0 || (factor != nullptr && factor[j] == 0.0)) {
            seeds.push_back(j);
        } else if (std::fabs(g[j]) >
                   (factor != nullptr ? strong * factor[j] : strong) + problem.slack) {
            candidates.emplace_back(std::fabs(g[j]), j);
        }
    }
    // A start at 0 (nothing in its support, no unpenalised feature) is first
    // checked with its edges' duals: 0 may be the answer although some |c_j|
    // exceed the coefficient weight.
    if (!carried && !stayWhole && seeds.empty() && !candidates.empty() &&
        zeroHeldByEdges(problem, solver, x, g, help, theta, outcome)) {
        outcome.admm.gap = outcome.gap;  // what the pair reports
        memory.gram.assign(p, 0.0);
        memory.known = true;
        return;  // x = 0 is optimal, its edges' duals holding it
    }
    const std::size_t taken = std::min<std::size_t>(
        candidates.size(), std::max<std::size_t>(seeds.size() / 4, kMinimumGrowth));
    std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(taken),
                     candidates.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
    for (std::size_t k = 0; k < taken; ++k) {
        seeds.push_back(candidates[k].second);
    }
    std::sort(seeds.begin(), seeds.end());
    if (stayWhole) {
        seeds = everyFeature(p);
    } else if (carried) {
        seeds = carriedSeeds(problem, memory, solver, x, g);
    }
    memory.features.clear();
    memory.multiplier.clear();

    // Without a coefficient weight nothing keeps a feature at zero but the
    // edges: the answer is not sparse, and growing W to it would only add
    // rounds. The whole problem is solved at once, as it is with working
    // sets off.
    if (!(problem.a > 0.0) || solver.allFeatures) {
        seeds.assign(p, 0);
        for (std::uint64_t j = 0; j < p; ++j) {
            seeds[j] = j;
        }
    }

    WorkingSetView view;
    view.position.assign(p, -1);
    DesignColumns AW;
    std::vector<double> cW;
    std::vector<double> extra;
    std::vector<double> xW;
    std::vector<double> uW;
    if (seeds.empty()) {
        // Nothing seeds W: the start is zero and is checked as it stands,
        // with no edge duals at all.
        seeds = largestViolators(problem, view, g, kMinimumGrowth);
        if (seeds.empty()) {
            if (problem.certifier != nullptr) {
                theta.assign(solver.rowsPerEdge() * problem.nEdges, 0.0);
                outcome.gap = gapAtZero(problem, x, theta);
                outcome.admm.gap = outcome.gap;  // what the pair reports
            }
            memory.gram.assign(p, 0.0);
            memory.known = true;
            return;  // x = 0 is optimal
        }
        std::sort(seeds.begin(), seeds.end());
    }

    for (;;) {
        stopIfInterrupted();
        if (2 * seeds.size() > p) {
            // Half the features or more: the full problem is as cheap.
            seeds.resize(p);
            for (std::uint64_t j = 0; j < p; ++j) {
                seeds[j] = j;
            }
        }
        setWorkingSet(problem, std::move(seeds), view);
        const std::uint64_t size = view.features.size();
        // W = all features reads A itself: a copy would double the memory of
        // the largest array exactly when the problem is largest.
        const bool whole = size == p;
        if (whole) {
            AW = DesignColumns();
        }
        const Design columns = whole ? problem.A : gatherColumns(problem.A, view.features, AW);
        cW.resize(size);
        extra.assign(size, 0.0);
        xW.assign(size, 0.0);
        uW.assign(size, 0.0);
        for (std::uint64_t k = 0; k < size; ++k) {
            cW[k] = problem.c[view.features[k]];
        }
        solver.addLeavingWeights(view, extra.data());
        AdmmOutcome admm;
        solver.iterationBudget = problem.maxIterations - outcome.iterations;
        solver.loopX = x;
        if (!solver.solve(view, columns, cW.data(), extra.data(), xW.data(), uW.data(), admm)) {
            outcome.factorizationFailed = true;
            return;
        }
        outcome.admm = admm;
        outcome.iterations += admm.iterations;
        outcome.rounds += 1;
        outcome.size = size;
        std::fill(x, x + p, 0.0);
        for (std::uint64_t k = 0; k < size; ++k) {
            x[view.features[k]] = xW[k];
        }
        if (size == p) {
            outcome.gap = admm.gap;  // the restricted problem is the full one
            if (relative) {
                keepWholeSolve(problem, x, r, g, memory);
            }
            if (solver.allFeatures) {
                outcome.size = 0;  // working sets are off: none to report
                outcome.rounds = 0;
            }
            return;
        }

        // The certificate: g = c - A'A x over all features, one pass over A.
        designTimes(columns, xW.data(), r.data());
        gradientAt(problem, r, g);
        std::fill(help.begin(), help.end(), 0.0);
        if (problem.certifier != nullptr) {
            theta.assign(solver.rowsPerEdge() * problem.nEdges, 0.0);
            solver.insideDuals(view, theta.data());
        }
        solver.addLeavingDuals(view, xW.data(), uW.data(), extra.data(), problem.a, help.data(),
                               problem.certifier != nullptr ? theta.data() : nullptr);
        for (std::uint64_t j = 0; j < p; ++j) {
            help[j] = g[j] - help[j];
        }
        solver.shareOutsideDuals(view, problem.a + problem.slack, help.data(),
                                 problem.certifier != nullptr ? theta.data() : nullptr);
        const std::uint64_t limit = std::max<std::uint64_t>(size, kMinimumGrowth);
        std::vector<std::uint64_t> added = largestViolators(problem, view, help, limit);
        if (added.empty()) {
            // The full problem's certificate, with the duals of the rows
            // inside W from the restricted solve, those of the leaving rows
            // as the test took them, those shareOutsideDuals chose between
            // two outside features, and 0 on the other rows. A pair whose
            // certificate does not pass is not 'converged'.
            if (problem.certifier != nullptr) {
                // r = A x and g = c - A'A x at this x, from the test above
                // (after coordinate descent, or where the caller asks).
                outcome.gap = solver.solvedByDescent || problem.gapFromTestProducts
                                  ? problem.certifier->relativeGapAt(x, r.data(), g.data(),
                                                                     theta.data())
                                  : problem.certifier->relativeGap(x, theta.data());
                // The restricted problem's gap met the tolerance but the full
                // problem's did not (its duals on the leaving and outside
                // rows are those of the test, not optimal ones): the same W
                // is solved again, further, to a tolerance cut by the ratio.
                if (!(outcome.gap <= problem.relTol) && !admm.reachedLimit &&
                    outcome.iterations < problem.maxIterations &&
                    certificateRetries < kCertificateRetries) {
                    ++certificateRetries;
                    const double cut = outcome.gap > 0.0 ? 0.5 * problem.relTol / outcome.gap : 0.5;
                    solver.toleranceFactor *= std::max(0.01, std::min(0.5, cut));
                    seeds = view.features;
                    continue;
                }
                if (!(outcome.gap <= problem.relTol)) {
                    outcome.admm.reachedLimit = true;  // not certified: not converged
                }
            }
            memory.gram.resize(p);
            for (std::uint64_t j = 0; j < p; ++j) {
                memory.gram[j] = problem.c[j] - g[j];
            }
            if (relative) {
                // W and its multipliers, for the next solve's seeds.
                memory.features = view.features;
                memory.multiplier.assign(p, 0.0);
                for (std::uint64_t k = 0; k < size; ++k) {
                    memory.multiplier[view.features[k]] = std::fabs(uW[k]);
                }
                memory.coefficientWeight = problem.a;
            }
            memory.known = true;
            if (problem.lastGradient != nullptr) {
                std::copy(g.begin(), g.end(), problem.lastGradient);
            }
            return;
        }
        if (admm.reachedLimit || outcome.iterations >= problem.maxIterations) {
            // aMaxIter bounds the iterations of all rounds: the answer on
            // this W is returned as it stands.
            outcome.admm.reachedLimit = true;
            return;
        }
        seeds = view.features;
        seeds.insert(seeds.end(), added.begin(), added.end());
        std::sort(seeds.begin(), seeds.end());
    }
}

AdmmOutcome solveWithWorkingSets(RestrictedSolverBase& solver, const WorkingSetProblem& problem,
                                 double a, double b, const AdmmControl& control, double* x,
                                 WorkingSetOutcome& sets)
{
    solver.setPair(a, b, control);
    solveOnWorkingSets(problem, solver, x, sets);
    AdmmOutcome outcome = sets.admm;
    outcome.iterations = sets.iterations;
    return outcome;
}

void rememberStartGram(RestrictedSolver& solver, const SolveProblem& problem, const SolveRun& run)
{
    if (!run.workingSet || problem.startGram == nullptr) {
        return;
    }
    solver.memory.gram.assign(problem.startGram, problem.startGram + problem.A.p);
    solver.memory.known = true;
}
