// The relative ADMM stop and the adaptive rho: the solves whose rho can
// change against fixed-rho solves at the same rho, the stop against residuals
// computed here from their definitions, the same decisions in other units,
// the honest status of the DC plug-ins, and λ paths without a warm start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "admm_control.h"
#include "admm_pair_split.h"
#include "admm_signed_diff.h"
#include "data_scale.h"
#include "low_rank_solve.h"
#include "pair_system.h"
#include "signed_diff_system.h"
#include "solve_pair_mag.h"
#include "solve_pair_max.h"
#include "solve_signed_diff.h"
#include "solve_signed_diff_capped.h"
#include "test_console.h"
#include "test_problems.h"
#include "wide_problems.h"

namespace {

// Compares bytes, so 0.0 and -0.0 differ and a NaN equals the same NaN, unlike operator==. The
// size test comes first and keeps memcmp from reading past the shorter vector.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<double> randomVector(std::uint64_t count, unsigned seed)
{
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> v(count);
    for (double& value : v) {
        value = normal(engine);
    }
    return v;
}

std::vector<double> magnitudesOf(std::vector<double> weights)
{
    for (double& w : weights) {
        w = std::fabs(w);
    }
    return weights;
}

// The destructor sets byCost rather than the choice that was in force before, so scopes must not
// be nested. Being a destructor, it also runs when an ASSERT leaves the test early.
struct GraphChoiceScope {
    explicit GraphChoiceScope(GraphSolveChoice choice) { setGraphSolveChoice(choice); }
    ~GraphChoiceScope() { setGraphSolveChoice(GraphSolveChoice::byCost); }
};

enum class Family { signedFactor, signedCg, pair };
const Family kFamilies[] = {Family::signedFactor, Family::signedCg, Family::pair};
const char* familyName(Family family)
{
    return family == Family::signedFactor ? "signed/factor"
                                          : (family == Family::signedCg ? "signed/cg" : "pair");
}

// A set-up of one family's M: fixed at params.rho (adaptiveRho = 0) or for
// an adaptive rho starting at adaptiveRho.
struct AnySystem {
    std::vector<double> weights;
    SignedDiffSystem signedSystem;
    PairSystem pairSystem;
    // Borrowed from whichever of the two systems was built, which owns it. It stays null when the
    // build fails.
    SystemSolve* solve = nullptr;
    // Both are released, though buildAny fills only one, so release has to accept a system still
    // in its default state.
    ~AnySystem()
    {
        releaseSignedDiffSystem(signedSystem);
        releasePairSystem(pairSystem);
    }
};

// Returns void and hands the result back through any because ASSERT_TRUE returns from the
// enclosing function without a value. A failure here does not end the calling test, so a caller
// that goes on must check any.solve.
void buildAny(Family family, const WideProblem& problem, SolverRoute route, double rho,
              double adaptiveRho, AnySystem& any)
{
    any.weights = family == Family::pair ? magnitudesOf(problem.weights) : problem.weights;
    SolveParams params = defaultParams(problem.n, problem.p, any.weights);
    // This is set even for an adaptive system, where adaptiveRho is the value that counts.
    params.rho = rho;
    if (family == Family::pair) {
        // The 0.5 is the scale a of the pair rows. The residual test passes the same 0.5 to denseD
        // and admmPairSplit, and the three must agree.
        ASSERT_TRUE(buildPairSystem(problem.A.data(), problem.y.data(), problem.edges.data(), 0.5,
                                    params, any.pairSystem, route, adaptiveRho));
        any.solve = any.pairSystem.solve.get();
    } else {
        ASSERT_TRUE(buildSignedDiffSystem(problem.A.data(), problem.y.data(),
                                          problem.edges.data(), params, any.signedSystem, route,
                                          adaptiveRho));
        any.solve = any.signedSystem.solve.get();
    }
}

}  // namespace

