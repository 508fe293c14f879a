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
#include "test_console.h"

namespace {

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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unknownOptionWarning(c.field, "opts."), c.expected) << c.field;
    }
}

ValueView realMatrix(const std::vector<double>& data, std::uint64_t rows, std::uint64_t cols)
{
    ValueView view;
    view.realFullDouble = true;
    view.realNumeric = true;
    view.data = data.data();
    view.rows = rows;
    view.cols = cols;
    view.count = rows * cols;
    view.scalar = view.count == 1 ? data[0] : 0.0;
    view.given = "a matrix";
    return view;
}

ValueView text(const char* value)
{
    ValueView view;
    view.text = true;
    view.textValue = value;
    view.rows = 1;
    view.cols = std::strlen(value);
    view.count = view.cols;
    view.given = std::string("'") + value + "'";
    return view;
}

struct SmallCall {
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

TEST(CheckedCall, ZeroBasedEdgesAreCheckedAgainstP)
{
    SmallCall small;
    CheckedCall call;
    checkCall(plugin("edgediff"), small.arguments, call);
    ASSERT_EQ(call.edges.size(), 1u);
    EXPECT_EQ(call.edges[0].i, 0u);
    EXPECT_EQ(call.edges[0].j, 1u);

    small.pairs = {0, 2};
    small.arguments.E.pairs = small.pairs.data();
    try {
        checkCall(plugin("edgediff"), small.arguments, call);
        FAIL() << "an endpoint equal to p was accepted";
    } catch (const CallError& error) {
        EXPECT_STREQ(error.reason, callReason::invalidInput);
        EXPECT_NE(error.message.find("[0, 1] = 2"), std::string::npos) << error.message;
    }
}

TEST(CheckedCall, LambdaPathsExpandAScalar)
{
    SmallCall small;
    small.lambda1 = {0.5, 0.25, 0.125};
    small.arguments.lambda1 = realMatrix(small.lambda1, 1, 3);
    CheckedCall call;
    checkCall(plugin("edgemax"), small.arguments, call);
    EXPECT_EQ(call.lambda1, small.lambda1);
    EXPECT_EQ(call.lambda2, std::vector<double>(3, 0.5));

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
    struct Case {
        const char* plugin;
        std::vector<double> lambda1;
        double lambda2;
        double tau;     // 0: not given (0.15)
        double weight;  // of the one edge
        const char* refusal;  // a part of the message, or null when accepted
    };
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
            EXPECT_FALSE(error.wrongType);
            EXPECT_NE(error.message.find(c.refusal), std::string::npos) << error.message;
        }
    }
}

TEST(CheckedCall, TheWorkedExampleRunsThroughTheLayer)
{
    SmallCall small;
    ValueView weight;
    std::vector<double> minusOne{-1};
    weight = realMatrix(minusOne, 1, 1);
    std::vector<double> one{1};
    std::vector<double> two{2};
    small.arguments.options.kind = OptionsView::Kind::structure;
    small.arguments.options.fields = {{"wt", weight},
                                      {"rho", realMatrix(one, 1, 1)},
                                      {"aMaxIter", realMatrix(two, 1, 1)}};
    CheckedCall call;
    checkCall(plugin("edgediff"), small.arguments, call);
    std::vector<double> x(2, 0.0);
    SolveReport report;
    const CallOutcome outcome = runCheckedCall(call, x.data(), &report);
    ASSERT_TRUE(outcome.ok) << outcome.error.message;
    EXPECT_EQ(x[0], 0.0);
    EXPECT_EQ(x[1], 1.84375);  // exact in binary
    EXPECT_EQ(report.status, SolveStatus::iterationLimit);
    ASSERT_EQ(report.iterations.size(), 1u);
    EXPECT_EQ(report.iterations[0], 2u);
}

TEST(CheckedCall, AnInterruptBecomesTheInterruptedOutcome)
{
    SmallCall small;
    CheckedCall call;
    checkCall(plugin("edgemag_capboth"), small.arguments, call);
    std::vector<double> x(2, 0.0);
    requestInterrupt(true);
    const CallOutcome outcome = runCheckedCall(call, x.data(), nullptr);
    requestInterrupt(false);
    EXPECT_FALSE(outcome.ok);
    EXPECT_STREQ(outcome.error.reason, callReason::interrupted);
    // The next call runs normally.
    EXPECT_TRUE(runCheckedCall(call, x.data(), nullptr).ok);
}

}  // namespace

// method: the three names under aRelTol; without it 'newton' is refused and
// 'admm' or 'auto' run the classic ADMM, the same bits as no method at all.
TEST(CheckedCall, MethodOption)
{
    struct Row {
        const char* method;
        bool relative;
        bool accepted;
        SolveMethod expected;
    };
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
            EXPECT_EQ(std::memcmp(x.data(), xPlain.data(), 2 * sizeof(double)), 0);
        } else {
            EXPECT_EQ(report.status, SolveStatus::converged);
            EXPECT_LE(report.gap, 1e-8);
        }
    }
}
