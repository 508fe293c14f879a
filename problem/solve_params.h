// The record a gateway hands to a driver, and that drivers copy into their
// ADMM solvers. Field order and types are part of the interface.
#pragma once

#include <cstdint>

struct SolveParams {
    std::uint64_t nRows;     // n, rows of A
    std::uint64_t nCols;     // p, columns of A and length of x
    std::uint64_t nEdges;    // number of graph edges
    std::uint64_t maxIter;   // outer (DC) passes
    std::uint64_t aMaxIter;  // ADMM iterations per solve
    double rho;              // ADMM penalty parameter
    double tol;              // outer tolerance
    double tau;              // cap level; 0 in the uncapped plug-ins
    double aTol;             // ADMM tolerance
    double* wt;              // nEdges weights, the gateway's own copy
};
