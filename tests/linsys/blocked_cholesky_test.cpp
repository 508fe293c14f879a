// The blocked, polled Cholesky factorisation and the polled products: the
// same numbers as the single calls to rounding (bit for bit where the split
// leaves a product whole), the failing minor reported as dpotrf reports it,
// and a pending Ctrl-C seen between pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "blas_lapack.h"
#include "blocked_cholesky.h"
#include "host_hooks.h"
#include "polled_products.h"
#include "test_console.h"

namespace {

// A: n-by-p with entries from a fixed sequence.
std::vector<double> sampleMatrix(std::uint64_t n, std::uint64_t p)
{
    std::vector<double> a(n * p);
    for (std::uint64_t k = 0; k < n * p; ++k) {
        // Each sinusoid of i + j*n splits into two products of a function of i and a function of
        // j, so the matrix has rank at most 4 up to rounding, whatever n and p are. A'A alone is
        // therefore singular for p above 4, and it is the shift that makes it positive definite.
        a[k] = std::sin(0.37 * static_cast<double>(k) + 0.1) + 0.05 * std::cos(0.011 * k);
    }
    return a;
}

// A'A + shift*I, p-by-p, full.
std::vector<double> gramPlusShift(const std::vector<double>& a, std::uint64_t n, std::uint64_t p,
                                  double shift)
{
    std::vector<double> m(p * p, 0.0);
    for (std::uint64_t i = 0; i < p; ++i) {
        // The diagonal is set before the product because dgemm is called with beta = 1 and adds
        // A'A to what m already holds.
        m[i + i * p] = shift;
    }
    const blas_int rows = static_cast<blas_int>(n);
    const blas_int cols = static_cast<blas_int>(p);
    const double one = 1.0;
    // Storage is by columns, so n is the leading dimension of a. The two trailing ones are the
    // lengths of the strings "T" and "N", which Fortran takes as hidden arguments.
    dgemm("T", "N", &cols, &cols, &rows, &one, a.data(), &rows, a.data(), &rows, &one, m.data(),
          &cols, 1, 1);
    return m;
}

// Only entries with i <= j are read, since dpotrf with "U" leaves the strict lower triangle as it
// was. The result is the largest absolute difference over the largest entry of y, so y is the
// reference and needs a nonzero upper entry.
double largestUpperDifference(const std::vector<double>& x, const std::vector<double>& y,
                              std::uint64_t p)
{
    double largest = 0.0;
    double scale = 0.0;
    for (std::uint64_t j = 0; j < p; ++j) {
        for (std::uint64_t i = 0; i <= j; ++i) {
            largest = std::max(largest, std::fabs(x[i + j * p] - y[i + j * p]));
            scale = std::max(scale, std::fabs(y[i + j * p]));
        }
    }
    return largest / scale;
}

}  // namespace

TEST(BlockedCholesky, AgreesWithDpotrfToRounding)
{
    // 700 = two whole blocks and a partial one.
    for (std::uint64_t p : {std::uint64_t{1}, std::uint64_t{256}, std::uint64_t{700}}) {
        SCOPED_TRACE(p);
        const std::vector<double> a = sampleMatrix(p + 20, p);
        std::vector<double> blocked = gramPlusShift(a, p + 20, p, 2.0);
        std::vector<double> whole = blocked;
        // Starting at -1 makes a call that never writes info fail the check for 0.
        std::int64_t info = -1;
        blockedCholesky(blocked.data(), p, info);
        EXPECT_EQ(info, 0);
        const blas_int order = static_cast<blas_int>(p);
        blas_int wholeInfo = -1;
        dpotrf("U", &order, whole.data(), &order, &wholeInfo, 1);
        ASSERT_EQ(wholeInfo, 0);
        EXPECT_LT(largestUpperDifference(blocked, whole, p), 1e-13);
    }
}

TEST(BlockedCholesky, ReportsTheFirstMinorThatIsNotPositiveDefinite)
{
    // A positive definite matrix whose entry 600 is made negative: the
    // minor of order 601 fails, inside the third block, as dpotrf says.
    const std::uint64_t p = 700;
    const std::vector<double> a = sampleMatrix(p + 20, p);
    std::vector<double> blocked = gramPlusShift(a, p + 20, p, 2.0);
    for (std::uint64_t i = 0; i < p; ++i) {
        // With row and column 600 cleared, the leading block of order 600 is untouched and nothing
        // is subtracted from the pivot at 600, so it comes out as exactly -1. The loop also clears
        // the diagonal entry at i = 600, which is why -1 is stored afterwards.
        blocked[600 + i * p] = blocked[i + 600 * p] = 0.0;
    }
    blocked[600 + 600 * p] = -1.0;
    std::vector<double> whole = blocked;
    std::int64_t info = 0;
    blockedCholesky(blocked.data(), p, info);
    const blas_int order = static_cast<blas_int>(p);
    blas_int wholeInfo = 0;
    dpotrf("U", &order, whole.data(), &order, &wholeInfo, 1);
    // LAPACK counts minors from 1, so zero-based entry 600 is reported as 601.
    EXPECT_EQ(wholeInfo, 601);
    EXPECT_EQ(info, wholeInfo);
}

