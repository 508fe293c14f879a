// One column of the design at a time, for coordinate descent: a column's
// squared norm, its dot product with an n-vector, and adding a multiple of
// it to one. Each costs the column's stored entries (sparse A) or n (dense
// A). The design's implicit centring and scaling are folded in without ever
// touching all n rows for a sparse column: the vector is kept as stored
// values plus one shift common to every row, so that the centring's part of
// an update is one number.
#pragma once

#include <cstdint>
#include <vector>

#include "design.h"

// What the column kernels read of each column, computed once per design:
// the squared norms of the design's columns (centred, scaled and row-weighted
// where the design says so) and, for a sparse centred design, the sums of the
// stored values (each times its row's squared weight where there is a row
// weight). A transformed dense design's entries are formed as they are read.
struct ColumnMoments {
    std::vector<double> squaredNorm;  // p values
    std::vector<double> storedSum;    // p values (sparse designs with a centring), else empty
    double weightSquares = 0.0;       // the sum of the squared row weights (n without them)
};
void columnMoments(const Design& A, ColumnMoments& out);

// An n-vector v = stored + shift*r, r the design's row weight (1 without
// one). Without a centring shift stays 0 and stored is v itself.
struct ShiftedVector {
    std::vector<double> stored;  // n values
    double shift = 0.0;
    double storedTotal = 0.0;  // r'stored, kept under a centring only
};

// v := 0 for a design with n rows.
void zeroShiftedVector(const Design& A, ShiftedVector& v);

// out (n values) := v's values, stored + shift*r.
void shiftedVectorValues(const Design& A, const ShiftedVector& v, double* out);

// Column j of the design dotted with v.
double columnDot(const Design& A, const ColumnMoments& moments, std::uint64_t j,
                 const ShiftedVector& v);

// v += alpha * column j of the design.
void columnAxpy(const Design& A, const ColumnMoments& moments, std::uint64_t j, double alpha,
                ShiftedVector& v);
