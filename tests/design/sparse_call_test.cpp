// A sparse A through the call layer: the x of its dense copy for all seven
// plug-ins on both routes, under the classic and the relative stop (working
// sets) along a λ path, with 32- and 64-bit host indices; a broken
// structure or a stored NaN refused with its position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "call_test_values.h"
#include "checked_call.h"
#include "test_problems.h"

namespace {

// A is column-major: entry (i, j) sits at i + j * n. pairs is flat, two numbers per edge counted
// from 0, and weights holds one weight per edge, so the calls below take the number of pairs from
// weights.size(). The calls receive pairs as a raw pointer, so a Problem must outlive any call
// made from it.
struct Problem {
    std::uint64_t n, p;
    std::vector<double> A, y, weights;
    std::vector<std::int64_t> pairs;
};

// A random problem with about half the entries of A set to zero.
Problem sparseProblem(std::uint64_t n, std::uint64_t p, unsigned seed)
{
    const RandomProblem random = makeRandomProblem(n, p, 2 * p, seed);
    Problem out{n, p, random.A, random.y, random.weights, {}};
    // The zeros follow a fixed pattern, so a seed gives the same structure on each run. With seed
    // 5, k = 0 gives 5, odd, and the entry stays; k = 1 gives 12, even, and it becomes 0. For an
    // odd seed and an even n the kept entries are therefore those of rows 0, 2, 4 and so on in
    // every column.
    for (std::uint64_t k = 0; k < out.A.size(); ++k) {
        if ((k * 7 + seed) % 2 == 0) {
            out.A[k] = 0.0;
        }
    }
    // Edges {i, j} are flattened to i, j, i, j in the order of random.edges, so that weights[e]
    // keeps belonging to the pair at 2e and 2e + 1.
    for (const Edge& e : random.edges) {
        out.pairs.push_back(static_cast<std::int64_t>(e.i));
        out.pairs.push_back(static_cast<std::int64_t>(e.j));
    }
    return out;
}

// The solutions of one λ path laid end to end: pair k has its p coefficients at x[k * p] and its
// report at reports[k].
struct CallRun {
    std::vector<double> x;
    std::vector<SolveReport> reports;
};

// Solves one problem with one plug-in in two stages: checkCall turns the arguments into call, or
// throws CallError if it refuses them, and runCheckedCall then solves the whole path into the
// buffers of the result. A refusal is not caught here, so it fails the calling test as an
// exception.
CallRun runCall(const char* name, const Problem& problem, const ValueView& A, const char* route,
            bool relative)
{
    // Three values of lambda1 with a single lambda2 make three pairs, solved from the largest
    // lambda1 down. The vectors are static, so their storage is there for as long as any view of
    // them.
    static const std::vector<double> lambda1{0.8, 0.4, 0.2};
    static const std::vector<double> lambda2{0.3};
    static const std::vector<double> tau{0.5};
    static const std::vector<double> relTol{1e-12};
    static const std::vector<double> aTol{1e-10};
    static const std::vector<double> iterations{50000};
    CallArguments arguments;
    arguments.A = A;
    arguments.y = realMatrix(problem.y, problem.n, 1);
    arguments.E.zeroBasedPairs = true;
    arguments.E.pairs = problem.pairs.data();
    arguments.E.nPairs = problem.weights.size();
    arguments.lambda1 = realMatrix(lambda1, 1, lambda1.size());
    arguments.lambda2 = realMatrix(lambda2, 1, 1);
    arguments.options.kind = OptionsView::Kind::structure;
    arguments.options.fields = {{"wt", realMatrix(problem.weights, 1, problem.weights.size())},
                                {"tau", realMatrix(tau, 1, 1)},
                                {"aMaxIter", realMatrix(iterations, 1, 1)},
                                {"solver", text(route)}};
    // Exactly one stop is passed, either aRelTol = 1e-12 or aTol = 1e-10, so each run tests one
    // rule alone.
    arguments.options.fields.push_back(relative ? std::make_pair(std::string("aRelTol"),
                                                                 realMatrix(relTol, 1, 1))
                                                : std::make_pair(std::string("aTol"),
                                                                 realMatrix(aTol, 1, 1)));
    CheckedCall call;
    checkCall(*findPlugin(name), arguments, call);
    CallRun run;
    // runCheckedCall gets bare pointers without lengths, so both buffers must have their full size
    // first: p coefficients and one report for each lambda1, for example 8 * 3 = 24 coefficients
    // when p = 8.
    run.x.assign(problem.p * lambda1.size(), 0.0);
    run.reports.resize(lambda1.size());
    const CallOutcome outcome = runCheckedCall(call, run.x.data(), run.reports.data());
    EXPECT_TRUE(outcome.ok) << outcome.error.message;
    return run;
}

// Euclidean norm of a - b over that of b, with b as the reference; b must be at least as long as
// a. For a = {3, 4.5} and b = {3, 4} it is 0.5 / 5 = 0.1. The floor of 1e-300 makes two zero
// vectors give 0 instead of NaN, while a nonzero a against a zero b gives a huge value that fails
// any bound used here.
double relativeGap(const std::vector<double>& a, const std::vector<double>& b)
{
    double difference = 0.0, norm = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        difference += (a[k] - b[k]) * (a[k] - b[k]);
        norm += b[k] * b[k];
    }
    return std::sqrt(difference) / std::max(std::sqrt(norm), 1e-300);
}

