// How an ADMM solve decides that it is done, and whether its rho adapts.
//
// The classic test (relTol = 0) compares ||x - z|| and the change of x with
// aTol. The relative test stops when the primal residual of the splits
// (x - z and D*x - t together) and the dual residual (rho times the change
// of the split variables, mapped back to coefficient space) are small
// against the iterates and the multipliers they belong to:
//   primal  ||(x - z, Dx - t)||          <= relTol*(primalScale + max(||(x, Dx)||, ||(z, t)||))
//   dual    rho*||dz + D'dt||            <= relTol*(dualScale + ||u + D'v||)
// The scales are the absolute parts of the test, taken from the data (see
// data_scale.h), so that a problem measured in other units makes the same
// decisions.
#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>

#include "gap_certifier.h"
#include "system_solve.h"

class DataGapCertifier;

struct AdmmControl {
    double relTol = 0.0;        // > 0: the relative test; 0: the classic test with aTol
    bool adaptiveRho = false;   // residual balancing; needs a system that can change rho
    double primalScale = 0.0;   // in the units of x
    double dualScale = 0.0;     // in the units of A'y
    // Working sets: an extra L1 weight per coefficient (p values) added to
    // the coefficient weight, from the edges that leave the set. Null: none.
    const double* coefficientExtra = nullptr;
    // Penalty factors: each coefficient's weight a is a*factor_i (p values).
    // Null: a for every coefficient.
    const double* coefficientFactor = nullptr;
    // Under the relative test: a solve ends only when the relative duality
    // gap is at most relTol, the residual test deciding when to compute it.
    // Null: the residual test alone.
    GapCertifier* certifier = nullptr;
    // The same certifier with its data (design, problem, linear term), for a
    // method that solves on the iterate's pattern exactly. Null: none.
    DataGapCertifier* certifierData = nullptr;
    // A DC pass's linear parts beyond A'y (certificate/duality_gap.h), for
    // the certificates of restricted problems: p values and one per edge row,
    // or null.
    const double* coefficientShift = nullptr;
    const double* rowShift = nullptr;
};

// Coefficient i's soft-threshold (a*factor_i + extra_i)/rho; `plain` (a/rho)
// when the control has neither factors nor extra weights, so that a solve
// without them rounds as it always did.
inline double coefficientThresholdAt(const AdmmControl& control, std::uint64_t i, double a,
                                     double rho, double plain)
{
    if (control.coefficientFactor != nullptr) {
        const double extra =
            control.coefficientExtra != nullptr ? control.coefficientExtra[i] : 0.0;
        return (a * control.coefficientFactor[i] + extra) / rho;
    }
    return control.coefficientExtra != nullptr ? (a + control.coefficientExtra[i]) / rho
                                               : plain;
}

// The primal and dual residuals of an iteration, relative as the test
// compares them (each is the residual over its bound divided by relTol).
struct RelativeResiduals {
    double primal = 0.0;
    double dual = 0.0;
};

// Residual balancing: a new rho when the relative residuals are more than
// kRhoBalanceFactor apart, by the square root of their ratio (so that a
// primal residual 100 times the dual multiplies rho by 10). Returns rho
// unchanged when they are close enough or either is not a positive finite
// number; except that, with relTol > 0, a residual that is exactly 0 while
// the other is above relTol counts as relTol: it has met the test and the
// other has not, so rho must move for the other (with lambda1 = 0 and no
// edges x = z exactly, the primal residual is always 0, and a rho left fixed
// by it stalled the dual residual).
constexpr double kRhoBalanceFactor = 5.0;
double balancedRho(double rho, const RelativeResiduals& residuals, double relTol = 0.0);

// How many times one solve may change rho: a change on the low-rank spectral
// form costs O(n), on the dense route a refactorisation. Bounded in both so
// that rho is eventually fixed and the ADMM keeps its convergence.
constexpr std::uint64_t kCheapRhoChanges = 40;
constexpr std::uint64_t kCostlyRhoChanges = 6;

// The relative residuals from their parts: the primal residual with the
// larger of the two iterate norms, the dual residual with the multiplier
// norm. 0/0 is 0 (nothing to move, nothing moved).
RelativeResiduals relativeResiduals(double primal, double iterateNorm, double dual,
                                    double multiplierNorm, const AdmmControl& control);

// The relative test: both residuals at most relTol.
inline bool relativeStopMet(const RelativeResiduals& residuals, double relTol)
{
    return residuals.primal <= relTol && residuals.dual <= relTol;
}

// When the residual test has passed but the certificate did not, the next
// certificate comes kGapFirstWait iterations later, and each further wait is
// twice the last, up to kGapLongestWait: a certificate costs two passes over
// A (A x and A'(A x)), so it must not run every iteration.
constexpr std::uint64_t kGapFirstWait = 5;
constexpr std::uint64_t kGapLongestWait = 80;

// The stop of one solve under the relative test: the residual test, then
// the certificate when it is due. `gap` is the last certified relative gap
// (NaN until one is computed).
class RelativeStop {
public:
    explicit RelativeStop(const AdmmControl& control) : control_(control) {}

    // True when the solve may end after `iterations` iterations at x with
    // edge duals theta and these residuals.
    bool met(std::uint64_t iterations, const RelativeResiduals& residuals, const double* x,
             const double* theta);

    double gap() const { return gap_; }

private:
    const AdmmControl& control_;
    std::uint64_t nextCheck_ = 0;
    std::uint64_t wait_ = kGapFirstWait;
    double gap_ = NAN;
};

// Iterations between two looks at the balance of the residuals.
constexpr std::uint64_t kRhoCheckInterval = 5;

// The sums both ADMM solvers form for their relative residuals: the squared
// primal residual and iterate norms over coefficients and edge rows, and, in
// coefficient space, dz + D'dt (`moved`) and u + D'v (`multiplier`).
struct ResidualSums {
    double primal = 0.0;
    double xNorm = 0.0;
    double zNorm = 0.0;
};

// The coefficient part: x - z and the norms of x and z added to the sums;
// moved := z - zPrev and multiplier := u (the edge parts are added after).
void addCoefficientSums(const double* x, const double* z, const double* zPrev, const double* u,
                        std::uint64_t p, double* moved, double* multiplier, ResidualSums& sums);

// The edge rows: D*x - t and the norms of D*x and t added to the sums.
void addEdgeSums(const double* dx, const double* t, std::size_t rows, ResidualSums& sums);

// The relative residuals from the sums and the two coefficient-space vectors.
RelativeResiduals finishResiduals(const ResidualSums& sums, const double* moved,
                                  const double* multiplier, std::uint64_t p, double rho,
                                  const AdmmControl& control);

// The adaptive rho of one solve: looks at the balance every kRhoCheckInterval
// iterations and changes the system's rho within the solve's budget.
class RhoBalancer {
public:
    RhoBalancer(SystemSolve& system, const AdmmControl& control, double fixedRho);

    double rho() const { return rho_; }

    // True when rho changed after `iterations` iterations with these residuals.
    bool look(std::uint64_t iterations, const RelativeResiduals& residuals);

private:
    SystemSolve& system_;
    double relTol_;
    double rho_;
    std::uint64_t allowed_ = 0;
    std::uint64_t made_ = 0;
};
