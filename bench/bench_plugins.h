// The solver core as the benchmark calls it, the way the gateways do: the
// plug-ins timed, each family's set-up held between calls, and one timed call
// of each kind the figures need.
#pragma once

#include <cstdint>
#include <vector>

#include "bench_problem.h"
#include "pair_system.h"
#include "signed_diff_system.h"

struct ProblemSize {
    std::uint64_t n;
    std::uint64_t p;
};

enum class Family { signedDiff, pairSplit };

struct PlugIn {
    const char* name;
    Family family;
    bool differenceOfConvex;
};

// One convex and one DC plug-in of each family.
std::vector<PlugIn> benchPlugIns();
std::vector<Family> benchFamilies();
const char* familyName(Family family);

// Every size gets its own seed, so a size's problem does not depend on which
// other sizes were run.
BenchProblem problemFor(ProblemSize size);

// A fresh copy of the caller weights as the plug-in's gateway would make it.
std::vector<double> callerWeights(Family family, const BenchProblem& problem);

// The set-up of a family held between calls, with the weights it rewrote.
struct HeldSystem {
    Family family = Family::signedDiff;
    std::vector<double> weights;
    SignedDiffSystem signedSystem;
    PairSystem pairSystem;

    const double* factor() const
    {
        return family == Family::pairSplit ? pairSystem.factor.data()
                                           : signedSystem.factor.data();
    }
    const double* aty() const
    {
        return family == Family::pairSplit ? pairSystem.aty.data() : signedSystem.aty.data();
    }
};

// The family's set-up; the pair system is built with the pair scale of the
// family's convex plug-in (edgemax, 0.5). Returns false when the factorisation
// failed (it does not for rho > 0).
bool buildHeldSystem(Family family, const BenchProblem& problem, HeldSystem& held);
void releaseHeldSystem(HeldSystem& held);

// Wall time of the family's set-up alone (the release is not timed).
double timeSetUp(Family family, const BenchProblem& problem);

// One convex ADMM solve of `iterations` iterations (aTol 0, so none stops
// early) on the held factor; returns its wall time and the count it made.
double timeConvexSolve(const PlugIn& plugIn, const BenchProblem& problem, HeldSystem& held,
                       std::uint64_t iterations, std::uint64_t& made);

// One whole call of a DC plug-in's driver (set-up included) with `passes`
// passes (tol 0, so the objective never settles) of `iterations` iterations.
double timeDcCall(const PlugIn& plugIn, const BenchProblem& problem, std::uint64_t passes,
                  std::uint64_t iterations, std::uint64_t& passesMade);

// A plug-in call through its driver, with the iteration counts of the memory
// run: few iterations, since the peak is reached once the factor and the
// working vectors exist.
void runPlugInOnce(const PlugIn& plugIn, const BenchProblem& problem, std::vector<double>& weights,
                   std::vector<double>& x);