// runCall dereferences what findPlugin returns for these names, so each must be spelled as the
// plug-in is registered.
const char* const kPlugins[] = {"edgediff",         "edgemax",          "edgediff_capcoef",
                                "edgediff_capedge", "edgediff_capboth", "edgemag",
                                "edgemag_capboth"};

}  // namespace

TEST(SparseCall, GivesTheXOfTheDenseCopyForEveryPlugInRouteAndStop)
{
    // One tall design (16 by 8) and one wide design (12 by 36), since the low-rank route behaves
    // differently on the two and gets its own bound below when p < n.
    for (const auto& shape : {std::pair<std::uint64_t, std::uint64_t>{16, 8}, {12, 36}}) {
        const Problem problem = sparseProblem(shape.first, shape.second, 5);
        const HostSparse host = HostSparse::fromDense(problem.A, problem.n, problem.p);
        for (const char* name : kPlugins) {
            for (const char* route : {"dense", "lowrank"}) {
                for (const bool relative : {false, true}) {
                    SCOPED_TRACE(std::string(name) + " " + route + " p = " +
                                 std::to_string(problem.p) + (relative ? " aRelTol" : " aTol"));
                    const CallRun dense =
                        runCall(name, problem, realMatrix(problem.A, problem.n, problem.p), route,
                                relative);
                    // Both sparse runs read the same host matrix and differ only in the width of
                    // the indices, so their x must agree to the last bit. Against the dense run
                    // only closeness is asked, because the sums of the products may round
                    // differently.
                    const CallRun sparse64 = runCall(name, problem, host.view(8), route, relative);
                    const CallRun sparse32 = runCall(name, problem, host.view(4), route, relative);
                    EXPECT_EQ(sparse64.x, sparse32.x);  // the same design either way
                    // One flag covers the whole path, because relativeGap below compares the
                    // coefficients of all pairs at once: a single pair that stops an iteration
                    // earlier or later loosens the bound for all of them. Route and passes get no
                    // such allowance and must match for each pair.
                    bool sameIterations = true;
                    for (std::size_t k = 0; k < dense.reports.size(); ++k) {
                        sameIterations = sameIterations && dense.reports[k].iterations ==
                                                               sparse64.reports[k].iterations;
                        EXPECT_EQ(dense.reports[k].route, sparse64.reports[k].route);
                        EXPECT_EQ(dense.reports[k].passes, sparse64.reports[k].passes);
                    }
                    // A rounding difference of A'y can move a stop test by
                    // an iteration: then x moves by about the tolerance. The
                    // low-rank route on a tall problem has an ill-conditioned
                    // core.
                    const bool tallLowRank = std::string(route) == "lowrank" && problem.p < problem.n;
                    // The iteration count is looked at first, so a run that stopped elsewhere gets
                    // 1e-10 on either route. With equal counts, the 16 by 8 problem on the
                    // low-rank route gets 1e-11 and the rest 1e-12; the 12 by 36 problem never
                    // counts as tall.
                    const double bound = !sameIterations ? 1e-10 : (tallLowRank ? 1e-11 : 1e-12);
                    EXPECT_LE(relativeGap(sparse64.x, dense.x), bound);
                }
            }
        }
    }
}

