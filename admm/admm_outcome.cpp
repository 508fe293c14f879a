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
