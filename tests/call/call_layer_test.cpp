// The call layer without a host: option-name suggestions, the 0-based edge
// form, λ paths and interrupts, on plain descriptions of the arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "checked_call.h"
#include "option_names.h"
#include "host_hooks.h"
#include "call_test_values.h"
#include "test_console.h"
#include "thread_policy.h"

namespace {

// Each warning is compared whole, so a case without a suggestion also proves that nothing follows
// "is ignored". 'lambda' and 'maxIterations' are such cases: the second is 'maxIter' plus six more
// letters, well past one edit.
TEST(OptionNames, SuggestionsByCaseOrOneEdit)
{
    struct Case {
        const char* field;
        const char* expected;  // the whole warning, or "" for a known name
    };
    const Case cases[] = {
        {"maxIter", ""},
        {"warmStart", ""},
        {"maxiter", "opts.maxiter is not an option and is ignored; did you mean 'maxIter'?"},
        {"atol", "opts.atol is not an option and is ignored; did you mean 'aTol'?"},  // case beats an edit to 'tol'
        {"rh", "opts.rh is not an option and is ignored; did you mean 'rho'?"},       // a deletion
        {"rhoo", "opts.rhoo is not an option and is ignored; did you mean 'rho'?"},   // an insertion
        {"toll", "opts.toll is not an option and is ignored; did you mean 'tol'?"},
        {"tua", "opts.tua is not an option and is ignored; did you mean 'tau'?"},     // a swap
        {"x1", "opts.x1 is not an option and is ignored; did you mean 'x0'?"},        // a substitution
        {"lambda", "opts.lambda is not an option and is ignored"},
        {"maxIterations", "opts.maxIterations is not an option and is ignored"},
        {"threads", ""},
        {"thread", "opts.thread is not an option and is ignored; did you mean 'threads'?"},
        {"Threads", "opts.Threads is not an option and is ignored; did you mean 'threads'?"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unknownOptionWarning(c.field, "opts."), c.expected) << c.field;
    }
}

// A small valid call that a test can alter before checking it. The object holds the numbers and
// arguments describes them; E.pairs is a raw pointer into this object's pairs, so a copied
// SmallCall would still point into the original. A test that replaces a vector sets the matching
// argument again.
struct SmallCall {
    // The columns are (1, 1, 0, 0) and (1, 0, 1, 1), so A'A = [2 1; 1 3] and, with the y below,
    // A'y = (3, 8).
    std::vector<double> A{1, 1, 0, 0, 1, 0, 1, 1};  // 4-by-2, column-major
    std::vector<double> y{1, 2, 3, 4};
    std::vector<double> lambda1{0.5};
    std::vector<double> lambda2{0.5};
    std::vector<std::int64_t> pairs{0, 1};  // one edge, 0-based
    CallArguments arguments;