// Each case damages a valid matrix in one way and expects checkCall to throw, so nothing is ever
// solved here.
TEST(SparseCall, ABrokenStructureOrAStoredNaNIsRefusedWithItsPosition)
{
    const Problem problem = sparseProblem(6, 4, 3);
    const HostSparse good = HostSparse::fromDense(problem.A, problem.n, problem.p);
    // breakIt is a plain function pointer, so the lambdas cannot capture, and the cases have the 6
    // by 4 shape written into them: row 6 is the first one past the end when counting from 0, and
    // column 4 is the last. Changing the shape of the problem means changing the cases. message
    // needs to be only a part of the error text.
    struct Case {
        const char* what;
        void (*breakIt)(HostSparse&);
        const char* message;
    };
    // The arrays count from 0 and the messages from 1. Column 2 runs from colptr64[1] to
    // colptr64[2], so setting the latter to one less than the former makes that column end before
    // it starts, and the message names column 2.
    const Case cases[] = {
        {"a NaN stored", [](HostSparse& h) { h.values[3] = NAN; }, "must be finite; A("},
        {"rows not increasing",
         [](HostSparse& h) { std::swap(h.rowind64[0], h.rowind64[1]); },
         "the row indices of column 1 are outside A or not increasing"},
        {"a repeated row", [](HostSparse& h) { h.rowind64[1] = h.rowind64[0]; },
         "not increasing (unsorted or repeated)"},
        {"a row beyond A", [](HostSparse& h) { h.rowind64.back() = 6; },
         "the row indices of column 4 are outside A"},
        {"a negative row", [](HostSparse& h) { h.rowind64[0] = -1; }, "outside A"},
        {"offsets decreasing", [](HostSparse& h) { h.colptr64[2] = h.colptr64[1] - 1; },
         "the column offsets decrease at column 2"},
        {"offsets not ending at the entries",
         [](HostSparse& h) { h.colptr64.back() -= 1; },
         "do not run from 0 to its number of stored entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int bytes : {4, 8}) {
            // A fresh copy for each width keeps the damage of one case from carrying over into the
            // next.
            HostSparse host = good;
            c.breakIt(host);
            // The cases write to the values and the 64-bit arrays only, so the 32-bit arrays must
            // be brought into line before view(4) is taken; otherwise that pass would not see the
            // broken indices.
            host.sync32();
            CallArguments arguments;
            arguments.A = host.view(bytes);
            arguments.y = realMatrix(problem.y, problem.n, 1);
            const std::vector<double> lambda{0.1};
            arguments.lambda1 = realMatrix(lambda, 1, 1);
            arguments.lambda2 = realMatrix(lambda, 1, 1);
            arguments.E.zeroBasedPairs = true;
            CheckedCall call;
            // Acceptance is recorded as a failure without ending the loop, so the remaining cases
            // still run. Both the text and the reason code are checked, because a refusal for some
            // other cause would also land in the catch.
            try {
                checkCall(*findPlugin("edgediff"), arguments, call);
                ADD_FAILURE() << "accepted";
            } catch (const CallError& error) {
                EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
                EXPECT_STREQ(error.reason, callReason::invalidInput);
            }
        }
    }
    // The NaN's position is its row and column.
    HostSparse host = good;
    // Column 3 starts at colptr64[2], so adding 1 gives its second entry. Only a value changes and
    // the call uses the 64-bit view, so no sync32 is needed.
    host.values[good.colptr64[2] + 1] = NAN;  // the second entry of column 3
    CallArguments arguments;
    arguments.A = host.view(8);
    arguments.y = realMatrix(problem.y, problem.n, 1);
    const std::vector<double> lambda{0.1};
    arguments.lambda1 = realMatrix(lambda, 1, 1);
    arguments.lambda2 = realMatrix(lambda, 1, 1);
    arguments.E.zeroBasedPairs = true;
    CheckedCall call;
    try {
        checkCall(*findPlugin("edgediff"), arguments, call);
        ADD_FAILURE() << "accepted";
    } catch (const CallError& error) {
        // The whole message is compared this time. The stored row index counts from 0 and the
        // message from 1, so a stored row 2 is reported as A(3,3).
        const std::string expected =
            "A (input 1) must be finite; A(" +
            std::to_string(good.rowind64[good.colptr64[2] + 1] + 1) + ",3) is NaN";
        EXPECT_EQ(error.message, expected);
    }
}

