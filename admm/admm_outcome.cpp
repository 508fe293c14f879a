/*
 * Prints the progress line of a running solve and builds the outcome of one that ended by an exact
 * solve, using the same residual scaling as the iterations.
 */
#include "admm_outcome.h"

#include "console_print.h"

void printAdmmProgress(const AdmmOutcome& outcome, const ProgressClock& progress)
{
    if (progress.printAdmm) {
        consolePrintf("  admm %8llu  residual %.4e  change %.4e  %8.2f s\n",
                      static_cast<unsigned long long>(outcome.iterations), outcome.residual,
                      outcome.change, progress.elapsedSeconds());
    }
}

AdmmOutcome polishedOutcome(double pointNorm, double stationarity, double multiplierNorm,
                            double gap, double rho, const AdmmControl& control)
{
    // The zero primal residual gives a ratio of 0 even when its bound is 0, so relPrimal is never
    // NaN here.
    const RelativeResiduals residuals =
        relativeResiduals(0.0, pointNorm, stationarity, multiplierNorm, control);
    AdmmOutcome outcome;
    outcome.polished = true;
    outcome.iterations = 1;  // the exact solve, the solve's one step
    outcome.relPrimal = residuals.primal;
    outcome.relDual = residuals.dual;
    outcome.gap = gap;
    outcome.finalRho = rho;
    return outcome;
}