    SmallCall()
    {
        arguments.A = realMatrix(A, 4, 2);
        arguments.y = realMatrix(y, 4, 1);
        arguments.E.zeroBasedPairs = true;
        arguments.E.pairs = pairs.data();
        arguments.E.nPairs = 1;
        arguments.lambda1 = realMatrix(lambda1, 1, 1);
        arguments.lambda2 = realMatrix(lambda2, 1, 1);
    }
};

const PluginTraits& plugin(const char* name)
{
    const PluginTraits* traits = findPlugin(name);
    EXPECT_NE(traits, nullptr);
    return *traits;
}

// With p = 2 the valid endpoints are 0 and 1. The first call shows that they pass through
// unshifted, the second that p itself is refused.
TEST(CheckedCall, ZeroBasedEdgesAreCheckedAgainstP)
{
    SmallCall small;
    CheckedCall call;
    checkCall(plugin("edgediff"), small.arguments, call);
    // Fatal on failure, because the next checks index the first edge.
    ASSERT_EQ(call.edges.size(), 1u);
    EXPECT_EQ(call.edges[0].i, 0u);
    EXPECT_EQ(call.edges[0].j, 1u);

    small.pairs = {0, 2};
    // Assigning to a vector may move its storage, so the pointer is taken again.
    small.arguments.E.pairs = small.pairs.data();
    try {
        checkCall(plugin("edgediff"), small.arguments, call);
        FAIL() << "an endpoint equal to p was accepted";
    } catch (const CallError& error) {
        EXPECT_STREQ(error.reason, callReason::invalidInput);
        // The message gives the position 0-based as well: edge 0, endpoint 1, holding the value 2.
        EXPECT_NE(error.message.find("[0, 1] = 2"), std::string::npos) << error.message;
    }
}

// One value of lambda2 is repeated to match the three of lambda1, so lambda1[k] and lambda2[k]
// form pair k of the path.
TEST(CheckedCall, LambdaPathsExpandAScalar)
{
    SmallCall small;
    small.lambda1 = {0.5, 0.25, 0.125};
    small.arguments.lambda1 = realMatrix(small.lambda1, 1, 3);
    CheckedCall call;
    checkCall(plugin("edgemax"), small.arguments, call);
    EXPECT_EQ(call.lambda1, small.lambda1);
    EXPECT_EQ(call.lambda2, std::vector<double>(3, 0.5));

    // Two values against three: neither side is a scalar that could be repeated, so the call is
    // refused.
    small.lambda2 = {1, 2};
    small.arguments.lambda2 = realMatrix(small.lambda2, 2, 1);
    EXPECT_THROW(checkCall(plugin("edgemax"), small.arguments, call), CallError);
}

// The slopes lambda/tau of the capped terms (and lambda2/tau times the
// largest weight, twice that in the pair family) must be finite: an
// overflowing one is refused naming the lambda, tau and the fix; the same
// lambdas on a term that is not capped, and products just below the limit,
// pass.
TEST(CheckedCall, CappedSlopesThatOverflowAreRefused)
{
    // One call with a single edge, so one weight is enough. The refusal is matched as a substring,
    // which lets a row pin just the part of the message it is about.
    struct Case {
        const char* plugin;
        std::vector<double> lambda1;
        double lambda2;
        double tau;     // 0: not given (0.15)
        double weight;  // of the one edge
        const char* refusal;  // a part of the message, or null when accepted
    };
    // The largest double is about 1.8e308. 1e300 / 1e-10 = 1e310 overflows; with the default tau,
    // 1e308 / 0.15 is about 6.7e308 and overflows, while 1e307 / 0.15 is about 6.7e307 and passes.
    // With lambda2 / tau = 1e300, a weight of 1e10 overflows, and 1e8 gives 1e308, which passes
    // for edgediff but not for edgemag, where the factor 2 makes it 2e308. The weight -1e8 is
    // refused like 1e8, since its absolute value counts.
    const Case cases[] = {
        {"edgediff_capcoef", {1e300}, 0.0, 1e-10, 1.0,
         "lambda1 (input 4) / opts.tau (the slope of the capped coefficient term) must be "
         "finite; lambda1 (input 4) = 1.0000000000000001e+300 and opts.tau = "},
        {"edgediff_capcoef", {1.0, 1e300}, 0.0, 1e-10, 1.0,
         "lambda1(2) = 1.0000000000000001e+300"},
        {"edgediff_capcoef", {1.0}, 1e300, 1e-10, 1.0, nullptr},  // lambda2 is not capped
        {"edgediff_capedge", {1e300}, 1.0, 1e-10, 1.0, nullptr},  // lambda1 is not capped
        {"edgediff_capedge", {1.0}, 1e300, 1e-10, 1.0,
         "lambda2 (input 5) / opts.tau (the slope of the capped edge term)"},
        {"edgediff_capboth", {1e308}, 0.0, 0.0, 1.0,
         "opts.tau = 0.15 (the default) make it overflow. Give a smaller lambda1 (input 4) or a "
         "larger opts.tau"},
        {"edgediff_capboth", {1e307}, 1e307, 0.0, 1.0, nullptr},
        {"edgemag_capboth", {1.0}, 1e308, 0.0, 1.0, "lambda2 (input 5) / opts.tau"},
        {"edgediff_capedge", {1.0}, 1.0, 1e-300, 1e10,
         "lambda2 (input 5) / opts.tau times the largest |opts.wt|"},
        {"edgediff_capedge", {1.0}, 1.0, 1e-300, 1e8, nullptr},  // 1e300 * 1e8 is finite
        {"edgemag_capboth", {1.0}, 1.0, 1e-300, 1e8, "2 * lambda2 (input 5) / opts.tau times"},
        {"edgemag_capboth", {1.0}, 1.0, 1e-300, -1e8, "a weight of 100000000 make it overflow"},
        {"edgediff", {1e308}, 1e308, 0.0, 1e10, nullptr},  // no capped term
        {"edgemag", {1e308}, 1e308, 1e-300, 1e10, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) +
                     (c.refusal != nullptr ? ": " + std::string(c.refusal) : ": accepted"));
        SmallCall small;
        small.lambda1 = c.lambda1;
        small.lambda2 = {c.lambda2};
        small.arguments.lambda1 = realMatrix(small.lambda1, 1, small.lambda1.size());
        small.arguments.lambda2 = realMatrix(small.lambda2, 1, 1);
        std::vector<double> tau{c.tau};
        std::vector<double> weight{c.weight};
        small.arguments.options.kind = OptionsView::Kind::structure;
        small.arguments.options.fields = {{"wt", realMatrix(weight, 1, 1)}};
        // A tau of 0 in the table leaves the field out altogether, so the check falls back on the
        // default and the message can say "(the default)".
        if (c.tau > 0.0) {
            small.arguments.options.fields.push_back({"tau", realMatrix(tau, 1, 1)});
        }
        CheckedCall call;
        if (c.refusal == nullptr) {
            EXPECT_NO_THROW(checkCall(plugin(c.plugin), small.arguments, call));
            continue;
        }
        try {
            checkCall(plugin(c.plugin), small.arguments, call);
            ADD_FAILURE() << "accepted";
        } catch (const CallError& error) {
            EXPECT_STREQ(error.reason, callReason::invalidInput);
            // The argument has the right type and it is the size of its value that is refused, so
            // wrongType stays false.
            EXPECT_FALSE(error.wrongType);
            EXPECT_NE(error.message.find(c.refusal), std::string::npos) << error.message;
        }
    }
}

