#include "solve_signed_diff_capped.h"

#include <vector>

#include "admm_signed_diff.h"
#include "dense_products.h"
#include "capped_linearisation.h"
#include "objective_settled.h"
#include "signed_diff_system.h"

void solveSignedDiffCapped(const double* A, const double* y, double* x, EdgeList edges,
                           double lambda1, double lambda2, const SolveParams& params,
                           CappedTerms capped, std::uint64_t* passesRun)
{
    if (passesRun != nullptr) {
        *passesRun = 0;
    }
    SignedDiffSystem system;
    if (!buildSignedDiffSystem(A, y, edges, params, system)) {
        return;  // message printed; x keeps the caller's starting values
    }

    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    std::vector<double> c(p);
    std::vector<double> r(n);
    const CappedWeights weights = cappedWeights(capped, lambda1, lambda2, params.tau);

    double fPrev = -1e20;
    std::uint64_t k = 0;
    while (k < params.maxIter) {
        buildCappedLinearTerm(c.data(), system.aty.data(), x, edges, system.edgeSign.data(),
                              params, weights);
        admmSignedDiff(x, system.factor.data(), c.data(), edges, weights.a, weights.b, params,
                       system.edgeSign.data());
        if (passesRun != nullptr) {
            ++*passesRun;
        }

        multiply(A, n, p, x, r.data());
        const double f = cappedObjective(r.data(), y, x, edges, system.edgeSign.data(), params,
                                         weights);

        // The first pass (fPrev = -1e20) cannot settle for any tol below 1e20.
        if (objectiveSettled(f, fPrev, params.tol)) {
            break;
        }
        fPrev = f;
        ++k;
    }

    releaseSignedDiffSystem(system);
}
