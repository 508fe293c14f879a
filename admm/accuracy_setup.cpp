/*
 * Measures the data once per call and turns the result into a stop control for each solve.
 * prepareAccuracy comes first, because controlFor and restartRho read its setup. certifyWith then
 * extends a finished control, whose tolerance and penalty factors it reads.
 */
#include "accuracy_setup.h"

#include "data_scale.h"

AccuracySetup prepareAccuracy(const SolveProblem& problem, const SolveParams& params,
                              const SolveRun& run)
{
    AccuracySetup setup;
    static_cast<void>(params);  // the sizes travel in the design
    setup.columnScale = meanSquaredColumnNorm(problem.A);
    setup.startRho = run.adaptiveRho ? startingRho(setup.columnScale) : 0.0;
    setup.coefficientFactor = problem.penaltyFactor;
    return setup;
}

AdmmControl controlFor(const SolveRun& run, const AccuracySetup& setup, const double* c,
                       std::uint64_t p)
{
    AdmmControl control = relativeControl(run.relTol, run.adaptiveRho, c, p, setup.columnScale);
    control.coefficientFactor = setup.coefficientFactor;
    return control;
}

void restartRho(SystemSolve& system, const AccuracySetup& setup)
{
    // A startRho of 0 marks a call with fixed rho. The last comparison spares a system already at
    // startRho the cost of a change.
    if (setup.startRho > 0.0 && system.adjustsRho() && system.rho() != setup.startRho) {
        system.changeRho(setup.startRho);
    }
}

void certifyWith(AdmmControl& control, DataGapCertifier& certifier, const Design& A,
                 const GapProblem& problem, const double* c)
{
    if (!(control.relTol > 0.0)) {
        return;
    }
    // Penalty factors weigh each coefficient's term in the certificate as in
    // the solve (on a working set, the factors of its features).
    GapProblem weighted = problem;
    weighted.factor = control.coefficientFactor;
    certifier.set(A, weighted, c);
    // The control stores bare pointers, so the certifier must outlive every solve that uses it.
    control.certifier = &certifier;
    control.certifierData = &certifier;
    control.coefficientShift = problem.coefficientShift;
    control.rowShift = problem.rowShift;
}