// Runs a call through both steps, checkCall and then runCheckedCall, and compares the result with
// numbers that can be worked out by hand.
TEST(CheckedCall, TheWorkedExampleRunsThroughTheLayer)
{
    SmallCall small;
    ValueView weight;
    std::vector<double> minusOne{-1};
    weight = realMatrix(minusOne, 1, 1);
    std::vector<double> one{1};
    std::vector<double> two{2};
    small.arguments.options.kind = OptionsView::Kind::structure;
    // rho = 1 and a limit of two iterations keep the arithmetic short enough to follow on paper.
    small.arguments.options.fields = {{"wt", weight},
                                      {"rho", realMatrix(one, 1, 1)},
                                      {"aMaxIter", realMatrix(two, 1, 1)}};
    CheckedCall call;
    checkCall(plugin("edgediff"), small.arguments, call);
    std::vector<double> x(2, 0.0);
    SolveReport report;
    const CallOutcome outcome = runCheckedCall(call, x.data(), &report);
    ASSERT_TRUE(outcome.ok) << outcome.error.message;
    // By hand, scaled ADMM on m = x0 + x1 with rho = 1 and both thresholds 0.5 has the system
    // matrix [4 2; 2 5]. Its determinant is 16, so each division is exact. The first solve gives
    // (-1/16, 13/8) and the second (-1/64, 59/32). Adding the scaled duals (-1/16, 1/2) and
    // soft-thresholding by 0.5 turns the second into (0, 59/32) = (0, 1.84375), so the expected x
    // is the thresholded copy, with a true zero.
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 1.84375);  // exact in binary
    // Stopping at the limit is reported in the status and is not an error: outcome.ok is still
    // true.
    EXPECT_EQ(report.status, SolveStatus::iterationLimit);
    // There is one entry per λ pair, and this call has one pair.
    ASSERT_EQ(report.iterations.size(), 1u);
    EXPECT_EQ(report.iterations[0], 2u);
}

TEST(CheckedCall, AnInterruptBecomesTheInterruptedOutcome)
{
    SmallCall small;
    CheckedCall call;
    checkCall(plugin("edgemag_capboth"), small.arguments, call);
    std::vector<double> x(2, 0.0);
    // The request is raised before the run starts, so the result does not depend on timing.
    requestInterrupt(true);
    const CallOutcome outcome = runCheckedCall(call, x.data(), nullptr);
    // Withdrawn before the expectations, since a request left standing could stop the run below
    // and those of later tests.
    requestInterrupt(false);
    EXPECT_FALSE(outcome.ok);
    EXPECT_STREQ(outcome.error.reason, callReason::interrupted);
    // The next call runs normally.
    EXPECT_TRUE(runCheckedCall(call, x.data(), nullptr).ok);
}