// The model options with a sparse A: binomial and Poisson fits with
// observation weights, an offset and the intercept (their working design is
// the row-weighted, centred A folded into the products) give the x and the
// intercept of the dense copy, on both routes and for a penalty of each
// family; a sparse A standardised by center and scale gives the fit of the
// dense matrix standardised explicitly.
TEST(SparseCall, ModelOptionsGiveTheFitOfTheDenseCopy)
{
    const Problem base = sparseProblem(20, 30, 7);
    std::vector<double> binary(base.n), counts(base.n), weights(base.n), offset(base.n);
    // Responses for both families come from the same y: its sign gives the labels, and the floor
    // of |2y| gives counts, so y = -1.3 becomes 2. Every fifth weight, from row 3 on, is 0, which
    // takes that row out of the fit; the others cycle through 0.5 to 1.25, for example 1.25 at i =
    // 7.
    for (std::uint64_t i = 0; i < base.n; ++i) {
        binary[i] = base.y[i] > 0.0 ? 1.0 : 0.0;
        counts[i] = std::floor(std::fabs(2.0 * base.y[i]));
        weights[i] = i % 5 == 3 ? 0.0 : 0.5 + 0.25 * static_cast<double>(i % 4);
        offset[i] = 0.1 * std::sin(static_cast<double>(i));
    }
    // The column transforms of the standardised case, and A formed with them.
    std::vector<double> center(base.p), scale(base.p), standardised(base.A.size());
    // The centres run from -0.1 to 0.2 and the scales from 0.6 to 1.0, so the division never meets
    // a zero. A zero of A becomes -center / scale, which is why the formed matrix is no longer
    // sparse and can serve only as the dense reference.
    for (std::uint64_t j = 0; j < base.p; ++j) {
        center[j] = 0.05 * static_cast<double>(j % 7) - 0.1;
        scale[j] = 0.6 + 0.1 * static_cast<double>(j % 5);
        for (std::uint64_t i = 0; i < base.n; ++i) {
            standardised[i + j * base.n] = (base.A[i + j * base.n] - center[j]) / scale[j];
        }
    }
    // Built from the raw A, not from the standardised one: the sparse calls receive center and
    // scale as options instead.
    const HostSparse host = HostSparse::fromDense(base.A, base.n, base.p);
    static const std::vector<double> lambda1{2.0, 1.0};
    static const std::vector<double> lambda2{0.4};
    static const std::vector<double> relTol{1e-12};
    static const std::vector<double> iterations{200000};
    static const std::vector<double> one{1.0};
    static const std::vector<double> zero{0.0};
    struct Case {
        const char* family;
        bool weights;
        bool offset;
        bool standardise;
        bool intercept;
        bool lasso;  // lambda2 = 0: the working sets' problems go to coordinate descent
    };
    // The flags are positional. The fourth row, for example, is a Poisson fit with an offset and
    // an intercept but without weights, standardising or lasso.
    const Case cases[] = {
        {"binomial", true, false, false, true, false},
        {"binomial", true, true, true, true, false},
        {"binomial", true, false, false, false, false},
        {"poisson", false, true, false, true, false},
        {"poisson", true, true, true, true, false},
        {"poisson", true, true, false, false, false},
        {"binomial", true, true, true, true, true},
        {"binomial", true, false, false, false, true},
        {"poisson", true, true, false, true, true},
    };
    static const std::vector<double> noLambda2{0.0};
    // The dense and the sparse run of a case share every argument except A and, for a standardised
    // case, the way the transform gets in.
    const auto fit = [&](const char* name, const Case& c, const ValueView& A, bool sparse,
                         const char* route) {
        const std::vector<double>& y =
            std::string(c.family) == "binomial" ? binary : counts;
        CallArguments arguments;
        arguments.A = A;
        arguments.y = realMatrix(y, base.n, 1);
        arguments.E.zeroBasedPairs = true;
        arguments.E.pairs = base.pairs.data();
        arguments.E.nPairs = base.weights.size();
        arguments.lambda1 = realMatrix(lambda1, 1, lambda1.size());
        // A lasso case still passes the edges and their weights; only lambda2 = 0 removes their
        // term.
        arguments.lambda2 = realMatrix(c.lasso ? noLambda2 : lambda2, 1, 1);
        arguments.options.kind = OptionsView::Kind::structure;
        arguments.options.fields = {{"wt", realMatrix(base.weights, 1, base.weights.size())},
                                    {"family", text(c.family)},
                                    {"intercept", realMatrix(c.intercept ? one : zero, 1, 1)},
                                    {"aRelTol", realMatrix(relTol, 1, 1)},
                                    {"aMaxIter", realMatrix(iterations, 1, 1)},
                                    {"solver", text(route)}};
        if (c.weights) {
            arguments.options.fields.emplace_back("weights", realMatrix(weights, base.n, 1));
        }
        if (c.offset) {
            arguments.options.fields.emplace_back("offset", realMatrix(offset, base.n, 1));
        }
        // Only the sparse call gets the transform as options. The dense matrix passed for such a
        // case already has it applied, so giving center and scale there too would apply it twice.
        if (c.standardise && sparse) {
            arguments.options.fields.emplace_back("center", realMatrix(center, 1, base.p));
            arguments.options.fields.emplace_back("scale", realMatrix(scale, 1, base.p));
        }
        CheckedCall call;
        checkCall(*findPlugin(name), arguments, call);
        CallRun run;
        run.x.assign(base.p * lambda1.size(), 0.0);
        run.reports.resize(lambda1.size());
        const CallOutcome outcome = runCheckedCall(call, run.x.data(), run.reports.data());
        EXPECT_TRUE(outcome.ok) << outcome.error.message;
        return run;
    };
    for (const Case& c : cases) {
        for (const char* name : {"edgediff", "edgemax"}) {
            for (const char* route : {"dense", "lowrank", "auto"}) {
                SCOPED_TRACE(std::string(name) + " " + c.family + " " + route +
                             (c.weights ? " weights" : "") + (c.offset ? " offset" : "") +
                             (c.standardise ? " standardised" : "") +
                             (c.intercept ? " intercept" : "") + (c.lasso ? " lasso" : ""));
                const std::vector<double>& formed = c.standardise ? standardised : base.A;
                const CallRun dense =
                    fit(name, c, realMatrix(formed, base.n, base.p), false, route);
                const CallRun sparse = fit(name, c, host.view(8), true, route);
                for (std::size_t k = 0; k < lambda1.size(); ++k) {
                    EXPECT_EQ(dense.reports[k].status, SolveStatus::converged);
                    EXPECT_EQ(sparse.reports[k].status, SolveStatus::converged);
                    // The allowance is absolute, 1e-10, for intercepts up to 1 in size and
                    // relative above that: an intercept of 3 may differ by 3e-10.
                    EXPECT_NEAR(sparse.reports[k].intercept, dense.reports[k].intercept,
                                1e-10 * std::max(1.0, std::fabs(dense.reports[k].intercept)));
                }
                // Two all-zero solutions would have a gap of 0 and pass without testing anything,
                // so the dense fit must have at least one nonzero coefficient on the path.
                double norm = 0.0;
                for (const double value : dense.x) {
                    norm = std::max(norm, std::fabs(value));
                }
                EXPECT_GT(norm, 0.0);  // a fit with coefficients, not the null model
                EXPECT_LE(relativeGap(sparse.x, dense.x), 1e-10);
            }
        }
    }
}