TEST(PolledProducts, SmallProductsAreTheSingleCallBitForBit)
{
    const std::uint64_t n = 30;
    const std::uint64_t p = 50;
    const std::vector<double> a = sampleMatrix(n, p);
    std::vector<double> polled(p * p, 1.0);
    std::vector<double> single = polled;
    polledGemm("T", p, p, n, 1.0, a.data(), n, a.data(), n, 1.0, polled.data(), p);
    const blas_int rows = static_cast<blas_int>(n);
    const blas_int cols = static_cast<blas_int>(p);
    const double one = 1.0;
    dgemm("T", "N", &cols, &cols, &rows, &one, a.data(), &rows, a.data(), &rows, &one,
          single.data(), &cols, 1, 1);
    EXPECT_EQ(polled, single);
}

TEST(PolledProducts, SplitProductsAgreeWithTheSingleCall)
{
    // Large enough to be split: 2 * 1200 * 1200 * 900 flops.
    const std::uint64_t n = 900;
    const std::uint64_t p = 1200;
    const std::vector<double> a = sampleMatrix(n, p);
    std::vector<double> gemm(p * p, 0.5);
    std::vector<double> syrk = gemm;
    polledGemm("T", p, p, n, 1.0, a.data(), n, a.data(), n, 1.0, gemm.data(), p);
    polledSyrkUpper(p, n, 1.0, a.data(), n, 1.0, syrk.data(), p);
    std::vector<double> reference = gramPlusShift(a, n, p, 0.0);
    // The reference adds 0.5 after the product, whereas the polled calls start from it, so
    // rounding differs and the comparison needs a tolerance.
    for (double& value : reference) {
        value += 0.5;
    }
    EXPECT_LT(largestUpperDifference(gemm, reference, p), 1e-14);
    EXPECT_LT(largestUpperDifference(syrk, reference, p), 1e-14);

    // B R^-1 row by row against the single dtrsm.
    std::vector<double> r = gramPlusShift(sampleMatrix(p + 5, p), p + 5, p, 1.0);
    const blas_int order = static_cast<blas_int>(p);
    blas_int info = 0;
    dpotrf("U", &order, r.data(), &order, &info, 1);
    ASSERT_EQ(info, 0);
    const std::uint64_t m = 2000;
    std::vector<double> polled = sampleMatrix(m, p);
    std::vector<double> single = polled;
    polledSolveRightUpper(m, p, r.data(), p, polled.data(), m);
    const blas_int rows = static_cast<blas_int>(m);
    const double one = 1.0;
    // Solves X*R = B in place. The strict lower triangle of r still holds entries of the Gram
    // matrix, which "U" keeps dtrsm from reading.
    dtrsm("R", "U", "N", "N", &rows, &order, &one, r.data(), &order, single.data(), &rows, 1, 1,
          1, 1);
    double largest = 0.0;
    for (std::size_t k = 0; k < polled.size(); ++k) {
        // The error is absolute for entries up to 1 in size and relative above: a difference of
        // 1e-12 counts in full against 0.5 but as 1e-13 against 10.
        largest = std::max(largest, std::fabs(polled[k] - single[k]) /
                                        std::max(1.0, std::fabs(single[k])));
    }
    EXPECT_LT(largest, 1e-12);
}

TEST(BlockedCholesky, PendingInterruptStopsBetweenBlocks)
{
    const std::uint64_t p = 300;
    std::vector<double> m = gramPlusShift(sampleMatrix(p, p), p, p, 1.0);
    requestInterrupt(true);
    std::int64_t info = 0;
    EXPECT_THROW(blockedCholesky(m.data(), p, info), SolveInterrupted);
    // The request is not raised again here, so this also requires that the first throw left it
    // pending.
    EXPECT_THROW(polledGemm("T", p, p, p, 1.0, m.data(), p, m.data(), p, 0.0, m.data(), p),
                 SolveInterrupted);
    // Withdrawn by hand so that later tests in the same process do not stop on it.
    requestInterrupt(false);
}

TEST(PolledProducts, ZeroFillGivesZerosAndStopsOnAPendingInterrupt)
{
    // More than one piece (4M entries each), over old contents.
    const std::size_t entries = (std::size_t{1} << 22) * 2 + 17;
    std::vector<double> v(100, 3.0);
    polledZeros(v, entries);
    ASSERT_EQ(v.size(), entries);
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; }));
    // Shrinking from 8388625 entries to 5 must leave exactly 5, not just clear the first ones.
    polledZeros(v, 5);
    EXPECT_EQ(v, std::vector<double>(5, 0.0));

    requestInterrupt(true);
    EXPECT_THROW(polledZeros(v, entries), SolveInterrupted);
    requestInterrupt(false);
}