// Each system is carried through a chain of rho changes, and after each it must solve like a dense
// system newly built at that rho. The low-rank route is required to change rho cheaply and the
// dense one is not, so both ways of changing are exercised.
TEST(AdaptiveSystems, AfterAChangeOfRhoSolveAsTheFixedSystemAtThatRho)
{
    clearConsole();
    // Wide and narrow, with self-loops, repeated and zero-weight edges.
    const WideProblem problems[] = {makeWideProblem(12, 36, {72, 3, 4, 2, 0.3}, 51),
                                    makeWideProblem(20, 9, {18, 2, 2, 1, 0.4}, 52)};
    for (const WideProblem& problem : problems) {
        const std::vector<double> b = randomVector(problem.p, 53);
        for (const Family family : kFamilies) {
            GraphChoiceScope scope(family == Family::signedCg ? GraphSolveChoice::conjugateGradient
                                                              : GraphSolveChoice::sparseFactor);
            AnySystem spectral, refactor;
            // Passing 5 as rho and 7 as the adaptive start lets the checks of rho() tell which one
            // the system took.
            buildAny(family, problem, SolverRoute::lowRank, 5.0, 7.0, spectral);
            buildAny(family, problem, SolverRoute::dense, 5.0, 7.0, refactor);
            ASSERT_TRUE(spectral.solve && refactor.solve);
            EXPECT_TRUE(spectral.solve->adjustsRho() && spectral.solve->changeRhoIsCheap());
            EXPECT_TRUE(refactor.solve->adjustsRho() && !refactor.solve->changeRhoIsCheap());
            EXPECT_EQ(spectral.solve->rho(), 7.0);
            EXPECT_EQ(refactor.solve->rho(), 7.0);
            // 7.0 must stay first: it is the starting value, so changeRho is skipped and the
            // systems are tested as built. The later values go down, up and down again, each
            // change starting from the state the last one left.
            for (const double rho : {7.0, 0.05, 40.0, 2000.0, 1.0}) {
                SCOPED_TRACE(testing::Message() << familyName(family) << " n=" << problem.n
                                                << " p=" << problem.p << " rho " << rho);
                ASSERT_TRUE(rho == 7.0 || spectral.solve->changeRho(rho));
                ASSERT_TRUE(rho == 7.0 || refactor.solve->changeRho(rho));
                EXPECT_EQ(spectral.solve->rho(), rho);
                AnySystem fixed;
                buildAny(family, problem, SolverRoute::dense, rho, 0.0, fixed);
                ASSERT_TRUE(fixed.solve);
                EXPECT_FALSE(fixed.solve->adjustsRho());
                // A fixed system refuses even its own rho, so refusal depends on how it was built
                // and not on the value.
                EXPECT_FALSE(fixed.solve->changeRho(rho));
                std::vector<double> expected = b, bySpectral = b, byRefactor = b;
                fixed.solve->solveInPlace(expected.data());
                spectral.solve->solveInPlace(bySpectral.data());
                refactor.solve->solveInPlace(byRefactor.data());
                EXPECT_LT(relativeDifference(bySpectral, expected), 1e-10);
                EXPECT_LT(relativeDifference(byRefactor, expected), 1e-11);
            }
            // Values that are not positive are refused and must leave the last accepted rho, 1.0,
            // in force.
            EXPECT_FALSE(spectral.solve->changeRho(-1.0));
            EXPECT_FALSE(spectral.solve->changeRho(0.0));
            EXPECT_EQ(spectral.solve->rho(), 1.0);
        }
    }
    EXPECT_TRUE(consoleOutput().empty()) << consoleOutput();
}