// Describes text as a 1-by-length character row. The text must end in a null character, because
// its length is counted up to there.
ValueView textValue(const char* text)
{
    ValueView view;
    view.text = true;
    view.textValue = text;
    view.count = std::char_traits<char>::length(text);
    view.rows = 1;
    view.cols = view.count;
    view.given = "a character array";
    return view;
}

TEST(CheckedCall, TheThreadsOption)
{
    // wrongType separates a value of an unsuitable kind, such as a vector or a logical, from one
    // of a suitable kind that is out of range, such as -1, NaN or 'max'.
    struct Case {
        const char* name;
        ValueView value;
        int threads;          // when accepted
        bool wrongType;       // when refused
        const char* message;  // part of the message, or null: accepted
    };
    std::vector<double> zero{0}, three{3}, huge{1e12}, half{2.5}, minus{-1}, nan{NAN},
        inf{INFINITY}, two{1, 2};
    // Starts from the number 3, which is accepted as a plain double, and changes just the type
    // flags and the description. The refusal therefore has to come from the type and not from the
    // value.
    ValueView logical = realMatrix(three, 1, 1);
    logical.realNumeric = false;
    logical.realFullDouble = false;
    logical.logical = true;
    logical.given = "a logical scalar";
    // 1e12 does not fit an int, so it is expected to become 2147483647, the largest 32-bit int,
    // instead of being refused or wrapping round.
    const std::vector<Case> cases = {
        {"0 is auto", realMatrix(zero, 1, 1), 0, false, nullptr},
        {"'auto'", textValue("auto"), 0, false, nullptr},
        {"3", realMatrix(three, 1, 1), 3, false, nullptr},
        {"beyond any machine: the largest count, capped by the policy", realMatrix(huge, 1, 1),
         2147483647, false, nullptr},
        {"2.5", realMatrix(half, 1, 1), 0, false, "whole number of threads"},
        {"-1", realMatrix(minus, 1, 1), 0, false, "got -1"},
        {"NaN", realMatrix(nan, 1, 1), 0, false, "got NaN"},
        {"Inf", realMatrix(inf, 1, 1), 0, false, "got Inf"},
        {"'max'", textValue("max"), 0, false, "got 'max'"},
        {"a vector", realMatrix(two, 1, 2), 0, true, "got a matrix"},
        {"a logical", logical, 0, true, "got a logical scalar"},
    };
    for (const Case& c : cases) {
        SmallCall small;
        small.arguments.options.kind = OptionsView::Kind::structure;
        small.arguments.options.fields = {{"threads", c.value}};
        CheckedCall call;
        if (c.message == nullptr) {
            checkCall(plugin("edgediff"), small.arguments, call);
            EXPECT_EQ(call.threads, c.threads) << c.name;
            EXPECT_TRUE(call.warnings.empty()) << c.name;
            continue;
        }
        try {
            checkCall(plugin("edgediff"), small.arguments, call);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const CallError& error) {
            EXPECT_STREQ(error.reason, callReason::invalidOption) << c.name;
            EXPECT_EQ(error.wrongType, c.wrongType) << c.name;
            // Each refusal shares this opening; the second search then looks for the part that
            // belongs to the case, usually what was given.
            EXPECT_NE(error.message.find("opts.threads must be 'auto' or a whole number of "
                                         "threads"),
                      std::string::npos)
                << error.message;
            EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
        }
    }
}

