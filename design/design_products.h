// The products with the design A that the set-ups, the drivers and the
// working sets need, for either form of A (problem/design.h). A dense A goes
// through exactly the BLAS calls and loops the dense code has always made, so
// its results keep their bits; a sparse A through plain loops over its
// stored entries (no BLAS), each product O(non-zeros). "A" below is the
// design as the solvers see it: a centring, scaling or row weight of the
// Design is folded into every product, never formed as an n-by-p array.
#pragma once

#include <cstdint>
#include <vector>

#include "design.h"

// out (p values) := A'*y.
void designTransposedTimes(const Design& A, const double* y, double* out);

// out (n values) := A*x.
void designTimes(const Design& A, const double* x, double* out);

// out (n values) := A*x, reading only the columns where x is non-zero (the
// sparse x of the working sets). For a dense A the sums run column by column,
// which a sparse A's loop repeats entry for entry: the same bits for a sparse
// A and its dense copy.
void designTimesSparse(const Design& A, const double* x, double* out);

// out (n-by-r, leading dimension n) := A*B, B the p-by-r matrix with one
// entry per listed feature: column group[j] of B holds sign[j] in row j
// (group[j] >= r: feature j is in no column). One pass over the listed
// columns of A; each column of out has the bits of designTimesSparse on
// that column of B.
void designTimesGroups(const Design& A, const std::uint64_t* group, const double* sign,
                       std::uint64_t r, double* out);

// The sum of the squared entries of A, in column-major order (for a sparse A
// the stored entries in the same order: the dense sum adds only zeros
// besides, so both give the same bits); the design's squaredSum where it is
// known.
double designSquaredSum(const Design& A);

// A's stored values only (its centring, scaling and row weight left out):
// out (p-by-m, leading dimension p) := A'*Y for Y n-by-m (leading dimension
// n): a sparse A in one pass over its entries, a dense A by one dgemv per
// column of Y.
void storedTransposedTimes(const Design& A, std::uint64_t m, const double* Y, double* out);

// out (n values): each row's sum of squares of A's stored values divided by
// the scales, sum_j (a_ij/scale_j)^2 (the centring and row weight left out).
void storedRowSquares(const Design& A, double* out);

// Sparse A only: matrix (p-by-p, leading dimension p) := A'*A + matrix, both
// triangles, one column of the product at a time with a poll for Ctrl-C.
// (A transformed dense A builds its A'A from designRowBlock's blocks.)
void sparseAddGram(const Design& A, double* matrix);

// A sparse or a transformed dense A: C (n-by-m, leading dimension ldc) :=
// A*Y + C for Y p-by-m (leading dimension ldy), with a poll for Ctrl-C
// between columns (a dense A: one dgemm per block of 64 columns of Y). A plain
// dense A is the caller's single dgemm.
void designTimesDense(const Design& A, std::uint64_t m, const double* Y, std::uint64_t ldy,
                      double* C, std::uint64_t ldc);

// The rows first .. first+count-1 of A (centred, scaled and weighted where
// the design says so), transposed into block (p-by-count, row i of the block
// at block[i*count .. i*count+count-1]; read as count-by-p it is those rows
// of A with leading dimension count). For a sparse A `cursor` (p values, all
// zero before the first call) keeps where each column's next unread entry
// is, so consecutive calls with increasing `first` read every stored entry
// once; a dense A does not use it.
void designRowBlock(const Design& A, std::uint64_t first, std::uint64_t count, double* block,
                    std::vector<std::uint64_t>& cursor);

// The storage of columns gathered from a design.
struct DesignColumns {
    std::vector<double> dense;          // dense A: n-by-|W|
    std::vector<std::uint64_t> colptr;  // sparse A: the gathered columns' entries
    std::vector<std::uint64_t> rowind;
    std::vector<double> values;
    std::vector<double> center;  // sparse A with a centring or scaling: theirs
    std::vector<double> scale;
};

// The columns `features` (increasing) of A as a design of their own, held in
// `store`: a dense A gives a dense copy of those columns (a transformed one
// its columns formed: a plain dense design), a sparse A a sparse one (its
// non-zeros only) that keeps A's centring, scaling and row weight, except
// that a row weight without a centring is formed into the values (the
// columns stay sparse and the design is plain).
Design gatherColumns(const Design& A, const std::vector<std::uint64_t>& features,
                     DesignColumns& store);

// The bytes a design's values take (dense: 8np; sparse: values, row indices
// and column offsets).
double designBytes(const Design& A);