namespace {

// D as a dense (rows-by-p, row-major) matrix written from its definition: the
// signed family's row k is w_k*(e_i + s_k*e_j)'; the pair split's rows 2k and
// 2k+1 are a*w_k*(e_i - e_j)' and a*w_k*(e_i + e_j)'.
std::vector<std::vector<double>> denseD(Family family, const std::vector<Edge>& edges,
                                        const double* w, const std::int64_t* s, double a,
                                        std::uint64_t p)
{
    std::vector<std::vector<double>> rows;
    for (std::size_t k = 0; k < edges.size(); ++k) {
        if (family == Family::pair) {
            std::vector<double> difference(p, 0.0), sum(p, 0.0);
            // The entries are accumulated, not assigned, so that self-loops come out right. For i
            // = j, a = 0.5 and w = 3 the difference row cancels to 0 and the sum row holds 1.5 +
            // 1.5 = 3 in one place; assignment would give -1.5 and 1.5.
            difference[edges[k].i] += a * w[k];
            difference[edges[k].j] -= a * w[k];
            sum[edges[k].i] += a * w[k];
            sum[edges[k].j] += a * w[k];
            rows.push_back(difference);
            rows.push_back(sum);
        } else {
            std::vector<double> row(p, 0.0);
            row[edges[k].i] += w[k];
            // A self-loop with sign -1 gives a zero row, one with sign +1 an entry of 2*w.
            row[edges[k].j] += static_cast<double>(s[k]) * w[k];
            rows.push_back(row);
        }
    }
    return rows;
}

double norm(const std::vector<double>& v)
{
    double sum = 0.0;
    for (const double value : v) sum += value * value;
    return std::sqrt(sum);
}

// After iteration m (state `now`) and m-1 (`before`): the ADMM splits x = z
// and D*x = t; their multipliers u and v grow by rho*(x - z) and rho*(Dx - t).
struct Iterate {
    // z and u have one entry per coefficient, t and v one per row of D, which is one per edge for
    // the signed family and two for the pair family.
    std::vector<double> z, t, u, v;
};

RelativeResiduals residualsByDefinition(const Iterate& before, const Iterate& now,
                                        const std::vector<std::vector<double>>& D, double rho,
                                        const AdmmControl& control)
{
    const std::size_t p = now.z.size();
    std::vector<double> x(p);
    // x is recovered by inverting the multiplier step u_now = u_before + rho*(x - z). With z = 1,
    // rho = 3 and u going from 0.2 to 0.5, x is 1 + 0.3/3 = 1.1. This holds only if the two states
    // are exactly one iteration apart at this same rho.
    for (std::size_t i = 0; i < p; ++i) x[i] = now.z[i] + (now.u[i] - before.u[i]) / rho;
    // gap collects x - z and then Dx - t as one long vector, with xPart and zPart its two sides.
    // moved becomes the change of z plus D' times the change of t, and multiplier becomes u + D'v,
    // both of length p.
    std::vector<double> xPart, zPart, gap, moved(p), multiplier(now.u);
    for (std::size_t i = 0; i < p; ++i) {
        xPart.push_back(x[i]);
        zPart.push_back(now.z[i]);
        gap.push_back(x[i] - now.z[i]);
        moved[i] = now.z[i] - before.z[i];
    }
    for (std::size_t r = 0; r < D.size(); ++r) {
        double dx = 0.0;
        for (std::size_t i = 0; i < p; ++i) {
            dx += D[r][i] * x[i];
            moved[i] += D[r][i] * (now.t[r] - before.t[r]);
            multiplier[i] += D[r][i] * now.v[r];
        }
        xPart.push_back(dx);
        zPart.push_back(now.t[r]);
        gap.push_back(dx - now.t[r]);
    }
    RelativeResiduals residuals;
    residuals.primal =
        norm(gap) / (control.primalScale + std::max(norm(xPart), norm(zPart)));
    // The dual residual is the change of the split variables carried back to x by D' and scaled by
    // rho, measured against the size of the multipliers carried back the same way.
    residuals.dual = rho * norm(moved) / (control.dualScale + norm(multiplier));
    return residuals;
}

}  // namespace

