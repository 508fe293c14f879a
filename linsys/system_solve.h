// "Solve with M": the one linear-system step of both ADMM loops, behind one
// small interface so that each loop is written once whatever holds M. Two
// kinds exist: the dense Cholesky factor of the p-by-p matrix (system_factor.h)
// and the low-rank form that never builds it (linsys/lowrank/).
#pragma once

#include <cstdint>

class SystemSolve {
public:
    virtual ~SystemSolve() = default;

    // b (p values) := M^-1 b. Allocates nothing: whatever working storage a
    // back end needs is taken when it is set up.
    virtual void solveInPlace(double* b) const = 0;

    // The rho that M = A'A + rho*G0 holds now, and a change of it. Only the
    // adaptive back ends (built for rho = 'auto') can change it; the others
    // keep the rho they were built with and refuse. changeRho returns false,
    // with M unchanged, when it cannot make the change.
    virtual bool adjustsRho() const { return false; }
    virtual bool changeRhoIsCheap() const { return false; }
    virtual double rho() const { return 0.0; }
    virtual bool changeRho(double /*rho*/) { return false; }
};

// The dense back end: M = R'R with the upper factor R in the upper triangle of
// a column-major p-by-p array (leading dimension p), as factorizeSystemMatrix
// leaves it. Borrows the array; one dpotrs per solve.
class DenseFactorSolve : public SystemSolve {
public:
    DenseFactorSolve(const double* factor, std::uint64_t p) : factor_(factor), p_(p) {}
    void solveInPlace(double* b) const override;

private:
    const double* factor_;
    std::uint64_t p_;
};
