// A sparse Cholesky factor of the graph matrix S, by CHOLMOD's simplicial
// LDL' with an AMD ordering. Only this file pair includes CHOLMOD's header.
//
// The simplicial path calls no BLAS or LAPACK routine: Debian's CHOLMOD calls
// them with 32-bit integers from its supernodal code only, and the plug-ins'
// own BLAS takes 64-bit integers, so the supernodal path is switched off
// (Common->supernodal = CHOLMOD_SIMPLICIAL) and a factor that comes back
// supernodal anyway is refused. The factor is copied into the record below
// and all CHOLMOD storage released, so the solves are this project's code.
//
// Built with EDGEDIFF_NO_CHOLMOD (matlab/build_mex.m does so for MATLAB,
// whose process holds its own CHOLMOD under the same names), the analysis
// always answers null and the low-rank route solves with S by CG.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graph_matrix.h"

// The symbolic analysis, held until the numeric factorisation (opaque: it
// owns CHOLMOD's workspace and symbolic factor).
struct GraphAnalysis;

struct GraphAnalysisDeleter {
    void operator()(GraphAnalysis* analysis) const;
};
using GraphAnalysisHandle = std::unique_ptr<GraphAnalysis, GraphAnalysisDeleter>;

// P*S*P' = L*D*L' with L unit lower triangular.
struct SparseFactor {
    std::uint64_t order = 0;
    std::vector<std::int64_t> pivotRow;  // pivotRow[k]: the row of S that is pivot k
    std::vector<std::int64_t> colStart;  // order + 1 offsets into row/value
    std::vector<std::int64_t> row;       // strictly lower entries of L, by column
    std::vector<double> value;
    std::vector<double> pivot;  // the diagonal D
};

// Orders S by AMD and counts the factor. Returns null when CHOLMOD cannot
// analyse the matrix for a reason other than memory; throws std::bad_alloc
// when its storage does not fit.
GraphAnalysisHandle analyseGraphMatrix(const GraphMatrix& matrix);

// nnz(L) (diagonal included) and the flops of the factorisation, as the
// analysis counts them.
double analysedFactorEntries(const GraphAnalysis& analysis);
double analysedFactorFlops(const GraphAnalysis& analysis);

// The numeric factorisation into `factor`. Returns false when S is not
// positive definite or a pivot is not finite; throws std::bad_alloc when the
// factor does not fit. The analysis is consumed either way.
bool factoriseGraphMatrix(const GraphMatrix& matrix, GraphAnalysisHandle analysis,
                          SparseFactor& factor);

// b := S^-1 b for `width` right-hand sides stored interleaved (entry i of
// column c at [i*width + c]); work holds order*width values. Allocates nothing.
void solveSparseFactor(const SparseFactor& factor, double* b, std::uint64_t width, double* work);

// The version of the CHOLMOD library this code runs with, as that library
// reports it (major, minor, patch into `version`); false, and nothing
// written, when it was built without CHOLMOD.
bool sparseFactorLibraryVersion(int version[3]);