// The first half reruns the solve with limits 1 to 60 to see each of those iterates, and the
// second uses the recorded residuals to predict where a solve with a real tolerance stops. rho is
// fixed here, as the formula that recovers x needs one rho throughout.
TEST(RelativeStop, ResidualsAreTheirDefinitionsAndTheSolveStopsAtTheFirstThatPasses)
{
    clearConsole();
    const WideProblem problem = makeWideProblem(15, 25, {50, 2, 3, 1, 0.4}, 61);
    for (const Family family : {Family::signedFactor, Family::pair}) {
        SCOPED_TRACE(familyName(family));
        AnySystem any;
        buildAny(family, problem, SolverRoute::dense, 3.0, 0.0, any);
        const std::uint64_t p = problem.p;
        const std::uint64_t nEdges = problem.edges.size();
        SolveParams params = defaultParams(problem.n, p, any.weights);
        // Must equal the 3.0 given to buildAny, since buildAny's own params do not reach this
        // test.
        params.rho = 3.0;
        const double* c = family == Family::pair ? any.pairSystem.aty.data()
                                                 : any.signedSystem.aty.data();
        const double columnScale = meanSquaredColumnNorm(problem.A.data(), problem.n, p);
        // A tolerance of 1e-300 is out of reach in practice, so runs that use it end at their
        // iteration limit.
        AdmmControl control = relativeControl(1e-300, false, c, p, columnScale);
        const double a = 0.5;  // the pair split's scale of D, as the system was built
        const std::vector<std::vector<double>> D =
            denseD(family, problem.edges, any.weights.data(),
                   family == Family::pair ? nullptr : any.signedSystem.edgeSign.data(), a, p);

        // One solve of aMaxIter iterations from a cold start.
        const auto run = [&](std::uint64_t iterations, double relTol, Iterate& state,
                             AdmmOutcome& outcome) {
            SolveParams limited = params;
            limited.aMaxIter = iterations;
            AdmmControl stop = control;
            stop.relTol = relTol;
            std::vector<double> x(p);
            if (family == Family::pair) {
                PairAdmmState admm;
                // A new cold state for each call makes the run of m iterations repeat the run of m
                // - 1 and add one step, which is what lets two separate runs serve as consecutive
                // iterates.
                coldStartPairAdmm(admm, p, nEdges);
                admmPairSplit(x.data(), *any.solve, c, problem.edges.data(), a, 0.4, 0.3,
                              limited, admm, ProgressClock{}, outcome, stop);
                state = {admm.z, admm.t, admm.u, admm.v};
            } else {
                SignedAdmmState admm;
                coldStartSignedAdmm(admm, p, nEdges);
                admmSignedDiff(x.data(), *any.solve, c, problem.edges.data(), 0.4, 0.3, limited,
                               any.signedSystem.edgeSign.data(), admm, ProgressClock{}, outcome,
                               stop);
                state = {admm.z, admm.t, admm.u, admm.v};
            }
        };

        const std::uint64_t count = 60;
        std::vector<double> worst;  // the larger relative residual after each iteration
        // The state before the first iteration, all zeros. It has to match what a cold start
        // produces, or the x recovered at m = 1 would be off.
        Iterate before{std::vector<double>(p, 0.0), std::vector<double>(D.size(), 0.0),
                       std::vector<double>(p, 0.0), std::vector<double>(D.size(), 0.0)};
        for (std::uint64_t m = 1; m <= count; ++m) {
            Iterate now;
            AdmmOutcome outcome;
            run(m, 1e-300, now, outcome);
            // Fatal, since after a run that stopped early, before and now would not be one
            // iteration apart and the recovered x would mean nothing.
            ASSERT_EQ(outcome.iterations, m);
            ASSERT_TRUE(outcome.reachedLimit);
            const RelativeResiduals expected =
                residualsByDefinition(before, now, D, params.rho, control);
            EXPECT_NEAR(outcome.relPrimal, expected.primal, 1e-10 * expected.primal) << m;
            EXPECT_NEAR(outcome.relDual, expected.dual, 1e-10 * expected.dual) << m;
            EXPECT_EQ(outcome.finalRho, params.rho);
            worst.push_back(std::max(expected.primal, expected.dual));
            before = now;
        }
        // Index 4 is iteration 5, so the residual has to fall at least tenfold over the last 55
        // iterations for the tolerances below to pick out different stopping points.
        ASSERT_LT(worst.back(), 0.1 * worst[4]) << "the fixture must converge visibly";

        // relTol between two iterations' residuals: the solve stops at the
        // first iteration whose residuals are both below it.
        for (const std::uint64_t target : {8u, 25u, 50u}) {
            // The margin of 1e-6 is wider than the 1e-10 agreement checked above, so rounding does
            // not push the target iteration over the tolerance.
            const double relTol = worst[target - 1] * (1.0 + 1e-6);
            // Residuals need not fall steadily, so an earlier iteration may already pass: with
            // target 25, if worst[19] is the first entry within relTol, first is 19 and the solve
            // must stop after 20. The search ends at target - 1 at the latest, as that entry lies
            // below relTol.
            std::uint64_t first = 0;
            while (worst[first] > relTol) ++first;
            Iterate state;
            AdmmOutcome outcome;
            run(1000, relTol, state, outcome);
            EXPECT_EQ(outcome.iterations, first + 1) << "relTol " << relTol;
            EXPECT_FALSE(outcome.reachedLimit);
            EXPECT_LE(std::max(outcome.relPrimal, outcome.relDual), relTol);
        }
    }
    EXPECT_TRUE(consoleOutput().empty()) << consoleOutput();
}

