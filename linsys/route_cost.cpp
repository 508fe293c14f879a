#include "route_cost.h"

#include <limits>

namespace {

// Level-3 BLAS and LAPACK (dgemm, dsyrk, dpotrf) on one core: 20 GFlop/s.
// Threads speed up both routes' set-ups alike, so one figure serves.
constexpr double kBlas3Flops = 2.0e10;
// An iteration's pass over dense data: dpotrs with one right-hand side reads
// the p-by-p triangle twice at about 8 GB/s on one core (its triangular
// solves run below the memory's bandwidth), while the low-rank route's two
// dgemv over the p-by-n Z reach about 20 GB/s, more where Z fits in the
// last-level cache (measured at n = 200-1000, p = 1200-8000: 8 and 11-44 GB/s).
constexpr double kTriangularSolveBytes = 8.0e9;
constexpr double kGemvBytes = 2.0e10;
// Zero-filling the p-by-p array at set-up.
constexpr double kFillBytes = 1.0e10;
// Irregular sparse work (an indexed load and a multiply-add per stored entry
// of S or of its factor, or one element of a vector pass): 0.8 ns for each
// entry and right-hand side as the blocked solves of the set-up run, 1 ns for
// the single right-hand side of an iteration (measured at p = 2000-20000 on
// random graphs: 0.3-1.6 ns, the upper end once the data leave the caches).
constexpr double kSparseEntry = 8.0e-10;
constexpr double kSparseEntrySingle = 1.0e-9;
// The simplicial factorisation runs at about 1 GFlop/s.
constexpr double kSparseFlops = 1.0e9;
// Conjugate-gradient steps to reach kCgRelativeResidual: from zero in the
// set-up, and from the previous solution in an iteration (measured on random
// graphs of 2p edges, weights in [0.5, 1.5), rho = 5, p = 2000-20000: 40-41
// and 30 on average over 1000 ADMM iterations).
constexpr double kCgStepsCold = 40.0;
constexpr double kCgStepsWarm = 30.0;
// One CG step costs a product with S and about six passes over p-vectors.
constexpr double kCgVectorPasses = 6.0;
// An adaptive rho in the pair family's low-rank form: dsyevd with
// eigenvectors takes about 9n^3 flops, much of them outside level-3 BLAS:
// counted as 20n^3 at the level-3 rate. The dense
// route refactorises a few times per solve (at most kCostlyRhoChanges; two
// on average as measured on lasso and graph problems).
constexpr double kEigenFlopsPerCube = 20.0;
constexpr double kDenseRefactorisations = 2.0;
// The signed low-rank form for an adaptive rho factorises its n-by-n core
// rho*I + K once for each rho a solve takes (1-4 on the fused fits measured
// at n = 200), and each iteration solves with that factor (reading its
// triangle twice, at the rate of the passes over Z: it stays in the caches).
constexpr double kCoreFactorisations = 4.0;

}  // namespace

RouteCosts estimateRouteCosts(const RouteCostInputs& inputs)
{
    const double n = static_cast<double>(inputs.n);
    const double p = static_cast<double>(inputs.p);
    const double iterations = kTypicalIterations;
    RouteCosts costs{};

    // Dense: A'A by dgemm (2np^2), dpotrf (p^3/3), zero-filling the p*p
    // array; each iteration's dpotrs streams the triangle twice (8p^2 bytes).
    const double refactorisations = inputs.spectral ? kDenseRefactorisations : 0.0;
    // A sparse A's A'A: for each column j, a pass over the entries of
    // columns 1..j (p*nnz/2 sparse entries) and a visit of each (i, j).
    const bool sparse = inputs.nonZeros >= 0.0;
    const double gram = sparse ? (p * inputs.nonZeros / 2.0 + p * p / 2.0) * kSparseEntry
                               : 2.0 * n * p * p / kBlas3Flops;
    costs.dense = gram + (1.0 + refactorisations) * p * p * p / 3.0 / kBlas3Flops +
                  8.0 * p * p / kFillBytes + iterations * 8.0 * p * p / kTriangularSolveBytes;

    // Low rank, common part: the n-by-n capacitance factorised (n^3/3) and
    // Z := Z R^-1 by dtrsm (n^2 p); an iteration reads the p-by-n Z twice.
    // The spectral form decomposes it instead and forms Z Q by dgemm (2n^2 p).
    const double capacitance =
        inputs.spectral ? (kEigenFlopsPerCube * n * n * n + 2.0 * n * n * p) / kBlas3Flops
                        : (n * n * n / 3.0 + n * n * p) / kBlas3Flops;
    const double lowRankIteration = 16.0 * n * p / kGemvBytes;

    // Pair split: C = I + W'W by dsyrk (n^2 p).
    costs.lowRankDiagonal = n * n * p / kBlas3Flops + capacitance + iterations * lowRankIteration;

    const double infinity = std::numeric_limits<double>::infinity();
    costs.lowRankFactor = infinity;
    costs.lowRankCg = infinity;
    costs.factorBytes = 0.0;
    if (inputs.graphEntries <= 0.0) {
        return costs;
    }
    // Signed difference: Y = S^-1 A' (n solves), C = I + A*Y by dgemm
    // (2 n^2 p), and one solve with S per iteration.
    // A sparse A: A*Y is n passes over its entries.
    const double core = sparse ? n * inputs.nonZeros * kSparseEntry : 2.0 * n * n * p / kBlas3Flops;
    // An adaptive rho keeps K = A*Y and factorises rho*I + K for each rho.
    const double signedCapacitance =
        inputs.spectral ? kCoreFactorisations * n * n * n / 3.0 / kBlas3Flops +
                              iterations * 8.0 * n * n / kGemvBytes
                        : capacitance;
    const double signedCommon = core + signedCapacitance + iterations * lowRankIteration;
    if (inputs.factorEntries >= 0.0) {
        // Forward and backward substitution read the factor twice.
        const double perSolve = 2.0 * inputs.factorEntries;
        costs.lowRankFactor = signedCommon + inputs.factorFlops / kSparseFlops +
                              n * perSolve * kSparseEntry +
                              iterations * perSolve * kSparseEntrySingle;
        costs.factorBytes = 16.0 * inputs.factorEntries;
    }
    const double perStep = inputs.graphEntries + kCgVectorPasses * p;
    costs.lowRankCg = signedCommon + n * kCgStepsCold * perStep * kSparseEntry +
                      iterations * kCgStepsWarm * perStep * kSparseEntrySingle;
    return costs;
}
