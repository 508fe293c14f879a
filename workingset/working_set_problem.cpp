#include "working_set_problem.h"

#include "newton_choice.h"

WorkingSetProblem workingSetProblem(const SolveProblem& problem, const SolveParams& params,
                                    const double* c, double a, double previousA,
                                    const AdmmControl& control)
{
    WorkingSetProblem out;
    out.A = problem.A;
    out.n = params.nRows;
    out.p = params.nCols;
    out.edges = problem.edges;
    out.nEdges = params.nEdges;
    out.c = c;
    out.a = a;
    out.previousA = previousA;
    // The test is the optimality condition itself, without slack: a slack of
    // relTol times max|c| let features whose optimal value is tiny but not 0
    // stay out, and in the DC plug-ins a sign of such a value changes the
    // next pass's linearisation. Near-ties it adds cost the odd extra round.
    out.slack = 0.0;
    out.maxIterations = params.aMaxIter;
    out.relTol = control.relTol;
    out.certifier = control.relTol > 0.0 ? control.certifier : nullptr;
    out.factor = control.coefficientFactor;
    out.gapFromTestProducts = problem.gapFromTestProducts;
    out.lastGradient = problem.lastGradient;
    return out;
}

SolveRun withWholeDescent(const LambdaPath& path, const SolveParams& params,
                          const SolveRun& run)
{
    SolveRun out = run;
    if (!(run.relTol > 0.0) || run.workingSet || run.method != SolveMethod::automatic ||
        run.route != SolverRoute::automatic || hasEdgeTerm(path, params)) {
        return out;
    }
    for (std::uint64_t k = 0; k < path.count; ++k) {
        if (!(path.lambda1[k] > 0.0)) {
            return out;
        }
    }
    out.workingSet = true;
    out.wholeSet = true;
    return out;
}

void recordWorkingSets(SolveReport& report, const WorkingSetOutcome& sets)
{
    if (sets.rounds > 0) {
        report.workingSetSize = sets.size;
        report.workingSetRounds = sets.rounds;
    }
}
