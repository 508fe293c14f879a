// The Cholesky factorisation of a large system matrix in blocks, with a poll
// for Ctrl-C between them, so that an interrupt during the set-up is seen
// within a block's time (a few hundredths of a second) instead of after the
// whole factorisation, which grows as p^3 (about 5 s at p = 12 000).
//
// Right-looking, upper: for each block column k of width kCholeskyBlock,
// factorise the diagonal block by dpotrf, form the block row R_k = R_kk^-T A_k
// by dtrsm, and subtract R_k' R_k from the trailing matrix by dgemm and dsyrk
// in column pieces (polled_products.h). The result equals dpotrf's to
// rounding, not bit for bit: the library's own blocking is not ours. Below
// kBlockedCholeskyFrom the factorisation is one dpotrf, as it always was.
#pragma once

#include <cstdint>

// The order from which the factorisation is blocked and polled: below it one
// dpotrf takes under a tenth of a second on one core of this kind of machine.
constexpr std::uint64_t kBlockedCholeskyFrom = 2000;

// The width of a block column.
constexpr std::uint64_t kCholeskyBlock = 256;

// Overwrites the upper triangle of the column-major p-by-p `a` (leading
// dimension p) with R, R'R = a, as dpotrf("U") does; `info` as dpotrf's (0,
// or the 1-based order of the first leading minor that is not positive
// definite). Throws SolveInterrupted between blocks when Ctrl-C is pending.
void blockedCholesky(double* a, std::uint64_t p, std::int64_t& info);
