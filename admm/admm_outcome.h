// What one ADMM solve reports back to its driver, and the progress clock of a
// verbose call. Shared by both ADMM solvers.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>

#include "admm_control.h"

struct AdmmOutcome {
    std::uint64_t iterations = 0;  // iterations made
    bool reachedLimit = false;     // stopped by aMaxIter rather than by the test
    double residual = 0.0;         // ||x - z|| of the last iteration
    double change = 0.0;           // ||x - x_prev|| of the last iteration
    double relPrimal = 0.0;        // the last iteration's (or polished point's) relative residuals (admm_control.h)
    double relDual = 0.0;
    double finalRho = 0.0;         // the rho of the last iteration
    double gap = NAN;              // the last certified relative duality gap (NaN: none)
    bool polished = false;         // ended by the exact solve on the iterate's pattern
};

// Elapsed time since a call started, for progress lines. `printAdmm` asks the
// ADMM loop itself to print (the convex plug-ins); the DC drivers print one
// line per pass instead.
struct ProgressClock {
    bool printAdmm = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    double elapsedSeconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// ADMM progress lines come every this many iterations (and at the end).
constexpr std::uint64_t kAdmmProgressInterval = 200;

// The verbose line of an ADMM solve so far: iterations, residual, change and
// elapsed time. Prints nothing unless progress.printAdmm.
// The outcome of a solve ended by an accepted exact solve on the pattern:
// one step, x = z and D x = t exactly (primal residual 0), the polished
// point's stationarity and multiplier size as the dual residual, its
// certified gap, and the rho the solve had (no iteration moved it).
// pointNorm is ||(x, D x)||.
AdmmOutcome polishedOutcome(double pointNorm, double stationarity, double multiplierNorm,
                            double gap, double rho, const AdmmControl& control);

void printAdmmProgress(const AdmmOutcome& outcome, const ProgressClock& progress);
