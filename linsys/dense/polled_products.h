// The long level-3 products of the set-ups, in pieces with a poll for Ctrl-C
// (stopIfInterrupted) between them, so that an interrupt during a set-up is
// seen within a piece's time rather than after the whole product.
//
// A piece is a block of whole columns (or rows) of the result, so every entry
// is computed by one call over the whole inner dimension, in the order the
// library uses for that call. Products smaller than kPolledProductFlops are
// one call, exactly the call made before the split existed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Below this many floating-point operations a product is one BLAS call: on
// this kind of machine (20 to 50 GFlop/s on one core) it takes under a tenth
// of a second.
constexpr double kPolledProductFlops = 2e9;

// About this many operations per piece of a split product: a few hundredths
// of a second on one core, and enough work per call for a pool of threads.
constexpr double kPolledPieceFlops = 2e9;

// The column count of a piece of an m-row result over an inner dimension k:
// a multiple of 64, at least 64.
std::uint64_t piecesColumns(std::uint64_t m, std::uint64_t k);

// C (m-by-n, leading dimension ldc) := alpha * op(A) * B + beta * C, with
// op(A) = A' ("T", A is k-by-m, leading dimension lda) or A ("N", m-by-k), and
// B k-by-n (leading dimension ldb): dgemm in blocks of columns of C.
void polledGemm(const char* transA, std::uint64_t m, std::uint64_t n, std::uint64_t k,
                double alpha, const double* a, std::uint64_t lda, const double* b,
                std::uint64_t ldb, double beta, double* c, std::uint64_t ldc);

// The upper triangle of C (n-by-n) := alpha * A'A + beta * C with A k-by-n:
// dsyrk("U", "T"), in blocks of columns of C (dgemm above each diagonal
// block, dsyrk on it).
void polledSyrkUpper(std::uint64_t n, std::uint64_t k, double alpha, const double* a,
                     std::uint64_t lda, double beta, double* c, std::uint64_t ldc);

// B (m-by-n) := B * R^-1 for the upper triangular n-by-n R: dtrsm("R", "U",
// "N", "N") in blocks of rows of B (each row is solved on its own).
void polledSolveRightUpper(std::uint64_t m, std::uint64_t n, const double* r,
                           std::uint64_t ldr, double* b, std::uint64_t ldb);

// Makes v hold `entries` zeros, filled in pieces with a poll between them: a
// set-up's matrix of a gigabyte takes most of a second to zero (the pages
// are first touched here), longer on a loaded machine. The memory is
// reserved first, so the pieces never move it.
void polledZeros(std::vector<double>& v, std::size_t entries);
