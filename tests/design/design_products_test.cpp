// The products with a design, for a sparse A against its dense copy (and,
// with a centring and scaling, against the dense standardised matrix formed
// explicitly): A'y, A*x, the skipping product, the sum of squares, A'A,
// A*Y, the row blocks and the gathered columns; the identity recognised;
// the column kernels of coordinate descent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dense_products.h"
#include "design_columns.h"
#include "design_products.h"
#include "host_hooks.h"
#include "identity_gram.h"
#include "test_console.h"

namespace {

// An n-by-p matrix with about a third of its entries zero, an empty column
// and one explicitly stored zero, as CSC and as its dense copy.
struct Fixture {
    // The sizes differ so that rows and columns cannot be swapped unnoticed, and they set the
    // length of every array the constructor fills. With n = 9 and p = 7, entry (i, j) of the dense
    // copy sits at i + 9*j.
    std::uint64_t n = 9;
    std::uint64_t p = 7;
    std::vector<double> dense;
    // Starts with the 0 that CSC needs ahead of the first column. The constructor then appends one
    // running total per column, giving p + 1 entries, and column j owns the positions from
    // colptr[j] up to but not including colptr[j + 1].
    std::vector<std::uint64_t> colptr{0};
    std::vector<std::uint64_t> rowind;
    std::vector<double> values;
    std::vector<double> center;
    std::vector<double> scale;

    Fixture()
    {
        dense.assign(n * p, 0.0);
        // Columns go on the outside and rows on the inside because rowind and values are only
        // appended to: this order keeps each column contiguous and its row indices rising. Column
        // j leaves out the rows with i % 3 == j % 3, so column 1 has no entry in rows 1, 4 and 7.
        for (std::uint64_t j = 0; j < p; ++j) {
            for (std::uint64_t i = 0; i < n; ++i) {
                const double a = std::sin(1.3 * static_cast<double>(i * p + j) + 0.2);
                const bool stored = j != 4 && (i + 2 * j) % 3 != 0;
                if (stored || (i == 2 && j == 1)) {  // (2, 1): a stored zero
                    const double value = stored ? a : 0.0;
                    dense[i + j * n] = value;
                    rowind.push_back(i);
                    values.push_back(value);
                }
            }
            // Runs for the empty column too, which repeats the previous total. Each other column
            // stores 6 entries, so the pointers are 0, 6, 12, 18, 24, 24, 30, 36.
            colptr.push_back(rowind.size());
            // Centres run from -0.2 to 0.4 and scales from 0.5 to 2, so no scale is zero. Column 2
            // gets centre 0 and scale 1 and is left as it was, while the empty column 4 gets
            // centre 0.2 and scale 1.5 and becomes the constant -0.2/1.5 once formed.
            center.push_back(0.1 * static_cast<double>(j) - 0.2);
            scale.push_back(0.5 + 0.25 * static_cast<double>(j));
        }
    }
    Design sparse(bool shifted) const
    {
        Design design = sparseDesign(n, p, colptr.data(), rowind.data(), values.data());
        // The design takes pointers into this fixture's own vectors, so the fixture has to outlive
        // every design made from it.
        if (shifted) {
            design.center = center.data();
            design.scale = scale.data();
        }
        return design;
    }
    // The design as a dense matrix: A itself, or (A - center)/scale formed.
    std::vector<double> formed(bool shifted) const
    {
        std::vector<double> out = dense;
        // With shifted false the condition fails at once and the plain copy is returned. Otherwise
        // the zeros are centred as well, which is why the formed matrix is dense even where A
        // stores nothing.
        for (std::uint64_t j = 0; shifted && j < p; ++j) {
            for (std::uint64_t i = 0; i < n; ++i) {
                out[i + j * n] = (dense[i + j * n] - center[j]) / scale[j];
            }
        }
        return out;
    }
};

// The bound is absolute for values near zero and relative for large ones: with tol 1e-14, a wanted
// 3 may be off by 4e-14.
void expectClose(const std::vector<double>& got, const std::vector<double>& want, double tol,
                 const char* what)
{
    // A fatal failure leaves only this helper, before the loop can index past the shorter vector;
    // the calling test carries on with its next check.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k], want[k], tol * (1.0 + std::fabs(want[k]))) << what << " at " << k;
    }
}

}  // namespace