namespace {

enum class Variant {
    edgediff,
    edgediffCapcoef,
    edgediffCapedge,
    edgediffCapboth,
    edgemax,
    edgemag,
    edgemagCapboth
};

struct VariantInfo {
    Variant variant;
    const char* name;
    bool signedFamily;
    // The solve is then a loop of passes, each with its own ADMM solve, and passes in the report
    // counts them.
    bool differenceOfConvex;
    bool capsLambda1;  // lambda1 weighs a capped term, (lambda1/tau)*min(|.|, tau)
    bool capsLambda2;
};

// The flags decide how the tests scale λ and which status they expect, so a new variant needs them
// right. They are independent: edgemag is a difference of convex terms, yet neither λ weighs a
// capped one.
const VariantInfo kVariants[] = {
    {Variant::edgediff, "edgediff", true, false, false, false},
    {Variant::edgediffCapcoef, "edgediff_capcoef", true, true, true, false},
    {Variant::edgediffCapedge, "edgediff_capedge", true, true, false, true},
    {Variant::edgediffCapboth, "edgediff_capboth", true, true, true, true},
    {Variant::edgemax, "edgemax", false, false, false, false},
    {Variant::edgemag, "edgemag", false, true, false, false},
    {Variant::edgemagCapboth, "edgemag_capboth", false, true, true, true},
};

// How a driver call is made: the relative stop at relTol (0: the classic
// test), rho adaptive or fixed, the λ path and its warm start.
struct RunSpec {
    double relTol = 1e-6;
    bool adaptive = true;
    bool warmStart = true;
    std::uint64_t aMaxIter = 1000;
    std::uint64_t maxIter = 100;
    double tau = 0.15;
    double rho = 5.0;
};

struct Outcome {
    // p entries per λ pair, one pair after the other, so pair k starts at k*p.
    std::vector<double> x;
    std::vector<SolveReport> reports;
};

Outcome runVariant(const VariantInfo& info, const WideProblem& problem, SolverRoute route,
                   const std::vector<double>& lambda1, const std::vector<double>& lambda2,
                   const RunSpec& spec)
{
    std::vector<double> weights =
        info.signedFamily ? problem.weights : magnitudesOf(problem.weights);
    SolveParams params = defaultParams(problem.n, problem.p, weights);
    params.tau = spec.tau;
    params.rho = spec.rho;
    params.aMaxIter = spec.aMaxIter;
    params.maxIter = spec.maxIter;
    const SolveProblem data{denseDesign(problem.A.data(), problem.n, problem.p), problem.y.data(),
                            problem.edges.data()};
    // Only pointers and the length of lambda1 are passed on, so lambda2 must be at least as long
    // as lambda1.
    const LambdaPath path{lambda1.data(), lambda2.data(), lambda1.size()};
    Outcome outcome;
    // x and the reports get their full size first, because the driver is handed raw pointers into
    // them. Resizing either after those pointers are taken could leave them dangling.
    outcome.x.assign(problem.p * lambda1.size(), 0.0);
    outcome.reports.resize(lambda1.size());
    SolveRun run;
    run.route = route;
    run.reports = outcome.reports.data();
    run.relTol = spec.relTol;
    run.adaptiveRho = spec.adaptive;
    run.warmStart = spec.warmStart;
    double* x = outcome.x.data();
    switch (info.variant) {
    case Variant::edgediff:
        solveSignedDiff(data, path, x, params, run);
        break;
    case Variant::edgediffCapcoef:
        solveSignedDiffCapped(data, path, x, params, run, CappedTerms::coefficient);
        break;
    case Variant::edgediffCapedge:
        solveSignedDiffCapped(data, path, x, params, run, CappedTerms::edge);
        break;
    case Variant::edgediffCapboth:
        solveSignedDiffCapped(data, path, x, params, run, CappedTerms::both);
        break;
    case Variant::edgemax:
        solvePairMax(data, path, x, params, run);
        break;
    case Variant::edgemag:
        solvePairMag(data, path, x, params, run, MagnitudePenalty::plain);
        break;
    case Variant::edgemagCapboth:
        solvePairMag(data, path, x, params, run, MagnitudePenalty::capped);
        break;
    }
    return outcome;
}

const SolverRoute kRoutes[] = {SolverRoute::dense, SolverRoute::lowRank};
const char* routeLabel(SolverRoute route)
{
    return route == SolverRoute::dense ? "dense" : "lowrank";
}

}  // namespace