// The work is n*p, and on the dense route the larger of n*p and p*p. For 50 x 12000 that is
// max(6e5, 1.44e8) = 1.44e8; for 2000 x 500 it is max(1e6, 2.5e5) = 1e6. The automatic route
// counts n*p even where p*p is larger, as with 200 x 20000.
TEST(CheckedCall, TheThreadPolicyWeighsAOrTheDenseSystem)
{
    struct Case {
        std::uint64_t n, p;
        SolverRoute route;
        double work;
    };
    const Case cases[] = {
        {200, 20000, SolverRoute::automatic, 4e6},
        {200, 20000, SolverRoute::lowRank, 4e6},
        {50, 12000, SolverRoute::dense, 1.44e8},   // the p-by-p matrix is the larger
        {2000, 500, SolverRoute::dense, 1e6},      // A is the larger
        {2000, 500, SolverRoute::automatic, 1e6},
        {0, 10, SolverRoute::dense, 100},
    };
    for (const Case& c : cases) {
        // Filled in directly without checkCall, so no matrix of these sizes has to exist.
        CheckedCall call;
        call.params.nRows = c.n;
        call.params.nCols = c.p;
        call.run.route = c.route;
        EXPECT_EQ(threadWork(call), c.work) << c.n << " x " << c.p;
    }
}

// A call big enough for the policy to give it threads, run with one thread,
// two, and the policy's choice: the same answer up to rounding, the same bits
// for the same count, and the pool set back afterwards.
TEST(CheckedCall, ThreadCountsChangeOnlyTheLastBitsAndAreRestored)
{
    const std::uint64_t n = 250;
    const std::uint64_t p = 4000;
    std::vector<double> A(n * p);
    for (std::uint64_t j = 0; j < p; ++j) {
        for (std::uint64_t i = 0; i < n; ++i) {
            // A formula instead of random numbers gives the same A in each run. The frequency
            // repeats every 97 columns, and the phase 0.011*j keeps such columns apart: columns 0
            // and 97 differ by a phase of 1.067.
            A[j * n + i] = std::sin(0.37 * static_cast<double>(i + 1) * static_cast<double>(j % 97 + 1) +
                                    0.011 * static_cast<double>(j));
        }
    }
    std::vector<double> y(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        // Built from columns 0 and 7 plus a small disturbance, so that the fit has something to
        // find and x does not come out as zero.
        y[i] = A[i] - 0.5 * A[7 * n + i] + 0.1 * std::cos(static_cast<double>(i));
    }
    std::vector<std::int64_t> pairs;
    // Edges join neighbours in a chain, (0, 1), (1, 2) and so on, which makes p - 1 = 3999 pairs.
    // The bound j + 1 < p keeps the last endpoint at p - 1.
    for (std::uint64_t j = 0; j + 1 < p; ++j) {
        pairs.push_back(static_cast<std::int64_t>(j));
        pairs.push_back(static_cast<std::int64_t>(j + 1));
    }
    std::vector<double> lambda1{2.0};
    std::vector<double> lambda2{1.0};
    std::vector<double> iterations{60};
    // Solves the same problem from a zero start each time, so that the thread option is the one
    // difference between runs. The thread count the run reports goes back through used.
    auto solve = [&](const ValueView& threads, int& used) {
        CallArguments arguments;
        arguments.A = realMatrix(A, n, p);
        arguments.y = realMatrix(y, n, 1);
        arguments.E.zeroBasedPairs = true;
        arguments.E.pairs = pairs.data();
        arguments.E.nPairs = p - 1;
        arguments.lambda1 = realMatrix(lambda1, 1, 1);
        arguments.lambda2 = realMatrix(lambda2, 1, 1);
        arguments.options.kind = OptionsView::Kind::structure;
        arguments.options.fields = {{"aMaxIter", realMatrix(iterations, 1, 1)},
                                    {"threads", threads}};
        CheckedCall call;
        checkCall(plugin("edgediff"), arguments, call);
        std::vector<double> x(p, 0.0);
        const CallOutcome outcome = runCheckedCall(call, x.data(), nullptr);
        EXPECT_TRUE(outcome.ok) << outcome.error.message;
        used = outcome.blasThreads;
        return x;
    };
    // Taken before the first run; each later comparison with it shows that the run put the pool
    // back to its earlier size.
    const int before = currentBlasThreads();
    std::vector<double> one{1}, two{2};
    int used = 0;
    const std::vector<double> single = solve(realMatrix(one, 1, 1), used);
    EXPECT_EQ(currentBlasThreads(), before);
#if defined(EDGEDIFF_BLAS_OPENBLAS)
    EXPECT_EQ(used, 1);
#endif
    const std::vector<double> again = solve(realMatrix(one, 1, 1), used);
    // Comparing the vectors with == allows no tolerance, unlike the comparisons between different
    // counts below.
    EXPECT_EQ(single, again) << "one thread twice, through the same library";
    const std::vector<double> paired = solve(realMatrix(two, 1, 1), used);
    EXPECT_EQ(currentBlasThreads(), before);
#if defined(EDGEDIFF_BLAS_OPENBLAS)
    // A request is a ceiling: it is cut to the pool's size and to the usable CPUs. With a pool of
    // 8 and one usable CPU, asking for 2 gives 1.
    EXPECT_EQ(used, std::min(2, std::min(before, usableCpus(readCpuLimits()))));
#endif
    const std::vector<double> automatic = solve(textValue("auto"), used);
    EXPECT_EQ(currentBlasThreads(), before);
    EXPECT_LE(used, before);
    double largest = 0.0;
    for (std::uint64_t j = 0; j < p; ++j) {
        largest = std::max(largest, std::fabs(single[j]));
    }
    // The tolerance below scales with the largest entry. If x were all zero, the comparisons would
    // hold without showing anything, so the test stops here.
    ASSERT_GT(largest, 0.0);
    for (std::uint64_t j = 0; j < p; ++j) {
        // Splitting sums among threads changes the order of additions and with it the rounding, so
        // equality is asked for to 1e-9 of the largest entry and not bit for bit.
        EXPECT_NEAR(paired[j], single[j], 1e-9 * largest) << j;
        EXPECT_NEAR(automatic[j], single[j], 1e-9 * largest) << j;
    }
}

}  // namespace