TEST(DesignProducts, SparseProductsAreTheDenseOnesWithAndWithoutCentring)
{
    const Fixture f;
    std::vector<double> y(f.n), x(f.p), sparseX(f.p, 0.0);
    for (std::uint64_t i = 0; i < f.n; ++i) {
        y[i] = std::cos(0.7 * static_cast<double>(i));
    }
    for (std::uint64_t j = 0; j < f.p; ++j) {
        x[j] = 1.0 - 0.3 * static_cast<double>(j);
        // Keeps x at the even columns 0, 2, 4 and 6 and puts exact zeros elsewhere, so the
        // skipping product has both kinds of coefficient to handle, the empty column 4 among the
        // nonzero ones.
        sparseX[j] = j % 2 == 0 ? x[j] : 0.0;
    }
    // The second round compares unlike computations: the dense side holds entries already centred,
    // scaled and rounded, while the sparse side holds the raw values with the centre and scale
    // beside them. Hence bit equality is asked for only in the plain round.
    for (const bool shifted : {false, true}) {
        SCOPED_TRACE(shifted ? "centred and scaled" : "plain");
        const std::vector<double> formed = f.formed(shifted);
        const Design dense = denseDesign(formed.data(), f.n, f.p);
        const Design sparse = f.sparse(shifted);

        std::vector<double> want(f.p), got(f.p);
        designTransposedTimes(dense, y.data(), want.data());
        designTransposedTimes(sparse, y.data(), got.data());
        expectClose(got, want, 1e-14, "A'y");

        std::vector<double> wantN(f.n), gotN(f.n);
        designTimes(dense, x.data(), wantN.data());
        designTimes(sparse, x.data(), gotN.data());
        expectClose(gotN, wantN, 1e-14, "A*x");
        designTimesSparse(dense, sparseX.data(), wantN.data());
        designTimesSparse(sparse, sparseX.data(), gotN.data());
        if (!shifted) {
            // The same sums in the same order: the same bits.
            EXPECT_EQ(gotN, wantN);
        }
        expectClose(gotN, wantN, 1e-14, "A*x, zeros skipped");

        EXPECT_NEAR(designSquaredSum(sparse), designSquaredSum(dense),
                    1e-13 * designSquaredSum(dense));
        // Without a shift both sides square the same values and the zeros add nothing, so even the
        // rounding has to agree.
        if (!shifted) {
            EXPECT_EQ(designSquaredSum(sparse), designSquaredSum(dense));
        }

        // Both buffers start at 1 because the product is added to what is there. An entry that
        // only one of the two calls overwrote, or only one left alone, would then differ.
        std::vector<double> gramWant(f.p * f.p, 1.0), gramGot(f.p * f.p, 1.0);
        addGramMatrix(dense, gramWant.data());
        addGramMatrix(sparse, gramGot.data());
        expectClose(gramGot, gramWant, 1e-13, "A'A + M");

        // C += A*Y for a p-by-3 Y.
        std::vector<double> Y(f.p * 3);
        for (std::size_t k = 0; k < Y.size(); ++k) {
            Y[k] = std::sin(0.9 * static_cast<double>(k));
        }
        // The expected C starts at 0.5 and has each product column added by hand, so a
        // designTimesDense that overwrote C instead of adding to it would be off by 0.5.
        std::vector<double> cWant(f.n * 3, 0.5), cGot(f.n * 3, 0.5);
        for (int c = 0; c < 3; ++c) {
            std::vector<double> column(f.n);
            designTimes(dense, Y.data() + c * f.p, column.data());
            for (std::uint64_t i = 0; i < f.n; ++i) {
                cWant[i + c * f.n] += column[i];
            }
        }
        designTimesDense(sparse, 3, Y.data(), f.p, cGot.data(), f.n);
        expectClose(cGot, cWant, 1e-14, "A*Y + C");

        // Rows 0-3, 4-7 and 8 in blocks, the cursor carried along.
        std::vector<std::uint64_t> cursor(f.p, 0);
        // The cursor holds one position per column and passes from one call to the next, so the
        // blocks are asked for in rising order from row 0 without gaps. A new sweep, as in the
        // next round of the outer loop, starts from a cursor of zeros.
        for (std::uint64_t first : {0, 4, 8}) {
            // The last block is short: from row 8 only min(4, 9 - 8) = 1 row is left. The template
            // argument is spelled out because the literal 4 is an int and the two types would not
            // deduce to one.
            const std::uint64_t count = std::min<std::uint64_t>(4, f.n - first);
            // No true entry can be -7, since the largest possible magnitude here is (1 + 0.2)/0.5
            // = 2.4, so a slot the call failed to write shows up.
            std::vector<double> block(f.p * count, -7.0);
            designRowBlock(sparse, first, count, block.data(), cursor);
            for (std::uint64_t i = 0; i < f.p; ++i) {
                for (std::uint64_t c = 0; c < count; ++c) {
                    // The block is laid out the other way round from the formed matrix: the count
                    // rows of one feature lie together. For first = 4, i = 2 and c = 1, block[9]
                    // is compared with formed[23], which is row 5 of column 2.
                    EXPECT_NEAR(block[i * count + c], formed[(first + c) + i * f.n], 1e-15);
                }
            }
        }

        // Columns 1, 4 and 6 gathered: a design of their own.
        const std::vector<std::uint64_t> features{1, 4, 6};
        DesignColumns storeDense, storeSparse;
        const Design denseW = gatherColumns(dense, features, storeDense);
        const Design sparseW = gatherColumns(sparse, features, storeSparse);
        EXPECT_TRUE(sparseW.sparse);
        // Column 4 is empty, so the count is 6 + 0 + 6 = 12. It is the same in the shifted round:
        // centring must not turn the gathered zeros into stored entries.
        EXPECT_EQ(sparseW.nonZeros(),
                  (f.colptr[2] - f.colptr[1]) + (f.colptr[5] - f.colptr[4]) +
                      (f.colptr[7] - f.colptr[6]));
        std::vector<double> wantW(3), gotW(3);
        designTransposedTimes(denseW, y.data(), wantW.data());
        designTransposedTimes(sparseW, y.data(), gotW.data());
        expectClose(gotW, wantW, 1e-14, "the gathered columns' A'y");
    }
}