// Multiplying by a power of two changes only the exponent of a double, so barring overflow and
// underflow the scaled solve goes through the same mantissas and takes the same decisions. That is
// why the checks use equality and not tolerances; a factor such as 10 would round and break them.
TEST(RelativeStopUnits, PowerOfTwoRescalingGivesTheSameIterationsAndExactlyScaledX)
{
    clearConsole();
    const WideProblem base = makeWideProblem(16, 40, {80, 2, 3, 1, 0.3}, 71);
    const double lambda1 = 0.6, lambda2 = 0.3;
    struct Scaling {
        const char* name;
        double aFactor;  // A := aFactor*A
        double yFactor;  // y := yFactor*y
    };
    // y*s: x*s, τ*s; A*s: x/s, τ/s. The loss scales as y^2, so a λ that
    // weighs |x| or |Dx| scales as A*y (times s in both cases), while a λ
    // that weighs a capped term min(|.|, τ)/τ, which has no units, scales
    // as y^2 (s^2 for y*s, unchanged for A*s).
    const Scaling scalings[] = {{"y*2^5", 1.0, 32.0},
                                {"y/2^7", 1.0, 1.0 / 128.0},
                                {"A*2^3", 8.0, 1.0},
                                {"A/2^5", 1.0 / 32.0, 1.0},
                                {"A*2^-2,y*2^4", 0.25, 16.0}};
    for (const SolverRoute route : kRoutes) {
        for (const VariantInfo& info : kVariants) {
            // The certified stop needs more than 1000 iterations here (1665
            // for edgediff).
            RunSpec spec;
            spec.aMaxIter = 5000;
            const Outcome reference =
                runVariant(info, base, route, {lambda1}, {lambda2}, spec);
            const SolveReport& r0 = reference.reports[0];
            ASSERT_EQ(r0.status, SolveStatus::converged) << info.name;
            for (const Scaling& scaling : scalings) {
                SCOPED_TRACE(testing::Message() << info.name << " " << routeLabel(route) << " "
                                                << scaling.name);
                WideProblem problem = base;
                for (double& value : problem.A) value *= scaling.aFactor;
                for (double& value : problem.y) value *= scaling.yFactor;
                // For A*2^-2,y*2^4 the plain λ factor is 0.25*16 = 4, the capped one 16*16 = 256
                // and the x factor 16/0.25 = 64, which takes tau from 0.15 to 9.6.
                const double plainFactor = scaling.aFactor * scaling.yFactor;
                const double cappedFactor = scaling.yFactor * scaling.yFactor;
                const double xFactor = scaling.yFactor / scaling.aFactor;
                RunSpec scaled = spec;
                scaled.tau = spec.tau * xFactor;
                const Outcome other = runVariant(
                    info, problem, route,
                    {lambda1 * (info.capsLambda1 ? cappedFactor : plainFactor)},
                    {lambda2 * (info.capsLambda2 ? cappedFactor : plainFactor)}, scaled);
                const SolveReport& r = other.reports[0];
                EXPECT_EQ(r.status, r0.status);
                EXPECT_EQ(r.iterations, r0.iterations);
                EXPECT_EQ(r.passes, r0.passes);
                // rho stands beside A'A in the linear system, so it scales with the square of A
                // and not with y: dividing A by 4 divides it by 16.
                EXPECT_EQ(r.finalRho, r0.finalRho * scaling.aFactor * scaling.aFactor);
                EXPECT_EQ(r.relPrimal, r0.relPrimal);
                EXPECT_EQ(r.relDual, r0.relDual);
                EXPECT_EQ(r.gap, r0.gap);
                std::vector<double> expected = reference.x;
                for (double& value : expected) value *= xFactor;
                EXPECT_TRUE(sameBits(other.x, expected));
            }
        }
    }
    EXPECT_TRUE(consoleOutput().empty()) << consoleOutput();
}