// Method 'newton' asked for by name with a binomial model: its systems read
// the rows of A, so each step's working design is formed for it; the fit is
// the ADMM's (both certified to 1e-12).
TEST(SparseCall, ANewtonGlmFitIsTheAdmmFit)
{
    const Problem base = sparseProblem(40, 12, 9);
    std::vector<double> labels(base.n);
    for (std::uint64_t i = 0; i < base.n; ++i) {
        labels[i] = base.y[i] > 0.0 ? 1.0 : 0.0;
    }
    static const std::vector<double> lambda1{1.0, 0.5};
    static const std::vector<double> lambda2{0.2};
    static const std::vector<double> relTol{1e-12};
    static const std::vector<double> one{1.0};
    // The two runs differ in the method field alone. A is passed as a dense matrix, and neither
    // the route nor the iteration limit is set.
    const auto fit = [&](const char* name, const char* method) {
        CallArguments arguments;
        arguments.A = realMatrix(base.A, base.n, base.p);
        arguments.y = realMatrix(labels, base.n, 1);
        arguments.E.zeroBasedPairs = true;
        arguments.E.pairs = base.pairs.data();
        arguments.E.nPairs = base.weights.size();
        arguments.lambda1 = realMatrix(lambda1, 1, lambda1.size());
        arguments.lambda2 = realMatrix(lambda2, 1, 1);
        arguments.options.kind = OptionsView::Kind::structure;
        arguments.options.fields = {{"wt", realMatrix(base.weights, 1, base.weights.size())},
                                    {"family", text("binomial")},
                                    {"intercept", realMatrix(one, 1, 1)},
                                    {"aRelTol", realMatrix(relTol, 1, 1)},
                                    {"method", text(method)}};
        CheckedCall call;
        checkCall(*findPlugin(name), arguments, call);
        CallRun run;
        run.x.assign(base.p * lambda1.size(), 0.0);
        run.reports.resize(lambda1.size());
        const CallOutcome outcome = runCheckedCall(call, run.x.data(), run.reports.data());
        EXPECT_TRUE(outcome.ok) << outcome.error.message;
        return run;
    };
    for (const char* name : {"edgediff", "edgemax"}) {
        SCOPED_TRACE(name);
        const CallRun newton = fit(name, "newton");
        const CallRun admm = fit(name, "admm");
        for (std::size_t k = 0; k < lambda1.size(); ++k) {
            EXPECT_EQ(newton.reports[k].status, SolveStatus::converged);
            EXPECT_EQ(admm.reports[k].status, SolveStatus::converged);
            // The two methods approach the optimum by different steps and stop at different points
            // near it, so the comparison allows 1e-6, far more than the 1e-12 of the stop itself.
            EXPECT_NEAR(newton.reports[k].intercept, admm.reports[k].intercept, 1e-6);
        }
        // The spread of the coefficients over both lambda1 values must be positive. If all were
        // equal, for example all 0, agreement between the methods would say little.
        EXPECT_GT(*std::max_element(admm.x.begin(), admm.x.end()) -
                      *std::min_element(admm.x.begin(), admm.x.end()),
                  0.0);
        EXPECT_LE(relativeGap(newton.x, admm.x), 1e-6);
    }
}