TEST(DesignProducts, TheSparseIdentityAndItsLookAlikesAreToldApart)
{
    const std::uint64_t p = 5;
    std::vector<std::uint64_t> colptr{0, 1, 2, 3, 4, 5};
    std::vector<std::uint64_t> rowind{0, 1, 2, 3, 4};
    std::vector<double> ones(p, 1.0);
    Design identity = sparseDesign(p, p, colptr.data(), rowind.data(), ones.data());
    // The flag is set by sparseDesign from the arrays themselves; the caller does not declare it.
    EXPECT_TRUE(identity.identity);
    IdentityColumns columns;
    // Fatal on failure, because the next line reads what the call wrote into columns. For the
    // identity, the entry of column j is in row j.
    ASSERT_TRUE(hasIdentityGram(identity, &columns));
    EXPECT_EQ(columns.row, rowind);

    struct Case {
        const char* what;
        std::vector<std::uint64_t> rows;
        std::vector<double> values;
        bool identityGram;  // A'A = I (a signed permutation)
    };
    // All cases reuse colptr, so each column has exactly one stored entry and A'A is decided by
    // rows and values alone. The signed permutation has distinct rows and squares of 1. The others
    // fail at one place each: the 2 gives a diagonal entry of 4, columns 1 and 2 on the same row
    // give an off-diagonal 1, and the stored zero gives a diagonal 0.
    const Case cases[] = {
        {"a permutation with signs", {3, 0, 4, 1, 2}, {1, -1, 1, 1, -1}, true},
        {"a 2 on the diagonal", {0, 1, 2, 3, 4}, {1, 1, 2, 1, 1}, false},
        {"two columns on one row", {0, 1, 1, 3, 4}, {1, 1, 1, 1, 1}, false},
        {"a stored zero for an entry", {0, 1, 2, 3, 4}, {1, 1, 0, 1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Design design = sparseDesign(p, p, colptr.data(), c.rows.data(), c.values.data());
        EXPECT_FALSE(design.identity);
        std::vector<double> dense(p * p, 0.0);
        for (std::uint64_t j = 0; j < p; ++j) {
            dense[c.rows[j] + j * p] = c.values[j];
        }
        // The sparse and the dense overload have to reach the same verdict on the same matrix.
        EXPECT_EQ(hasIdentityGram(design), c.identityGram);
        EXPECT_EQ(hasIdentityGram(dense.data(), p, p), c.identityGram);
    }
    // Centred or scaled, the identity is a general design.
    std::vector<double> scale(p, 2.0);
    // Only the pointer changes here; the identity flag set earlier is not touched. The Gram test
    // therefore has to look at the transforms as well as the flag: with each column divided by 2,
    // A'A is I/4.
    identity.scale = scale.data();
    EXPECT_FALSE(hasIdentityGram(identity));
}

// Ctrl-C reaches the sparse set-up products: A'A and A*Y poll between
// columns.
TEST(DesignProducts, TheSparseSetUpProductsStopOnAnInterrupt)
{
    const Fixture f;
    const Design sparse = f.sparse(false);
    std::vector<double> gram(f.p * f.p, 0.0);
    std::vector<double> Y(f.p, 1.0), C(f.n, 0.0);
    // The request is made once and must still be pending for the second product, as both calls
    // below are expected to throw.
    requestInterrupt(true);
    EXPECT_THROW(addGramMatrix(sparse, gram.data()), SolveInterrupted);
    EXPECT_THROW(designTimesDense(sparse, 1, Y.data(), f.p, C.data(), f.n), SolveInterrupted);
    // Withdrawn before the test ends, since a request left pending would stop later tests in the
    // same process. The expectations above are not fatal, so this line is reached even when one of
    // them fails. The call that follows only has to run through; the contents of gram after the
    // interruption are not examined.
    requestInterrupt(false);
    EXPECT_NO_THROW(addGramMatrix(sparse, gram.data()));
    clearConsole();
}

// The design diag(r)*(A - 1*center')*diag(1./scale) that the products fold
// in, for a dense and a sparse A, against the same matrix formed explicitly
// and handed over as a plain dense A: every product, the row blocks, the
// gathered columns and the identity test.
TEST(DesignProducts, TransformedDesignsAreTheFormedMatrix)
{
    const Fixture f;
    std::vector<double> rowWeight(f.n);
    for (std::uint64_t i = 0; i < f.n; ++i) {
        // Gives 0.3, 1.3, 0.9, 0.5, 1.5, 1.1, 0.7, 0.3, 1.3: all positive and different between
        // neighbouring rows, so a weight applied to the wrong row changes the result.
        rowWeight[i] = 0.3 + 0.2 * static_cast<double>((i * 5) % 7);
    }
    std::vector<double> y(f.n), x(f.p), sparseX(f.p, 0.0);
    for (std::uint64_t i = 0; i < f.n; ++i) {
        y[i] = std::cos(0.7 * static_cast<double>(i)) + 0.4;
    }
    for (std::uint64_t j = 0; j < f.p; ++j) {
        x[j] = 1.0 - 0.3 * static_cast<double>(j);
        sparseX[j] = j % 3 != 1 ? x[j] : 0.0;
    }
    struct Case {
        const char* what;
        bool sparse;
        bool center;
        bool scale;
        bool weight;
    };
    // Every case has at least one transform, as the check of transformed() below requires. A
    // sparse design with centre and scale but no weight is not listed because the first test runs
    // it.
    const Case cases[] = {
        {"dense, row weight", false, false, false, true},
        {"dense, row weight and centre", false, true, false, true},
        {"dense, all three", false, true, true, true},
        {"dense, centre and scale", false, true, true, false},
        {"sparse, row weight", true, false, false, true},
        {"sparse, row weight and scale", true, false, true, true},
        {"sparse, row weight and centre", true, true, false, true},
        {"sparse, all three", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Design design = c.sparse ? f.sparse(false) : denseDesign(f.dense.data(), f.n, f.p);
        // A null pointer means that the transform is absent. The design is taken unshifted and the
        // three pointers are set one by one, so that each can be switched on alone.
        design.center = c.center ? f.center.data() : nullptr;
        design.scale = c.scale ? f.scale.data() : nullptr;
        design.rowWeight = c.weight ? rowWeight.data() : nullptr;
        EXPECT_TRUE(design.transformed());
        std::vector<double> formed(f.n * f.p);
        for (std::uint64_t j = 0; j < f.p; ++j) {
            for (std::uint64_t i = 0; i < f.n; ++i) {
                const double centred = f.dense[i + j * f.n] - (c.center ? f.center[j] : 0.0);
                // The order matters: centre first, then scale, and the row weight last, so that it
                // multiplies the centre too. With all three, the zero at row 0, column 0 becomes
                // 0.3 * (0 + 0.2)/0.5 = 0.12.
                formed[i + j * f.n] =
                    (c.weight ? rowWeight[i] : 1.0) * (centred / (c.scale ? f.scale[j] : 1.0));
            }
        }
        const Design plain = denseDesign(formed.data(), f.n, f.p);

        std::vector<double> want(f.p), got(f.p);
        designTransposedTimes(plain, y.data(), want.data());
        designTransposedTimes(design, y.data(), got.data());
        expectClose(got, want, 1e-14, "A'y");

        std::vector<double> wantN(f.n), gotN(f.n);
        designTimes(plain, x.data(), wantN.data());
        designTimes(design, x.data(), gotN.data());
        expectClose(gotN, wantN, 1e-14, "A*x");
        designTimesSparse(plain, sparseX.data(), wantN.data());
        designTimesSparse(design, sparseX.data(), gotN.data());
        expectClose(gotN, wantN, 1e-14, "A*x, zeros skipped");
        // Signed groups of columns summed in one pass: each column the bits
        // of the product with that group's signed indicator.
        const std::uint64_t groups = 3;
        // An index equal to groups means the feature belongs to no group. Here group 0 is -col 0 +
        // col 4, group 1 is -col 1 - col 5, group 2 is col 2 - col 6, and column 3 is left out.
        std::vector<std::uint64_t> group(f.p);
        std::vector<double> sign(f.p);
        for (std::uint64_t j = 0; j < f.p; ++j) {
            group[j] = j % 4 == 3 ? groups : j % 4;  // every fourth feature in none
            sign[j] = j % 5 < 2 ? -1.0 : 1.0;
        }
        // The cast gives both list elements the type const Design*; without it the braced list
        // mixes two pointer types and does not compile. Running the plain design as well covers
        // the call without transforms.
        for (const Design* which : {static_cast<const Design*>(&design), &plain}) {
            std::vector<double> columns(f.n * groups);
            designTimesGroups(*which, group.data(), sign.data(), groups, columns.data());
            for (std::uint64_t g = 0; g < groups; ++g) {
                std::vector<double> indicator(f.p, 0.0);
                for (std::uint64_t j = 0; j < f.p; ++j) {
                    indicator[j] = group[j] == g ? sign[j] : 0.0;
                }
                // The reference is the skipping product of the same design, not of the formed one,
                // which is what makes exact equality a fair demand: both must add the columns in
                // the same order. wantN is only scratch space here.
                designTimesSparse(*which, indicator.data(), wantN.data());
                for (std::uint64_t i = 0; i < f.n; ++i) {
                    EXPECT_EQ(columns[i + g * f.n], wantN[i]) << "group " << g << ", row " << i;
                }
            }
        }


        EXPECT_NEAR(designSquaredSum(design), designSquaredSum(plain),
                    1e-13 * designSquaredSum(plain));

        std::vector<double> gramWant(f.p * f.p, 1.0), gramGot(f.p * f.p, 1.0);
        addGramMatrix(plain, gramWant.data());
        addGramMatrix(design, gramGot.data());
        expectClose(gramGot, gramWant, 1e-13, "A'A + M");

        // C += A*Y for a p-by-3 Y with a leading dimension above p.
        const std::uint64_t ldy = f.p + 2;
        // Each column takes 9 slots for 7 coefficients. The two padding slots are filled with
        // nonzero values too, so stepping by p instead of ldy would read wrong numbers and fail.
        std::vector<double> Y(ldy * 3);
        for (std::size_t k = 0; k < Y.size(); ++k) {
            Y[k] = std::sin(0.9 * static_cast<double>(k));
        }
        std::vector<double> cWant(f.n * 3, 0.5), cGot(f.n * 3, 0.5);
        for (int k = 0; k < 3; ++k) {
            std::vector<double> column(f.n);
            designTimes(plain, Y.data() + k * ldy, column.data());
            for (std::uint64_t i = 0; i < f.n; ++i) {
                cWant[i + k * f.n] += column[i];
            }
        }
        designTimesDense(design, 3, Y.data(), ldy, cGot.data(), f.n);
        expectClose(cGot, cWant, 1e-14, "A*Y + C");

        std::vector<std::uint64_t> cursor(f.p, 0);
        for (std::uint64_t first : {0, 4, 8}) {
            const std::uint64_t count = std::min<std::uint64_t>(4, f.n - first);
            std::vector<double> block(f.p * count, -7.0);
            designRowBlock(design, first, count, block.data(), cursor);
            for (std::uint64_t i = 0; i < f.p; ++i) {
                for (std::uint64_t k = 0; k < count; ++k) {
                    EXPECT_NEAR(block[i * count + k], formed[(first + k) + i * f.n], 1e-15);
                }
            }
        }

        // Columns 0, 4 and 5 gathered: the same columns as the formed ones.
        const std::vector<std::uint64_t> features{0, 4, 5};
        DesignColumns storePlain, storeGot;
        const Design plainW = gatherColumns(plain, features, storePlain);
        const Design gotW = gatherColumns(design, features, storeGot);
        // The gathered design keeps the storage kind of its source, even with a centre that would
        // make the formed columns dense.
        EXPECT_EQ(gotW.sparse, c.sparse);
        std::vector<double> wantWy(3), gotWy(3), xW{0.5, -1.25, 2.0};
        designTransposedTimes(plainW, y.data(), wantWy.data());
        designTransposedTimes(gotW, y.data(), gotWy.data());
        expectClose(gotWy, wantWy, 1e-14, "the gathered columns' A'y");
        // Gathering picks columns but keeps all n rows, so the vectors of length n can be used
        // again for the result.
        designTimes(plainW, xW.data(), wantN.data());
        designTimes(gotW, xW.data(), gotN.data());
        expectClose(gotN, wantN, 1e-14, "the gathered columns' A*x");

        // Column 4 alone rules the identity out. Without a centre it is zero; with one, its
        // squared norm is about 0.34 (weight and centre), 0.15 (all three) or 0.16 (centre and
        // scale), never 1.
        EXPECT_FALSE(hasIdentityGram(design));
    }
}

// A's stored values against a few vectors in one call, and the rows' sums of
// squares over the scales: the transforms left out, the same for a dense A
// and its sparse copy.
TEST(DesignProducts, StoredValueProductsLeaveTheTransformsOut)
{
    const Fixture f;
    std::vector<double> Y(f.n * 3);
    for (std::size_t k = 0; k < Y.size(); ++k) {
        Y[k] = std::cos(0.37 * static_cast<double>(k)) - 0.2;
    }
    std::vector<double> rowWeight(f.n, 0.5);
    for (const bool sparse : {false, true}) {
        SCOPED_TRACE(sparse ? "sparse" : "dense");
        Design design = sparse ? f.sparse(true) : denseDesign(f.dense.data(), f.n, f.p);
        // All three transforms are attached in both rounds so that there is something to leave
        // out. A weight of 0.5 wrongly applied would halve the products and quarter the row sums.
        design.center = f.center.data();
        design.scale = f.scale.data();
        design.rowWeight = rowWeight.data();
        std::vector<double> got(f.p * 3), want(f.p * 3, 0.0);
        storedTransposedTimes(design, 3, Y.data(), got.data());
        std::vector<double> rows(f.n), wantRows(f.n, 0.0);
        storedRowSquares(design, rows.data());
        for (std::uint64_t j = 0; j < f.p; ++j) {
            for (std::uint64_t i = 0; i < f.n; ++i) {
                const double a = f.dense[i + j * f.n];
                for (std::uint64_t c = 0; c < 3; ++c) {
                    // Y is n-by-3 and the result p-by-3, both stored by columns. The raw entry is
                    // used: no centre, scale or weight takes part.
                    want[j + c * f.p] += a * Y[i + c * f.n];
                }
                // The scale is the one transform that counts here: an entry in column 0 (scale
                // 0.5) contributes 4a², one in column 6 (scale 2) a²/4.
                wantRows[i] += (a / f.scale[j]) * (a / f.scale[j]);
            }
        }
        expectClose(got, want, 1e-14, "A'Y of the stored values");
        expectClose(rows, wantRows, 1e-14, "the rows' sums of squares");
    }
}

TEST(DesignColumns, KernelsAreThoseOfTheFormedMatrix)
{
    // A run of updates v += alpha_k * column j_k (the shift of a centred
    // sparse design accumulating), then every column's dot product with v,
    // against the formed matrix's plain loops; the squared norms too.
    const Fixture fixture;
    const std::uint64_t n = fixture.n;
    const std::uint64_t p = fixture.p;
    struct Case {
        const char* label;
        bool sparse;
        bool centred;
        bool scaled;
        bool weighted;  // a row weight
    };
    const Case cases[] = {{"dense", false, false, false, false},
                          {"sparse", true, false, false, false},
                          {"sparse, centred", true, true, false, false},
                          {"sparse, scaled", true, false, true, false},
                          {"sparse, centred and scaled", true, true, true, false},
                          {"dense, weighted", false, false, false, true},
                          {"dense, centred, scaled and weighted", false, true, true, true},
                          {"sparse, weighted", true, false, false, true},
                          {"sparse, centred and weighted", true, true, false, true},
                          {"sparse, centred, scaled and weighted", true, true, true, true}};
    std::vector<double> rowWeight(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        rowWeight[i] = 0.4 + 0.3 * static_cast<double>((i * 3) % 5);
    }
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        Design design = test.sparse ? fixture.sparse(false) : denseDesign(fixture.dense.data(), n, p);
        std::vector<double> formed = fixture.dense;
        for (std::uint64_t j = 0; j < p; ++j) {
            const double c = test.centred ? fixture.center[j] : 0.0;
            const double s = test.scaled ? fixture.scale[j] : 1.0;
            for (std::uint64_t i = 0; i < n; ++i) {
                const double r = test.weighted ? rowWeight[i] : 1.0;
                formed[i + j * n] = r * ((fixture.dense[i + j * n] - c) / s);
            }
        }
        if (test.centred) {
            design.center = fixture.center.data();
        }
        if (test.scaled) {
            design.scale = fixture.scale.data();
        }
        if (test.weighted) {
            design.rowWeight = rowWeight.data();
        }
        ColumnMoments moments;
        // Computed once the transforms are in place, because the norms, and the updates and dots
        // that take the moments, refer to the transformed columns.
        columnMoments(design, moments);
        ShiftedVector v;
        zeroShiftedVector(design, v);
        std::vector<double> want(n, 0.0);
        // Column 3 comes twice, with a net factor of -0.75 + 0.5 = -0.25, to show that updates
        // accumulate. Column 4 stores nothing, so with a centre its whole update is a multiple of
        // the row weights. Column 5 is never added but still gets a dot product below.
        const std::uint64_t columns[] = {0, 3, 1, 4, 6, 3, 2};
        const double alphas[] = {1.5, -0.75, 2.0, 3.0, -1.25, 0.5, 0.3};
        for (int k = 0; k < 7; ++k) {
            columnAxpy(design, moments, columns[k], alphas[k], v);
            for (std::uint64_t i = 0; i < n; ++i) {
                want[i] += alphas[k] * formed[i + columns[k] * n];
            }
        }
        std::vector<double> values(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            // The vector is stored + shift * weight, and stored alone is not v. An update adds
            // alpha*r*(a - c)/s, and its centre part, -alpha*c/s times r, is one number for all
            // rows. For the first update with centre and scale that number is 1.5 * 0.2/0.5 = 0.6.
            values[i] = v.stored[i] + v.shift * (test.weighted ? rowWeight[i] : 1.0);
        }
        expectClose(values, want, 1e-14, "v");
        std::vector<double> dots(p);
        std::vector<double> wantDots(p, 0.0);
        std::vector<double> norms(p, 0.0);
        for (std::uint64_t j = 0; j < p; ++j) {
            dots[j] = columnDot(design, moments, j, v);
            for (std::uint64_t i = 0; i < n; ++i) {
                // Uses the explicitly summed vector rather than the one read back from v, so the
                // dots are checked independently. They carry the rounding of the updates as well
                // as their own, hence the looser 1e-13.
                wantDots[j] += formed[i + j * n] * want[i];
                norms[j] += formed[i + j * n] * formed[i + j * n];
            }
        }
        expectClose(dots, wantDots, 1e-13, "column dots");
        expectClose(moments.squaredNorm, norms, 1e-14, "squared norms");
    }
}