// method: the three names under aRelTol; without it 'newton' is refused and
// 'admm' or 'auto' run the classic ADMM, the same bits as no method at all.
TEST(CheckedCall, MethodOption)
{
    // In a refused row, expected is not looked at.
    struct Row {
        const char* method;
        bool relative;
        bool accepted;
        SolveMethod expected;
    };
    // 'auto' becomes admm at the check when aRelTol is absent and stays automatic when it is
    // given. 'Newton' is refused even with aRelTol, because the case of the value matters.
    const Row rows[] = {
        {"admm", false, true, SolveMethod::admm},
        {"auto", false, true, SolveMethod::admm},
        {"newton", false, false, SolveMethod::admm},
        {"admm", true, true, SolveMethod::admm},
        {"auto", true, true, SolveMethod::automatic},
        {"newton", true, true, SolveMethod::newton},
        {"Newton", true, false, SolveMethod::admm},
    };
    std::vector<double> relTol{1e-8};
    SmallCall plain;
    CheckedCall plainCall;
    checkCall(plugin("edgediff"), plain.arguments, plainCall);
    EXPECT_EQ(plainCall.run.method, SolveMethod::admm);
    std::vector<double> xPlain(2, 0.0);
    // This result without any options is the reference for the rows without aRelTol, so the test
    // cannot go on if the run fails.
    ASSERT_TRUE(runCheckedCall(plainCall, xPlain.data(), nullptr).ok);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.method) + (row.relative ? " with aRelTol" : ""));
        SmallCall small;
        small.arguments.options.kind = OptionsView::Kind::structure;
        small.arguments.options.fields = {{"method", text(row.method)}};
        if (row.relative) {
            small.arguments.options.fields.push_back({"aRelTol", realMatrix(relTol, 1, 1)});
        }
        CheckedCall call;
        if (!row.accepted) {
            try {
                checkCall(plugin("edgediff"), small.arguments, call);
                FAIL() << "accepted";
            } catch (const CallError& error) {
                EXPECT_NE(error.message.find("method"), std::string::npos) << error.message;
            }
            continue;
        }
        checkCall(plugin("edgediff"), small.arguments, call);
        EXPECT_EQ(call.run.method, row.expected);
        std::vector<double> x(2, 0.0);
        SolveReport report;
        ASSERT_TRUE(runCheckedCall(call, x.data(), &report).ok);
        if (!row.relative) {
            // Compares the bytes, which is stricter than ==: it would also tell -0.0 from 0.0.
            EXPECT_EQ(std::memcmp(x.data(), xPlain.data(), 2 * sizeof(double)), 0);
        } else {
            // With aRelTol the run must end by meeting its tolerance, not at the iteration limit,
            // and the gap it reports must be within the same 1e-8, whichever method ran.
            EXPECT_EQ(report.status, SolveStatus::converged);
            EXPECT_LE(report.gap, 1e-8);
        }
    }
}
