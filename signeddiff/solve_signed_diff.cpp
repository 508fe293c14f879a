#include "solve_signed_diff.h"

#include "admm_signed_diff.h"
#include "signed_diff_system.h"

void solveSignedDiff(const double* A, const double* y, double* x, EdgeList edges,
                     double lambda1, double lambda2, const SolveParams& params)
{
    SignedDiffSystem system;
    if (!buildSignedDiffSystem(A, y, edges, params, system)) {
        return;  // message printed; x keeps the caller's starting values
    }
    admmSignedDiff(x, system.factor.data(), system.aty.data(), edges, lambda1, lambda2, params,
                   system.edgeSign.data());
    releaseSignedDiffSystem(system);
}