TEST(RelativeStopPaths, ColdPathColumnsAreTheScalarCallsBitForBit)
{
    clearConsole();
    const WideProblem problem = makeWideProblem(16, 40, {80, 2, 3, 1, 0.3}, 72);
    const std::vector<double> lambda1 = {2.0, 0.9, 0.4, 0.15};
    const std::vector<double> lambda2 = {0.8, 0.5, 0.2, 0.1};
    for (const SolverRoute route : kRoutes) {
        for (const VariantInfo& info : kVariants) {
            SCOPED_TRACE(testing::Message() << info.name << " " << routeLabel(route));
            RunSpec cold;
            cold.warmStart = false;
            // The four pairs go through one driver call and share its set-up, while each scalar
            // call below starts afresh. Bit equality therefore requires that nothing left by pair
            // k - 1, neither iterate nor rho, reaches pair k.
            const Outcome path = runVariant(info, problem, route, lambda1, lambda2, cold);
            bool rhoMoved = false;
            for (std::size_t k = 0; k < lambda1.size(); ++k) {
                const Outcome scalar =
                    runVariant(info, problem, route, {lambda1[k]}, {lambda2[k]}, cold);
                const std::vector<double> column(path.x.begin() + k * problem.p,
                                                 path.x.begin() + (k + 1) * problem.p);
                EXPECT_TRUE(sameBits(column, scalar.x)) << "pair " << k;
                EXPECT_EQ(path.reports[k].iterations, scalar.reports[0].iterations) << k;
                EXPECT_EQ(path.reports[k].finalRho, scalar.reports[0].finalRho) << k;
                // startingRho of the same column scale is the rho an adaptive solve begins with,
                // so a different final value shows that it changed along the way.
                rhoMoved = rhoMoved || scalar.reports[0].finalRho !=
                                           startingRho(meanSquaredColumnNorm(
                                               problem.A.data(), problem.n, problem.p));
            }
            // Otherwise a path that forgot to restart rho would pass unseen.
            EXPECT_TRUE(rhoMoved);
        }
    }
    EXPECT_TRUE(consoleOutput().empty()) << consoleOutput();
}

TEST(HonestStatus, ConvergedOnlyWhenTheLastSolveMetItsTest)
{
    clearConsole();
    const WideProblem problem = makeWideProblem(16, 40, {80, 2, 3, 1, 0.3}, 73);
    struct Case {
        const char* name;
        RunSpec spec;
        SolveStatus convexStatus;
        SolveStatus dcStatus;
        // True when each ADMM solve must end at aMaxIter; limitedSolves then has to equal the
        // number of solves, and otherwise 0.
        bool everySolveLimited;
    };
    RunSpec tight;                 // aRelTol 1e-6, rho 'auto'
    RunSpec fewIterations = tight;  // no solve can meet its test in 10 iterations
    fewIterations.aMaxIter = 10;
    RunSpec classicFew = fewIterations;  // the classic test, fixed rho
    classicFew.relTol = 0.0;
    classicFew.adaptive = false;
    classicFew.aMaxIter = 3;
    RunSpec onePass = tight;  // a DC loop cut at its first pass
    onePass.maxIter = 1;
    // With maxIter 1 the single ADMM solve of a DC variant meets its test, so limitedSolves stays
    // 0, yet the status is passLimit because the outer loop was cut. The convex variants have no
    // outer loop and still report converged.
    const Case cases[] = {
        {"aRelTol, auto", tight, SolveStatus::converged, SolveStatus::converged, false},
        {"aMaxIter 10", fewIterations, SolveStatus::iterationLimit, SolveStatus::iterationLimit,
         true},
        {"classic, aMaxIter 3", classicFew, SolveStatus::iterationLimit,
         SolveStatus::iterationLimit, true},
        {"maxIter 1", onePass, SolveStatus::converged, SolveStatus::passLimit, false},
    };
    for (const SolverRoute route : kRoutes) {
        for (const Case& c : cases) {
            for (const VariantInfo& info : kVariants) {
                SCOPED_TRACE(testing::Message() << info.name << " " << routeLabel(route) << " "
                                                << c.name);
                const Outcome outcome = runVariant(info, problem, route, {0.5}, {0.25}, c.spec);
                const SolveReport& report = outcome.reports[0];
                const std::uint64_t solves = info.differenceOfConvex ? report.passes : 1;
                EXPECT_EQ(report.status,
                          info.differenceOfConvex ? c.dcStatus : c.convexStatus);
                EXPECT_EQ(report.limitedSolves, c.everySolveLimited ? solves : 0u);
                // Residuals are bounded only where the solves met the relative test. The classic
                // case has relTol 0 and would otherwise demand residuals of 0.
                if (c.spec.relTol > 0.0 && !c.everySolveLimited) {
                    EXPECT_LE(report.relPrimal, c.spec.relTol);
                    EXPECT_LE(report.relDual, c.spec.relTol);
                }
                EXPECT_GT(report.finalRho, 0.0);
                if (!c.spec.adaptive) {
                    EXPECT_EQ(report.finalRho, c.spec.rho);
                }
            }
        }
    }
    EXPECT_TRUE(consoleOutput().empty()) << consoleOutput();
}
