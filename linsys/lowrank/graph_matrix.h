// The graph part of the signed-difference system, S = rho*(I + D'D), as a
// sparse symmetric matrix: the low-rank route solves with it instead of
// forming the dense p-by-p M = A'A + S.
#pragma once

#include <cstdint>
#include <vector>

#include "edge_list.h"

// Compressed rows of a symmetric p-by-p matrix with both triangles stored,
// columns ascending within each row and no repeated column. Being symmetric,
// the same arrays read as compressed columns, the form CHOLMOD takes. The
// indices are 64-bit signed, CHOLMOD's SuiteSparse_long.
struct GraphMatrix {
    std::uint64_t order = 0;
    std::vector<std::int64_t> rowStart;  // order + 1 offsets
    std::vector<std::int64_t> column;    // rowStart[order] column indices
    std::vector<double> value;           // rowStart[order] values
    std::vector<double> diagonal;        // order diagonal entries (0 where none is stored)
};

// Assembles rho*(I + D'D) from the edges, the magnitudes w and the signs the
// signed-difference set-up split the caller's weights into. The entries are
// exactly those the dense set-up writes before it adds A'A: rho on the
// diagonal, then for every edge k in order s*e on (j, i) and (i, j) and e on
// (i, i) and (j, j), e = (w*rho)*w, each entry summed in that order. So
// self-loops, repeated edges, zero weights and NaNs come out as they do in the
// dense matrix. Throws std::bad_alloc when the arrays do not fit.
void assembleGraphMatrix(std::uint64_t p, EdgeList edges, std::uint64_t nEdges, const double* w,
                         const std::int64_t* edgeSign, double rho, GraphMatrix& matrix);

// True when every stored entry is finite and every diagonal entry positive:
// the matrix can then be positive definite (with rho > 0 it is).
bool graphMatrixUsable(const GraphMatrix& matrix);

// y := S*x for `width` vectors stored interleaved: entry i of vector c is at
// [i*width + c], so one pass over S serves them all.
void multiplyGraphMatrix(const GraphMatrix& matrix, const double* x, double* y,
                         std::uint64_t width);