// The outer loop on working sets (problems without an edge term) against the
// same loop on the whole design: along a warm λ path, binomial and Poisson,
// with weights, an offset, the intercept and penalty factors (zeros among
// them), a dense and a sparse A. Both are certified to 1e-10, so their
// objectives agree to about that, and the nested answer meets the whole
// problem's optimality condition at the features it left at 0,
// |A_j'(w*(mu - y))| <= lambda1*f_j.
TEST(SparseCall, GlmOuterLoopOnWorkingSetsGivesTheWholeDesignsFit)
{
    const Problem base = sparseProblem(40, 80, 11);
    const std::uint64_t n = base.n;
    const std::uint64_t p = base.p;
    std::vector<double> binary(n), counts(n), weights(n), offset(n), factor(p);
    // Same construction as in the test above with other numbers: the weight is 0 at rows 2, 8, 14
    // and so on, and the offset stays within 0.2 of 0.
    for (std::uint64_t i = 0; i < n; ++i) {
        binary[i] = base.y[i] > 0.0 ? 1.0 : 0.0;
        counts[i] = std::floor(std::fabs(1.5 * base.y[i]));
        weights[i] = i % 6 == 2 ? 0.0 : 0.5 + 0.25 * static_cast<double>(i % 4);
        offset[i] = 0.2 * std::cos(static_cast<double>(i));
    }
    // The test for 0 comes first and wins where both conditions hold: j = 4 also satisfies j % 3
    // == 1 but gets 0, not 0.3. Features with factor 0 carry no lambda1 penalty; j = 1 gets 0.3
    // and j = 2 gets 1.
    for (std::uint64_t j = 0; j < p; ++j) {
        factor[j] = j % 13 == 4 ? 0.0 : (j % 3 == 1 ? 0.3 : 1.0);
    }
    const HostSparse host = HostSparse::fromDense(base.A, n, p);
    static const std::vector<double> relTol{1e-10};
    static const std::vector<double> iterations{200000};
    static const std::vector<double> one{1.0};
    static const std::vector<double> zero{0.0};
    struct Case {
        const char* family;
        bool weights;
        bool offset;
        bool intercept;
        bool factors;
    };
    const Case cases[] = {
        {"binomial", false, false, true, false}, {"binomial", true, false, true, true},
        {"binomial", true, true, false, true},   {"poisson", false, true, true, false},
        {"poisson", true, true, true, true},     {"poisson", true, false, false, true},
    };
    for (const Case& c : cases) {
        const std::vector<double>& y = std::string(c.family) == "binomial" ? binary : counts;
        // λ from the largest |A_j'(y - mean y)|, down a warm path.
        double mean = 0.0;
        for (const double value : y) {
            mean += value / static_cast<double>(n);
        }
        double top = 0.0;
        for (std::uint64_t j = 0; j < p; ++j) {
            double product = 0.0;
            for (std::uint64_t i = 0; i < n; ++i) {
                product += base.A[i + j * n] * (y[i] - mean);
            }
            top = std::max(top, std::fabs(product));
        }
        // With an intercept and no weights, offset or factors, the null model has mu = mean y in
        // both families, so top is the smallest lambda1 that keeps x at 0, and 0.7 of it already
        // lets a feature in. In the other cases top only sets the scale. If top is 10, the path is
        // 7, 4.5, 3, 2.
        const std::vector<double> lambda1{0.7 * top, 0.45 * top, 0.3 * top, 0.2 * top};
        const std::vector<double> lambda2{0.0};
        const auto fit = [&](const ValueView& A, bool nested) {
            CallArguments arguments;
            arguments.A = A;
            arguments.y = realMatrix(y, n, 1);
            arguments.E.zeroBasedPairs = true;
            arguments.E.pairs = base.pairs.data();
            arguments.E.nPairs = base.weights.size();
            arguments.lambda1 = realMatrix(lambda1, 1, lambda1.size());
            arguments.lambda2 = realMatrix(lambda2, 1, 1);
            arguments.options.kind = OptionsView::Kind::structure;
            arguments.options.fields = {
                {"wt", realMatrix(base.weights, 1, base.weights.size())},
                {"family", text(c.family)},
                {"intercept", realMatrix(c.intercept ? one : zero, 1, 1)},
                {"aRelTol", realMatrix(relTol, 1, 1)},
                {"aMaxIter", realMatrix(iterations, 1, 1)}};
            if (c.weights) {
                arguments.options.fields.emplace_back("weights", realMatrix(weights, n, 1));
            }
            if (c.offset) {
                arguments.options.fields.emplace_back("offset", realMatrix(offset, n, 1));
            }
            if (c.factors) {
                arguments.options.fields.emplace_back("penaltyFactor", realMatrix(factor, 1, p));
            }
            CheckedCall call;
            checkCall(*findPlugin("edgediff"), arguments, call);
            // The switch is set on the checked call itself, not through an option field. It has to
            // come after checkCall, which fills call from the arguments, and before the run that
            // reads it.
            call.model.nested = nested;
            CallRun run;
            run.x.assign(p * lambda1.size(), 0.0);
            run.reports.resize(lambda1.size());
            const CallOutcome outcome = runCheckedCall(call, run.x.data(), run.reports.data());
            EXPECT_TRUE(outcome.ok) << outcome.error.message;
            return run;
        };
        // One dense run on the whole design is the reference for both the dense and the sparse
        // nested run.
        const CallRun whole = fit(realMatrix(base.A, n, p), false);
        bool restricted = false;  // some pair solved on fewer than p features
        for (const bool sparse : {false, true}) {
            SCOPED_TRACE(std::string(c.family) + (sparse ? " sparse" : " dense") +
                         (c.weights ? " weights" : "") + (c.offset ? " offset" : "") +
                         (c.intercept ? " intercept" : "") + (c.factors ? " factors" : ""));
            const CallRun nested =
                sparse ? fit(host.view(8), true) : fit(realMatrix(base.A, n, p), true);
            for (std::size_t k = 0; k < lambda1.size(); ++k) {
                SCOPED_TRACE("pair " + std::to_string(k));
                const SolveReport& report = nested.reports[k];
                // ASSERT leaves the test at once, because the comparisons below mean something
                // only for converged fits; the remaining cases are then not run.
                ASSERT_EQ(report.status, SolveStatus::converged);
                ASSERT_EQ(whole.reports[k].status, SolveStatus::converged);
                // Near a minimum the objective changes only with the square of the error in x, so
                // an objective good to about 1e-10 fixes x to roughly 1e-5. That is why the
                // objective is held to 1e-9 but the intercept and the coefficients only to 1e-4.
                EXPECT_NEAR(report.objective, whole.reports[k].objective,
                            1e-9 * std::fabs(whole.reports[k].objective));
                EXPECT_NEAR(report.intercept, whole.reports[k].intercept, 1e-4);
                const double* x = nested.x.data() + k * p;
                const double* xWhole = whole.x.data() + k * p;
                double norm = 0.0;
                double difference = 0.0;
                std::uint64_t nonZeros = 0;
                for (std::uint64_t j = 0; j < p; ++j) {
                    norm = std::max(norm, std::fabs(xWhole[j]));
                    difference = std::max(difference, std::fabs(x[j] - xWhole[j]));
                    nonZeros += x[j] != 0.0 ? 1 : 0;
                }
                EXPECT_GT(norm, 0.0);
                EXPECT_LE(difference, 1e-4 * norm);
                // The coefficients solved lie in W; the rest are exactly 0.
                EXPECT_GE(report.workingSetSize, nonZeros);
                EXPECT_LE(report.workingSetSize, p);
                restricted = restricted || report.workingSetSize < p;
                // The whole problem's optimality condition at the zeros.
                std::vector<double> residual(n);
                // The linear predictor and the mean are recomputed from the returned x and
                // intercept with the dense A, also for the sparse run, so this check does not rest
                // on the solver's own stop test. For a binomial row with eta = 0, mu is 0.5; with
                // y = 1 and weight 1.25 the residual is -0.625.
                for (std::uint64_t i = 0; i < n; ++i) {
                    double eta = report.intercept + (c.offset ? offset[i] : 0.0);
                    for (std::uint64_t j = 0; j < p; ++j) {
                        eta += base.A[i + j * n] * x[j];
                    }
                    const double mu = std::string(c.family) == "binomial"
                                          ? 1.0 / (1.0 + std::exp(-eta))
                                          : std::exp(eta);
                    residual[i] = (c.weights ? weights[i] : 1.0) * (mu - y[i]);
                }
                // Zeros are tested whether the feature was outside the working set or inside it
                // and solved to 0. At a nonzero coefficient the gradient must equal the bound in
                // size, a different condition that is not tested here.
                for (std::uint64_t j = 0; j < p; ++j) {
                    if (x[j] != 0.0) {
                        continue;
                    }
                    double gradient = 0.0;
                    for (std::uint64_t i = 0; i < n; ++i) {
                        gradient += base.A[i + j * n] * residual[i];
                    }
                    // The slack scales with lambda1 and not with the bound, so it stays positive
                    // for a factor of 0, where the gradient itself must nearly vanish. With
                    // lambda1 = 5 and factor 0.3 the limit is 1.5 + 5e-6.
                    const double bound = lambda1[k] * (c.factors ? factor[j] : 1.0);
                    EXPECT_LE(std::fabs(gradient), bound + 1e-6 * lambda1[k]) << "feature " << j;
                }
            }
        }
        // If every working set had grown to all p features, the checks above would pass without a
        // restricted solve ever taking place. One smaller set, at any pair of either the dense or
        // the sparse run, is enough for the case.
        EXPECT_TRUE(restricted);
    }
}
