/*
 * Turns the argument views a host hands over into a CheckedCall, then runs the solver on it and
 * reports a CallOutcome. checkCall reads A, y, the edges, the two lambdas and then the options, in
 * an order where later steps use sizes and settings stored by earlier ones; the first bad value
 * throws a CallError with a text for the user. The CheckedCall mixes its own vectors with pointers
 * into the host's arrays, so both must stay alive and unmoved until runCheckedCall returns. That
 * function lets no exception out: failures come back as a reason and a message.
 */
#include "checked_call.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>

#include "available_memory.h"
#include "glm_solve.h"
#include "host_hooks.h"
#include "option_defaults.h"
#include "option_names.h"
#include "thread_policy.h"

namespace {

// 2^64 as a double; iteration counts must be below it to fit in 64 bits.
constexpr double kTwoToThe64 = 18446744073709551616.0;

// An argument as the messages name it, and the reason its errors carry
// (invalidInput for the inputs, invalidOption for the fields of opts).
struct Argument {
    // The name as the user knows it; for an option it is the host's option prefix followed by the
    // field name.
    std::string name;
    const char* reason;
    bool zeroBased = false;  // positions in messages: "A[2, 4]" rather than "A(3,5)"
};

// A number as the hosts print it: NaN, Inf and -Inf by name, others with
// every digit.
std::string numberText(double value)
{
    // The printf spelling of these values differs between C libraries, so they are named by hand.
    // The 17 digits used for the rest are enough to tell any two doubles apart: 0.1 prints as
    // 0.10000000000000001.
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Inf" : "-Inf";
    }
    return formatMessage("%.17g", value);
}

// The single exit for a bad argument. Readers such as readRoute and readFamily end with a call to
// it and have no return after it, so it must go on throwing on every path. wrongType separates a
// value of the wrong class or shape from one of the right kind with a bad content.
[[noreturn]] void fail(const Argument& argument, bool wrongType, const std::string& message)
{
    throw CallError{argument.reason, message, wrongType};
}

void requireRealFullDouble(const ValueView& value, const Argument& argument,
                           const char* expected)
{
    // Checks the storage class alone; size, shape and content are left to the caller. The hint is
    // appended directly after what was given, so it has to bring its own leading space or
    // punctuation.
    if (!value.realFullDouble) {
        fail(argument, true,
             formatMessage("%s must be %s; got %s%s", argument.name.c_str(), expected,
                           value.given.c_str(), value.hint.c_str()));
    }
}

// "A(3,5)" for element t of a matrix with `rows` rows, "y(4)" for a vector;
// 0-based, "A[2, 4]" and "y[3]".
std::string position(const char* symbol, std::uint64_t t, std::uint64_t rows, bool matrix,
                     bool zeroBased)
{
    // t counts down the columns, so t % rows is the row and t / rows the column. With 4 rows, t =
    // 18 gives row 2 and column 4, shown as "A[2, 4]" or, counted from 1, as "A(3,5)". For a
    // matrix, rows must not be 0, which holds whenever there is an element to name.
    if (zeroBased) {
        if (matrix) {
            return formatMessage("%s[%llu, %llu]", symbol,
                                 static_cast<unsigned long long>(t % rows),
                                 static_cast<unsigned long long>(t / rows));
        }
        return formatMessage("%s[%llu]", symbol, static_cast<unsigned long long>(t));
    }
    if (matrix) {
        return formatMessage("%s(%llu,%llu)", symbol, static_cast<unsigned long long>(t % rows + 1),
                             static_cast<unsigned long long>(t / rows + 1));
    }
    return formatMessage("%s(%llu)", symbol, static_cast<unsigned long long>(t + 1));
}

// The first `count` values must be finite.
void requireFinite(const double* data, std::uint64_t count, const Argument& argument,
                   const char* symbol, std::uint64_t rows, bool matrix, const char* which)
{
    // Stops at the first bad value, so the message names the one with the lowest index. Values
    // after the first `count` are not looked at, and `which` lets the caller say so in the text.
    for (std::uint64_t t = 0; t < count; ++t) {
        if (!std::isfinite(data[t])) {
            fail(argument, false,
                 formatMessage("%s must be finite%s; %s is %s", argument.name.c_str(), which,
                               position(symbol, t, rows, matrix, argument.zeroBased).c_str(),
                               std::isnan(data[t]) ? "NaN" : (data[t] > 0 ? "Inf" : "-Inf")));
        }
    }
}

// A sparse A: its structure checked (offsets from 0 to the stored count,
// never decreasing; rows inside A and increasing in each column), its values
// finite, then the design set up over the host's arrays, the indices copied
// only where the host's are not 64-bit (in the same pass as the checks, as
// is the test for the identity). Index is the host's index type.
template <typename Index>
void readSparseDesignOf(const ValueView& A, const Argument& argument, CheckedCall& call)
{
    const std::uint64_t n = A.rows;
    const std::uint64_t p = A.cols;
    const std::uint64_t stored = A.nonZeros;
    const Index* hostColptr = static_cast<const Index*>(A.colptr);
    const Index* hostRowind = static_cast<const Index*>(A.rowind);
    // 32-bit indices cannot be viewed as 64-bit ones, so they are widened into call.colptr and
    // call.rowind. With 64-bit indices both vectors stay empty and the host's arrays are used in
    // place.
    const bool copy = sizeof(Index) != sizeof(std::uint64_t);
    // Common wording for a damaged structure. It leaves through fail, so the code after a call to
    // it may rely on the tested condition.
    const auto broken = [&](const std::string& what) {
        fail(argument, false,
             formatMessage("%s is a sparse matrix with an invalid structure: %s; rebuild it "
                           "from its triplets",
                           argument.name.c_str(), what.c_str()));
    };
    // The two ends are settled before the loop starts: the loop takes 0 as the first `begin`, and
    // the final offset tells that the columns together cover exactly the stored entries. The
    // offsets in between are checked as the loop reaches them.
    if (static_cast<std::int64_t>(hostColptr[0]) != 0 ||
        static_cast<std::int64_t>(hostColptr[p]) != static_cast<std::int64_t>(stored)) {
        broken("its column offsets do not run from 0 to its number of stored entries");
    }
    if (copy) {
        call.colptr.resize(p + 1);
        call.rowind.resize(stored);
    }
    // Stays true only for a square A whose column j holds exactly one entry, in row j, with value
    // 1. An explicitly stored 0 next to the diagonal is enough to clear it, since the column then
    // has two entries.
    bool identity = n == p;
    std::int64_t end = 0;  // hostColptr[0]
    for (std::uint64_t j = 0; j < p; ++j) {
        const std::int64_t begin = end;
        end = static_cast<std::int64_t>(hostColptr[j + 1]);
        // This must come before the entries of the column are read: it keeps t below `stored`, and
        // with it the reads of the row indices and values. An offset above `stored` is reported as
        // a decrease too, because the last offset equals `stored` and so a later one has to come
        // down again.
        if (end < begin || end > static_cast<std::int64_t>(stored)) {
            broken(formatMessage("the column offsets decrease at column %llu",
                                 static_cast<unsigned long long>(j + (argument.zeroBased ? 0 : 1))));
        }
        // Writes the start of column j; the closing offset, at index p, is filled in after the
        // loop.
        if (copy) {
            call.colptr[j] = static_cast<std::uint64_t>(begin);
        }
        // Column j of an identity owns the entry range from j to j + 1. The row and the value of
        // that entry are tested in the inner loop.
        identity = identity && begin == static_cast<std::int64_t>(j) && end == begin + 1;
        // Starts at -1 in every column so that row 0 is accepted as the first entry. The strict
        // comparison below then refuses both a smaller row and a repeated one: rows 0, 2, 2 fail
        // at the third entry.
        std::int64_t previous = -1;
        for (std::int64_t t = begin; t < end; ++t) {
            const std::int64_t row = static_cast<std::int64_t>(hostRowind[t]);
            if (row < 0 || row >= static_cast<std::int64_t>(n) || row <= previous) {
                broken(formatMessage(
                    "the row indices of column %llu are outside A or not increasing (unsorted "
                    "or repeated)",
                    static_cast<unsigned long long>(j + (argument.zeroBased ? 0 : 1))));
            }
            previous = row;
            if (copy) {
                call.rowind[t] = static_cast<std::uint64_t>(row);
            }
            const double value = A.data[t];
            identity = identity && row == static_cast<std::int64_t>(j) && value == 1.0;
            if (!std::isfinite(value)) {
                // position expects an index into a full column-major matrix, so the stored entry
                // is mapped to the place it would have there: row 2 of column 4 with n = 4 gives 2
                // + 4*4 = 18.
                const std::uint64_t r = static_cast<std::uint64_t>(row);
                fail(argument, false,
                     formatMessage("%s must be finite; %s is %s", argument.name.c_str(),
                                   position("A", r + j * n, n, true, argument.zeroBased).c_str(),
                                   std::isnan(value) ? "NaN" : (value > 0 ? "Inf" : "-Inf")));
            }
        }
    }
    const std::uint64_t* colptr = nullptr;
    const std::uint64_t* rowind = nullptr;
    if (copy) {
        call.colptr[p] = stored;
        colptr = call.colptr.data();
        rowind = call.rowind.data();
    } else {
        // Checked above: every index is a non-negative int64, which the
        // same bits read as uint64 hold unchanged.
        colptr = reinterpret_cast<const std::uint64_t*>(hostColptr);
        rowind = reinterpret_cast<const std::uint64_t*>(hostRowind);
    }
    // Depending on `copy`, the index pointers lead into the vectors of `call` or into the host's
    // arrays. From here on those vectors must not be resized, and the host's arrays must stay in
    // place as long as the design is used.
    call.A = sparseDesignKnownIdentity(n, p, colptr, rowind, A.data, identity);
}

void readSparseDesign(const ValueView& A, const Argument& argument, CheckedCall& call)
{
    // The index width selects the type through which the index arrays are read; any width other
    // than 4 is read as 64-bit.
    if (A.indexBytes == 4) {
        readSparseDesignOf<std::int32_t>(A, argument, call);
    } else {
        readSparseDesignOf<std::int64_t>(A, argument, call);
    }
}

double readRealScalar(const ValueView& value, const Argument& argument)
{
    // Settles the type and the count but not the range: NaN, Inf and negative numbers pass
    // through, and the callers apply their own limits.
    if (!value.realNumeric || value.count != 1) {
        fail(argument, true,
             formatMessage("%s must be a real numeric scalar; got %s", argument.name.c_str(),
                           value.given.c_str()));
    }
    return value.scalar;
}

std::uint64_t readIterationCount(const ValueView& value, const Argument& argument)
{
    const double count = readRealScalar(value, argument);
    // The range is tested on the double, before the conversion, because converting a double
    // outside the range of the integer type is undefined in C++. A value such as -0.5 is refused
    // even though truncation would make it 0.
    if (!std::isfinite(count) || count < 0 || count >= kTwoToThe64) {
        fail(argument, false,
             formatMessage("%s must be an iteration count: finite, not negative and below 2^64; "
                           "got %s",
                           argument.name.c_str(), numberText(count).c_str()));
    }
    // Truncation toward zero: 2.9 gives 2, 0.5 gives 0.
    return static_cast<std::uint64_t>(count);
}

double readPositiveFinite(const ValueView& value, const Argument& argument)
{
    const double level = readRealScalar(value, argument);
    // Zero is refused here, which lets a caller pass 0 as the fallback and read it as "not given",
    // as checkCall does for aRelTol.
    if (!(std::isfinite(level) && level > 0)) {
        fail(argument, false,
             formatMessage("%s must be positive and finite; got %s", argument.name.c_str(),
                           numberText(level).c_str()));
    }
    return level;
}

// A tolerance: not negative and not NaN; +Inf is allowed (it accepts the
// first iterate that is tested).
double readTolerance(const ValueView& value, const Argument& argument)
{
    const double level = readRealScalar(value, argument);
    // NaN needs its own test because every ordered comparison with it is false, so `level < 0`
    // would let it through.
    if (std::isnan(level) || level < 0) {
        fail(argument, false,
             formatMessage("%s must be a tolerance: not negative and not NaN; got %s",
                           argument.name.c_str(), numberText(level).c_str()));
    }
    return level;
}

// A switch: a real numeric or logical scalar, finite and not negative.
double readSwitch(const ValueView& value, const Argument& argument)
{
    // Wider than readRealScalar, as logical values are accepted too. The number itself is returned
    // and the callers compare it with 0, so 0.5 switches an option on just as 1 does.
    if (!((value.realNumeric || value.logical) && value.count == 1)) {
        fail(argument, true,
             formatMessage("%s must be a logical or numeric scalar; got %s",
                           argument.name.c_str(), value.given.c_str()));
    }
    if (!std::isfinite(value.scalar) || value.scalar < 0) {
        fail(argument, false,
             formatMessage("%s must be finite and not negative; got %s",
                           argument.name.c_str(), numberText(value.scalar).c_str()));
    }
    return value.scalar;
}

SolverRoute readRoute(const ValueView& value, const Argument& argument)
{
    // Text is matched exactly, including case. An unknown word is reported as a bad value, and
    // something that is not text as a wrong type.
    if (value.text) {
        if (value.textValue == "auto") {
            return SolverRoute::automatic;
        }
        if (value.textValue == "dense") {
            return SolverRoute::dense;
        }
        if (value.textValue == "lowrank") {
            return SolverRoute::lowRank;
        }
        fail(argument, false,
             formatMessage("%s must be 'auto', 'dense' or 'lowrank'; got '%s'",
                           argument.name.c_str(), value.textValue.c_str()));
    }
    fail(argument, true,
         formatMessage("%s must be 'auto', 'dense' or 'lowrank'; got %s", argument.name.c_str(),
                       value.given.c_str()));
}

// threads: 'auto', or a whole number of BLAS threads (0 is 'auto'). Counts
// beyond any machine are kept as the largest int: the policy caps them.
int readThreads(const ValueView& value, const Argument& argument)
{
    if (value.text) {
        if (value.textValue == "auto") {
            return 0;
        }
        fail(argument, false,
             formatMessage("%s must be 'auto' or a whole number of threads (0 for 'auto'); "
                           "got '%s'",
                           argument.name.c_str(), value.textValue.c_str()));
    }
    if (!value.realNumeric || value.count != 1) {
        fail(argument, true,
             formatMessage("%s must be 'auto' or a whole number of threads (0 for 'auto'); "
                           "got %s",
                           argument.name.c_str(), value.given.c_str()));
    }
    const double count = value.scalar;
    // Written as !(count >= 0) so that NaN is refused along with negative numbers. Inf needs a
    // separate test because it equals its own floor. 4 passes, 2.5 and -1 do not.
    if (!(count >= 0) || std::isinf(count) || count != std::floor(count)) {
        fail(argument, false,
             formatMessage("%s must be 'auto' or a whole number of threads (0 for 'auto', 1 "
                           "for one thread); got %s",
                           argument.name.c_str(), numberText(count).c_str()));
    }
    // The comparison is made in double, before the cast, because casting a value above the int
    // range is undefined. A request for 3e9 threads becomes 2147483647.
    return count >= static_cast<double>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(count);
}

// A λ: a real numeric scalar, or a real double vector of them; every value
// finite and not negative.
void readLambda(const ValueView& value, const Argument& argument, const char* symbol,
                std::vector<double>& out)
{
    // A row or a column both count as a vector, and an empty one does not. Vectors must be full
    // doubles since they are copied straight from `data`, while a scalar may have another real
    // numeric type because it is read from `value.scalar`.
    const bool vector = value.realFullDouble && value.ndims == 2 &&
                        (value.rows == 1 || value.cols == 1) && value.count >= 1;
    if (value.realNumeric && value.count == 1) {
        out.assign(1, value.scalar);
    } else if (vector) {
        out.assign(value.data, value.data + value.count);
    } else {
        fail(argument, true,
             formatMessage("%s must be a real numeric scalar or a real double vector; got %s",
                           argument.name.c_str(), value.given.c_str()));
    }
    // Works on the copied values, so scalars and vectors share one test. A vector's message names
    // the offending element: for 0.1 and -2 as lambda1 it says "lambda1(2) = -2", or "lambda1[1]"
    // with 0-based positions.
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (std::isfinite(out[k]) && out[k] >= 0) {
            continue;
        }
        if (out.size() == 1) {
            fail(argument, false,
                 formatMessage("%s must be finite and not negative; got %s",
                               argument.name.c_str(), numberText(out[k]).c_str()));
        }
        fail(argument, false,
             formatMessage("%s must be finite and not negative; got %s = %s",
                           argument.name.c_str(),
                           position(symbol, k, 1, false, argument.zeroBased).c_str(),
                           numberText(out[k]).c_str()));
    }
}

// The edge matrix E: 2-by-nEdges real full doubles whose values, truncated
// toward zero, lie in 1..p. Endpoint t of the list is value t of E
// truncated, minus 1.
void readOneBasedEdges(const ValueView& value, const Argument& argument, std::uint64_t p,
                       std::vector<Edge>& edges)
{
    requireRealFullDouble(value, argument, "a real full double matrix");
    if (value.ndims != 2) {
        fail(argument, true,
             formatMessage("%s must be a two-dimensional matrix; got %s", argument.name.c_str(),
                           value.given.c_str()));
    }
    if (value.rows != 2) {
        // The hints cover two easy slips: an edge list stored one edge per row, such as 5-by-2,
        // and a plain empty matrix given for a graph without edges. A 2-by-0 matrix passes and
        // yields an empty list.
        const char* hint = "";
        if (value.cols == 2) {
            hint = " (did you mean E.'?)";
        } else if (value.rows == 0 || value.cols == 0) {
            hint = " (use zeros(2, 0) for a graph without edges)";
        }
        fail(argument, false,
             formatMessage("%s must be 2-by-nEdges, one edge per column; got %llu-by-%llu%s",
                           argument.name.c_str(), static_cast<unsigned long long>(value.rows),
                           static_cast<unsigned long long>(value.cols), hint));
    }
    // One pass checks and converts: trunc(e) lies in 1..p exactly when
    // 1 <= e < p + 1 (p + 1 is exact in a double for any p a host can hold),
    // and the conversion to an integer truncates toward zero. The list is
    // filled as it is checked, without a first pass of zeros.
    const auto fails = [&](std::uint64_t t) {
        const double endpoint = value.data[t];
        const unsigned row = static_cast<unsigned>(t % 2) + 1;
        const unsigned long long column = t / 2 + 1;
        if (p == 0) {
            fail(argument, false,
                 formatMessage("%s has E(%u,%llu) = %s, which is not a column of A: A has no "
                               "columns, so E must have no edges",
                               argument.name.c_str(), row, column, numberText(endpoint).c_str()));
        }
        fail(argument, false,
             formatMessage("%s has E(%u,%llu) = %s, which is not a column of A: endpoints, "
                           "truncated toward zero, must lie in 1..%llu",
                           argument.name.c_str(), row, column, numberText(endpoint).c_str(),
                           static_cast<unsigned long long>(p)));
    };
    // The upper limit is exclusive. With p = 5 it is 6: 5.9 is accepted and becomes column 5,
    // stored as 4, while 6 and 0.5 are refused. With p = 0 the limit is 1, so the range is empty
    // and the first edge is refused.
    const double above = static_cast<double>(p) + 1.0;
    edges.clear();
    edges.reserve(value.cols);
    for (std::uint64_t k = 0; k < value.cols; ++k) {
        const double a = value.data[2 * k];
        const double b = value.data[2 * k + 1];
        // The negated form also catches NaN, for which both comparisons are false. The casts below
        // rely on this, since converting NaN or an out-of-range double to an integer is undefined.
        if (!(a >= 1.0 && a < above)) {
            fails(2 * k);
        }
        if (!(b >= 1.0 && b < above)) {
            fails(2 * k + 1);
        }
        edges.push_back({static_cast<std::uint64_t>(a) - 1, static_cast<std::uint64_t>(b) - 1});
    }
}

// 0-based integer pairs, each in 0..p-1.
void readZeroBasedEdges(const EdgeInput& input, const Argument& argument, std::uint64_t p,
                        std::vector<Edge>& edges)
{
    edges.clear();
    edges.reserve(input.nPairs);  // filled as it is checked, without a pass of zeros
    for (std::uint64_t k = 0; k < input.nPairs; ++k) {
        Edge edge{};
        // The strides are counted in elements and let one loop read different layouts. For pair 3
        // and c = 1, pairs stored one after the other (strides 2 and 1) give element 3*2 + 1 = 7;
        // five pairs stored column by column (strides 1 and 5) give 3 + 5 = 8.
        for (int c = 0; c < 2; ++c) {
            const std::int64_t index = input.pairs[static_cast<std::int64_t>(k) * input.rowStride +
                                                   c * input.colStride];
            if (p == 0) {
                fail(argument, false,
                     formatMessage("%s has [%llu, %d] = %lld, which is not a column of A: A has "
                                   "no columns, so there can be no edges",
                                   argument.name.c_str(), static_cast<unsigned long long>(k), c,
                                   static_cast<long long>(index)));
            }
            // The sign is tested on the signed value first, so the cast to unsigned compares a
            // non-negative number with p. Column p - 1 is the last one accepted.
            if (index < 0 || static_cast<std::uint64_t>(index) >= p) {
                fail(argument, false,
                     formatMessage("%s has [%llu, %d] = %lld, which is not a column of A: "
                                   "endpoints must lie in 0..%lld",
                                   argument.name.c_str(), static_cast<unsigned long long>(k), c,
                                   static_cast<long long>(index),
                                   static_cast<long long>(p) - 1));
            }
            (c == 0 ? edge.i : edge.j) = static_cast<std::uint64_t>(index);
        }
        edges.push_back(edge);
    }
}

// The options of element 0, looked up by name.
class Options {
public:
    // Keeps references, not copies: the view and the names must outlive this object. checkCall
    // makes it as a local over its own arguments, which meets that.
    Options(const OptionsView& view, const ArgumentNames& names) : view_(view), names_(names) {}

    // Returns the first entry with this name, or null when there is none. Null is how the readers
    // below, and checkCall itself, tell an option that was left out from one given with its
    // default value.
    const ValueView* field(const char* name) const
    {
        for (const auto& entry : view_.fields) {
            if (entry.first == name) {
                return &entry.second;
            }
        }
        return nullptr;
    }

    // Builds the name and reason for the messages about one option, so that the user sees the
    // field under the prefix used by the host.
    Argument argument(const char* name) const
    {
        return Argument{names_.optionPrefix + name, callReason::invalidOption,
                        names_.zeroBasedIndices};
    }

    double scalar(const char* name, double fallback) const
    {
        const ValueView* value = field(name);
        return value != nullptr ? readRealScalar(*value, argument(name)) : fallback;
    }

    // The fallback is a double and is converted without the range test that a given value goes
    // through, so a default passed here must be non-negative and below 2^64.
    std::uint64_t iterations(const char* name, double fallback) const
    {
        const ValueView* value = field(name);
        return value != nullptr ? readIterationCount(*value, argument(name))
                                : static_cast<std::uint64_t>(fallback);
    }

    double positive(const char* name, double fallback) const
    {
        const ValueView* value = field(name);
        return value != nullptr ? readPositiveFinite(*value, argument(name)) : fallback;
    }

    double tolerance(const char* name, double fallback) const
    {
        const ValueView* value = field(name);
        return value != nullptr ? readTolerance(*value, argument(name)) : fallback;
    }

    double flag(const char* name, double fallback) const
    {
        const ValueView* value = field(name);
        return value != nullptr ? readSwitch(*value, argument(name)) : fallback;
    }

    // An array option with at least `atLeast` values whose first `atLeast`
    // are finite, or null when absent or without data.
    const double* array(const char* name, std::uint64_t atLeast, const char* countMeaning) const
    {
        const ValueView* value = field(name);
        if (value == nullptr) {
            return nullptr;
        }
        // The type is tested before emptiness, so even a value without data has to count as a full
        // real double array. The option's name doubles as the symbol in the messages, for example
        // "x0(3)".
        const Argument arg = argument(name);
        requireRealFullDouble(*value, arg, "a real full double array");
        // A value without data stands for "not given".
        if (value->count == 0 || value->data == nullptr) {
            return nullptr;
        }
        // A longer array is accepted: the values after the first atLeast are neither checked here
        // nor counted on by the callers. The returned pointer leads into the host's memory.
        if (value->count < atLeast) {
            fail(arg, false,
                 formatMessage("%s must have at least %llu values (%s); got %llu",
                               arg.name.c_str(), static_cast<unsigned long long>(atLeast),
                               countMeaning, static_cast<unsigned long long>(value->count)));
        }
        requireFinite(value->data, atLeast, arg, name, 1, false, "");
        return value->data;
    }

private:
    const OptionsView& view_;
    const ArgumentNames& names_;
};

GlmFamily readFamily(const ValueView& value, const Argument& argument)
{
    // Matches the exact lower-case names. The text branch ends in fail for an unknown word, so the
    // last statement is reached by values that are not text.
    if (value.text) {
        if (value.textValue == "gaussian") {
            return GlmFamily::gaussian;
        }
        if (value.textValue == "binomial") {
            return GlmFamily::binomial;
        }
        if (value.textValue == "poisson") {
            return GlmFamily::poisson;
        }
        fail(argument, false,
             formatMessage("%s must be 'gaussian', 'binomial' or 'poisson'; got '%s'",
                           argument.name.c_str(), value.textValue.c_str()));
    }
    fail(argument, true,
         formatMessage("%s must be 'gaussian', 'binomial' or 'poisson'; got %s",
                       argument.name.c_str(), value.given.c_str()));
}

// The first `count` values must not be negative (they are finite already).
void requireNotNegative(const double* data, std::uint64_t count, const Argument& argument,
                        const char* symbol, const char* fix)
{
    // Infinite values and NaN are expected to be gone already, since NaN would pass `data[t] < 0`.
    // The callers get `data` from Options::array, which tests finiteness over the same count. -0.0
    // counts as 0 and passes.
    for (std::uint64_t t = 0; t < count; ++t) {
        if (data[t] < 0) {
            fail(argument, false,
                 formatMessage("%s must not be negative; %s is %s%s", argument.name.c_str(),
                               position(symbol, t, 1, false, argument.zeroBased).c_str(),
                               numberText(data[t]).c_str(), fix));
        }
    }
}

// The model options and what they require of y. weights, offset and
// penaltyFactor point into the host's arrays.
void readModel(const Options& options, const ArgumentNames& names, std::uint64_t n,
               std::uint64_t p, CheckedCall& call)
{
    // Needs call.y to be set and checked over its first n values, because the family tests below
    // read it. checkCall therefore calls this after y has been handled.
    GlmModel& model = call.model;
    // Without the option, the family keeps the value that GlmModel starts with.
    if (const ValueView* family = options.field("family")) {
        model.family = readFamily(*family, options.argument("family"));
    }
    model.weights = options.array("weights", n, "one per row of A");
    if (model.weights != nullptr) {
        const Argument argument = options.argument("weights");
        requireNotNegative(model.weights, n, argument, "weights", "");
        // The weights are known to be non-negative here, so the sum is 0 exactly when every weight
        // is 0. Single zeros are allowed and take their samples out of the tests on y further
        // down.
        double sum = 0.0;
        for (std::uint64_t i = 0; i < n; ++i) {
            sum += model.weights[i];
        }
        if (!(sum > 0.0)) {
            fail(argument, false,
                 formatMessage("%s must not all be 0: give at least one sample a positive weight",
                               argument.name.c_str()));
        }
    }
    model.offset = options.array("offset", n, "one per row of A");
    call.penaltyFactor = options.array("penaltyFactor", p, "one per column of A");
    if (call.penaltyFactor != nullptr) {
        requireNotNegative(call.penaltyFactor, p, options.argument("penaltyFactor"),
                           "penaltyFactor", " (0 leaves a coefficient unpenalised)");
    }
    model.intercept = options.flag("intercept", optionDefaults::intercept) > 0;

    // y for the family, among the samples that carry weight (any finite y
    // suits the Gaussian family).
    if (model.family == GlmFamily::gaussian) {
        return;
    }
    const Argument argY{names.y, callReason::invalidInput, names.zeroBasedIndices};
    bool anyPositive = false;
    bool allEqual = true;
    double first = 0.0;
    bool seen = false;
    // The tests on single values come before the weight test, so a sample with weight 0 must still
    // hold a legal y. What such a sample does not do is count towards anyPositive and allEqual.
    for (std::uint64_t i = 0; i < n; ++i) {
        const double value = call.y[i];
        if (model.family == GlmFamily::binomial && value != 0.0 && value != 1.0) {
            fail(argY, false,
                 formatMessage("%s must hold 0 or 1 for family 'binomial'; %s is %s (code the "
                               "two classes as 0 and 1)",
                               names.y.c_str(),
                               position("y", i, 1, false, names.zeroBasedIndices).c_str(),
                               numberText(value).c_str()));
        }
        if (model.family == GlmFamily::poisson && value < 0.0) {
            fail(argY, false,
                 formatMessage("%s must hold counts (not negative) for family 'poisson'; %s is %s",
                               names.y.c_str(),
                               position("y", i, 1, false, names.zeroBasedIndices).c_str(),
                               numberText(value).c_str()));
        }
        if (model.weights != nullptr && model.weights[i] == 0.0) {
            continue;
        }
        anyPositive = anyPositive || value > 0.0;
        // Compares with the first weighted value rather than with the previous one; a single
        // difference is enough to show that both classes occur.
        if (seen && value != first) {
            allEqual = false;
        }
        if (!seen) {
            first = value;
            seen = true;
        }
    }
    // The intercept of these would be infinite: refused rather than chased.
    if (model.intercept && model.family == GlmFamily::binomial && seen && allEqual) {
        fail(argY, false,
             formatMessage("%s holds one class only (all %s among the samples with positive "
                           "weight): with an intercept the fit would be infinite; give both "
                           "classes",
                           names.y.c_str(), first == 0.0 ? "0" : "1"));
    }
    if (model.intercept && model.family == GlmFamily::poisson && !anyPositive) {
        fail(argY, false,
             formatMessage("%s has no positive count among the samples with positive weight: "
                           "with an intercept the fit would be -Inf; give some counts above 0",
                           names.y.c_str()));
    }
}

// The slopes of the capped terms, lambda/tau, must be finite numbers: a DC
// pass adds them (and lambda2/tau times an edge's weight) to its linear term
// and weighs the capped sums by them, and an infinite one turns the
// objective into NaN (Inf*0) and the linear term into Inf. The same
// divisions and products as the drivers make, so that exactly the calls the
// drivers cannot carry out are refused.
void requireFiniteSlopes(const CappedSlopes& capped, const CheckedCall& call,
                         const ArgumentNames& names, const std::string& tauName, bool tauGiven)
{
    // tau, the final edge weights and both lambdas, brought to one length, must be in place, so
    // checkCall calls this after it has filled all of them. For a plug-in that does not read tau
    // it is 0, and no division by it takes place as long as neither capped term is set.
    const double tau = call.params.tau;
    const std::string tauText =
        tauGiven ? numberText(tau) : formatMessage("%g (the default)", tau);
    // The weights went through the finite test before, so the maximum is a real number. Without
    // edges it stays 0 and the product test below reduces to the test of the slope. Absolute
    // values are taken because a plug-in may keep signed weights.
    double largestWeight = 0.0;  // read only by the capped edge term's test
    if (capped.edge) {
        for (const double w : call.weights) {
            largestWeight = std::max(largestWeight, std::fabs(w));
        }
    }
    const std::size_t count = call.lambda1.size();
    // Words the offending lambda: by the argument's own name when there is one value, and by
    // position when there is a path, for example "lambda2(3) = ...".
    auto where = [&](const std::string& name, const char* symbol, const std::vector<double>& lambda,
                     std::size_t k) {
        if (count == 1) {
            return formatMessage("%s = %s", name.c_str(), numberText(lambda[k]).c_str());
        }
        return formatMessage("%s = %s", position(symbol, k, 1, false, names.zeroBasedIndices).c_str(),
                             numberText(lambda[k]).c_str());
    };
    for (std::size_t k = 0; k < count; ++k) {
        // Two finite numbers can still overflow when divided: 1e300 / 1e-10 would be 1e310, above
        // the largest double of about 1.8e308, and becomes Inf.
        if (capped.coefficient && !std::isfinite(call.lambda1[k] / tau)) {
            throw CallError{callReason::invalidInput,
                            formatMessage("%s / %s (the slope of the capped coefficient term) "
                                          "must be finite; %s and %s = %s make it overflow. "
                                          "Give a smaller %s or a larger %s",
                                          names.lambda1.c_str(), tauName.c_str(),
                                          where(names.lambda1, "lambda1", call.lambda1, k).c_str(),
                                          tauName.c_str(), tauText.c_str(),
                                          names.lambda1.c_str(), tauName.c_str()),
                            false};
        }
        if (!capped.edge) {
            continue;
        }
        const double slope = call.lambda2[k] / tau;
        if (!std::isfinite(slope)) {
            throw CallError{callReason::invalidInput,
                            formatMessage("%s / %s (the slope of the capped edge term) must be "
                                          "finite; %s and %s = %s make it overflow. Give a "
                                          "smaller %s or a larger %s",
                                          names.lambda2.c_str(), tauName.c_str(),
                                          where(names.lambda2, "lambda2", call.lambda2, k).c_str(),
                                          tauName.c_str(), tauText.c_str(),
                                          names.lambda2.c_str(), tauName.c_str()),
                            false};
        }
        // A finite slope can still overflow once it is multiplied: 1e300 / 1e-5 = 1e305 is finite,
        // but times a weight of 1e4 it is not. Testing the largest weight covers the smaller ones.
        // The brackets fix the order of the products, which decides whether an intermediate result
        // overflows, so they should not be regrouped.
        if (!std::isfinite((capped.edgeFactor * slope) * largestWeight)) {
            const std::string factor =
                capped.edgeFactor == 1.0 ? "" : numberText(capped.edgeFactor) + " * ";
            throw CallError{callReason::invalidInput,
                            formatMessage("%s%s / %s times the largest |%s| (the largest slope "
                                          "of the capped edge term) must be finite; %s, %s = %s "
                                          "and a weight of %s make it overflow. Give a smaller "
                                          "%s, a larger %s or smaller weights",
                                          factor.c_str(),
                                          names.lambda2.c_str(), tauName.c_str(),
                                          (names.optionPrefix + "wt").c_str(),
                                          where(names.lambda2, "lambda2", call.lambda2, k).c_str(),
                                          tauName.c_str(), tauText.c_str(),
                                          numberText(largestWeight).c_str(),
                                          names.lambda2.c_str(), tauName.c_str()),
                            false};
        }
    }
}

void checkOptionsKind(const CallArguments& arguments)
{
    // The reason is invalidInput and not invalidOption, because the options argument as a whole is
    // at fault here and no single field can be named.
    if (arguments.options.kind == OptionsView::Kind::invalid) {
        throw CallError{callReason::invalidInput,
                        formatMessage("%s must be a structure of options (or [] for none); got %s",
                                      arguments.names.options.c_str(),
                                      arguments.options.given.c_str()),
                        true};
    }
}


// Chooses the text by the route: a dense solve needs a p-by-p matrix, and the automatic route is
// described the same way when p <= n. checkCall uses it to refuse a size in advance and
// runCheckedCall when memory ran out, so it reads fields that checkCall has already set.
std::string describeShortage(const CheckedCall& call)
{
    const std::uint64_t p = call.params.nCols;
    if (call.run.route == SolverRoute::dense ||
        (call.run.route == SolverRoute::automatic && p <= call.params.nRows)) {
        // Multiplied as doubles, because p * p can exceed 64 bits in exactly the case that is
        // being reported. For p = 20000 this is 3.2e9 bytes.
        const double bytes = static_cast<double>(p) * static_cast<double>(p) * sizeof(double);
        char size[32];
        formatByteCount(bytes, size, sizeof size);
        return formatMessage("not enough memory for the %llu-by-%llu system matrix (%s)",
                             static_cast<unsigned long long>(p),
                             static_cast<unsigned long long>(p), size);
    }
    return formatMessage("not enough memory for the working arrays of a problem with n = %llu, "
                         "p = %llu and %llu edges",
                         static_cast<unsigned long long>(call.params.nRows),
                         static_cast<unsigned long long>(p),
                         static_cast<unsigned long long>(call.params.nEdges));
}

}  // namespace

std::string formatMessage(const char* format, ...)
{
    // Runs vsnprintf twice: once without a buffer to learn the length, once to write. The first
    // run uses up its argument list, so it gets a copy and `args` stays fresh for the second.
    va_list args;
    va_start(args, format);
    va_list probe;
    va_copy(probe, args);
    const int length = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    // A negative length signals a formatting error; it gives an empty string, as does a text of
    // length 0.
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) {
        // The size passed includes the terminating zero, which lands on the one that std::string
        // keeps after its characters. Passing text.size() alone would cut off the last character:
        // "y(4)" needs 4 characters and room for 5.
        std::vsnprintf(&text[0], text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}

void checkCall(const PluginTraits& plugin, const CallArguments& arguments, CheckedCall& call)
{
    const ArgumentNames& names = arguments.names;
    // Clears whatever an earlier check left behind, such as warnings, lists and pointers into
    // arrays of a previous call. If a check below throws, `call` is left partly filled and must
    // not be passed to runCheckedCall.
    call = CheckedCall{};
    call.plugin = &plugin;

    const Argument argA{names.A, callReason::invalidInput, names.zeroBasedIndices};
    // A sparse A passes on its own flag; its structure and values are examined in
    // readSparseDesign. Any other A has to be a full real double matrix.
    if (!arguments.A.realSparseDouble) {
        requireRealFullDouble(arguments.A, argA, "a real double matrix (full or sparse)");
    }
    if (arguments.A.ndims != 2) {
        fail(argA, true,
             formatMessage("%s must be a two-dimensional matrix; got %s", names.A.c_str(),
                           arguments.A.given.c_str()));
    }
    const std::uint64_t n = arguments.A.rows;
    const std::uint64_t p = arguments.A.cols;
    if (arguments.A.realSparseDouble) {
        readSparseDesign(arguments.A, argA, call);
    } else {
        call.A = denseDesign(arguments.A.data, n, p);
        // n*p cannot overflow: the host holds that many values.
        requireFinite(arguments.A.data, n * p, argA, "A", n, true, "");
    }

    const Argument argY{names.y, callReason::invalidInput, names.zeroBasedIndices};
    requireRealFullDouble(arguments.y, argY, "a real full double array");
    if (arguments.y.count < n) {
        fail(argY, false,
             formatMessage("%s must have at least %llu values (one per row of A); got %llu",
                           names.y.c_str(), static_cast<unsigned long long>(n),
                           static_cast<unsigned long long>(arguments.y.count)));
    }
    // A 3-by-100 A given with 100 values in y shows the pattern: n is 3, so y looks too long. The
    // host's names decide whether that is an error or a warning stored in `call` for later.
    if (arguments.y.count > n) {
        // Callers may pass a longer y on purpose (its first n values are
        // read), but a transposed A is the common cause: it has fewer rows.
        const unsigned long long given = arguments.y.count;
        const unsigned long long rows = n;
        if (names.longResponseIsError) {
            fail(argY, false,
                 formatMessage("%s must have one value per row of A (%llu); got %llu. Is A "
                               "transposed? A must be n-by-p, one row per sample",
                               names.y.c_str(), rows, given));
        }
        call.longResponseWarning = formatMessage(
            "%s has %llu values but A has %llu rows: only the first %llu are used. Is A "
            "transposed? A must be n-by-p, one row per sample",
            names.y.c_str(), given, rows, rows);
    }
    call.y = arguments.y.data;
    // Values of y past the first n may be NaN or Inf without harm to the call, as they are not
    // read; the added wording tells the user which part was examined.
    requireFinite(call.y, n, argY, "y", 1, false,
                  arguments.y.count > n ? " in the values that are read (one per row of A)" : "");

    const Argument argE{names.E, callReason::invalidInput, names.zeroBasedIndices};
    // Both readers deliver the same form, 0-based endpoints below p, so nothing after this point
    // depends on the host's way of counting.
    if (arguments.E.zeroBasedPairs) {
        readZeroBasedEdges(arguments.E, argE, p, call.edges);
    } else {
        readOneBasedEdges(arguments.E.matrix, argE, p, call.edges);
    }
    // Taken from the finished list, and from here on the number of values that wt must supply.
    const std::uint64_t nEdges = call.edges.size();

    readLambda(arguments.lambda1,
               Argument{names.lambda1, callReason::invalidInput, names.zeroBasedIndices}, "lambda1",
               call.lambda1);
    readLambda(arguments.lambda2,
               Argument{names.lambda2, callReason::invalidInput, names.zeroBasedIndices}, "lambda2",
               call.lambda2);
    if (call.lambda1.size() != call.lambda2.size()) {
        if (call.lambda1.size() == 1) {
            call.lambda1.assign(call.lambda2.size(), call.lambda1[0]);
        } else if (call.lambda2.size() == 1) {
            call.lambda2.assign(call.lambda1.size(), call.lambda2[0]);
        } else {
            // Lists of 3 and 5 values cannot be paired: the two are passed on as one path with a
            // single count, taken entry by entry.
            throw CallError{callReason::invalidInput,
                            formatMessage("%s and %s must have the same number of values (or one "
                                          "of them be a scalar); got %llu and %llu",
                                          names.lambda1.c_str(), names.lambda2.c_str(),
                                          static_cast<unsigned long long>(call.lambda1.size()),
                                          static_cast<unsigned long long>(call.lambda2.size())),
                            false};
        }
    }

    checkOptionsKind(arguments);
    const Options options(arguments.options, names);
    SolveParams& params = call.params;
    params.nRows = n;
    params.nCols = p;
    params.nEdges = nEdges;
    params.maxIter = options.iterations("maxIter", optionDefaults::maxIter);
    // rho: a positive finite number (fixed), or 'auto' (adaptive, which
    // needs the relative stop). aRelTol switches to the relative stop; with
    // it and no rho, rho is 'auto'.
    const ValueView* rhoValue = options.field("rho");
    // Text in rho means 'auto' or an error. This is settled first because Options::positive
    // expects a number and would report the text as a wrong type.
    const bool autoRho = rhoValue != nullptr && rhoValue->text;
    if (autoRho && rhoValue->textValue != "auto") {
        fail(options.argument("rho"), false,
             formatMessage("%s must be a positive finite number or 'auto'; got '%s'",
                           options.argument("rho").name.c_str(), rhoValue->textValue.c_str()));
    }
    params.rho = autoRho ? optionDefaults::rho : options.positive("rho", optionDefaults::rho);
    params.tol = options.tolerance("tol", optionDefaults::tol);
    // The uncapped plug-ins do not look tau up at all, whatever it holds.
    params.tau = plugin.tau == TauOption::read ? options.positive("tau", optionDefaults::tau)
                                               : 0.0;
    const double* wt = options.array("wt", nEdges, names.edgeCount.c_str());
    call.x0 = options.array("x0", p, "one per column of A");
    // center and scale: a sparse A is used as (A - 1*center')*diag(1./scale)
    // without forming it (so a standardised sparse A stays sparse).
    const double* center = options.array("center", p, "one per column of A");
    const double* scale = options.array("scale", p, "one per column of A");
    // When both are given with a full A, the message names center. An empty array counts as not
    // given and causes no complaint.
    if ((center != nullptr || scale != nullptr) && !call.A.sparse) {
        const Argument argument = options.argument(center != nullptr ? "center" : "scale");
        fail(argument, false,
             formatMessage("%s applies to a sparse A only; centre or scale a full A before the "
                           "call",
                           argument.name.c_str()));
    }
    // scale is a divisor, so 0 is refused as well as negative values. Finiteness was tested by
    // Options::array. The null test sits in the loop condition, so nothing runs when scale is
    // absent.
    for (std::uint64_t j = 0; scale != nullptr && j < p; ++j) {
        if (!(scale[j] > 0.0)) {
            const Argument argument = options.argument("scale");
            fail(argument, false,
                 formatMessage("%s must be positive; %s is %s", argument.name.c_str(),
                               position("scale", j, 1, false, argument.zeroBased).c_str(),
                               numberText(scale[j]).c_str()));
        }
    }
    call.A.center = center;
    call.A.scale = scale;
    // An identity matrix that is centred or scaled no longer acts as the identity. The flag was
    // set from the stored entries alone, so it has to be corrected once center and scale are in
    // place.
    call.A.identity = call.A.identity && !call.A.shifted();
    params.aTol = options.tolerance("aTol", optionDefaults::aTol);
    const double relTol = options.positive("aRelTol", 0.0);
    // relTol = 0 stands for "no relative stop" throughout the code below. With aRelTol = 1e-6 and
    // no rho, the stop is 1e-6 and rho adapts; with rho = 2 added, rho stays fixed. With rho =
    // 'auto' alone, the default tolerance is used, and with neither option relTol is 0.
    call.run.relTol = relTol > 0.0 ? relTol : (autoRho ? optionDefaults::aRelTol : 0.0);
    call.run.adaptiveRho = autoRho || (relTol > 0.0 && rhoValue == nullptr);
    // workingSet: 'auto' (the default under the relative stop) or 'off'. The
    // certificate of a working set holds to the accuracy of its restricted
    // solve, so it needs that accuracy stated: 'auto' without the relative
    // stop is refused.
    call.run.workingSet = call.run.relTol > 0.0;
    if (const ValueView* workingSet = options.field("workingSet")) {
        const Argument argument = options.argument("workingSet");
        if (!workingSet->text ||
            (workingSet->textValue != "auto" && workingSet->textValue != "off")) {
            // A value that is not text is flagged as a wrong type, a wrong word is not. The quoted
            // text is a temporary that lives until the end of the whole call expression, so its
            // c_str() is still valid while the message is formatted.
            fail(argument, !workingSet->text,
                 formatMessage("%s must be 'auto' or 'off'; got %s", argument.name.c_str(),
                               workingSet->text ? ("'" + workingSet->textValue + "'").c_str()
                                                : workingSet->given.c_str()));
        }
        // Without this test an explicit 'auto' would differ from the default, which is off when
        // there is no relative stop. 'off' is accepted either way.
        if (workingSet->textValue == "auto" && call.run.relTol == 0.0) {
            fail(argument, false,
                 formatMessage("%s 'auto' needs the relative stop: give aRelTol (for example "
                               "1e-6) or rho = 'auto'",
                               argument.name.c_str()));
        }
        call.run.workingSet = workingSet->textValue == "auto";
    }
    // method: 'auto' (the default), 'admm' or 'newton'. The Newton route
    // stops on a certified duality gap, which needs the accuracy stated:
    // 'newton' without the relative stop is refused; 'auto' is then the
    // classic ADMM.
    call.run.method = SolveMethod::automatic;
    if (const ValueView* method = options.field("method")) {
        const Argument argument = options.argument("method");
        if (!method->text || (method->textValue != "auto" && method->textValue != "admm" &&
                              method->textValue != "newton")) {
            fail(argument, !method->text,
                 formatMessage("%s must be 'auto', 'admm' or 'newton'; got %s",
                               argument.name.c_str(),
                               method->text ? ("'" + method->textValue + "'").c_str()
                                            : method->given.c_str()));
        }
        // This and the next test apply to an explicit 'newton' alone; 'auto' with a sparse A or
        // without a relative stop is accepted.
        if (method->textValue == "newton" && call.run.relTol == 0.0) {
            fail(argument, false,
                 formatMessage("%s 'newton' needs the relative stop: give aRelTol (for example "
                               "1e-6) or rho = 'auto'",
                               argument.name.c_str()));
        }
        if (method->textValue == "newton" && call.A.sparse) {
            fail(argument, false,
                 formatMessage("%s 'newton' needs a full A (its systems read the rows of A); "
                               "give 'auto' or 'admm' with a sparse A",
                               argument.name.c_str()));
        }
        call.run.method = method->textValue == "admm"     ? SolveMethod::admm
                          : method->textValue == "newton" ? SolveMethod::newton
                                                          : SolveMethod::automatic;
    }
    // At this point the method can be 'auto' or 'admm', since 'newton' without a relative stop was
    // refused above. Both become ADMM.
    if (call.run.relTol == 0.0) {
        call.run.method = SolveMethod::admm;
    }
    // The default limit depends on the stopping rule, so this has to come after relTol is known. A
    // limit given by the user is taken as it is in both cases.
    params.aMaxIter = options.iterations(
        "aMaxIter", call.run.relTol > 0.0 ? optionDefaults::aMaxIterRelative : optionDefaults::aMaxIter);
    call.run.verbose = options.flag("verbose", optionDefaults::verbose) > 0 ? 1 : 0;
    call.run.warmStart = options.flag("warmStart", optionDefaults::warmStart) > 0;
    call.run.route = SolverRoute::automatic;
    if (const ValueView* solver = options.field("solver")) {
        call.run.route = readRoute(*solver, options.argument("solver"));
    }
    call.threads = static_cast<int>(optionDefaults::threads);
    if (const ValueView* threads = options.field("threads")) {
        call.threads = readThreads(*threads, options.argument("threads"));
    }

    readModel(options, names, n, p, call);
    // The Newton route weighs every coefficient alike: with penalty factors
    // 'auto' never takes it (newtonChosenFor), and 'newton' is refused.
    if (call.penaltyFactor != nullptr) {
        if (call.run.method == SolveMethod::newton) {
            fail(options.argument("method"), false,
                 formatMessage("%s 'newton' does not take %s: give method 'auto' or 'admm'",
                               options.argument("method").name.c_str(),
                               options.argument("penaltyFactor").name.c_str()));
        }
    }

    // Filled as it is made, without a first pass of zeros.
    call.weights.clear();
    call.weights.reserve(nEdges);
    // Without wt, the edges share the default weight. For a plug-in with absolute weights, -2 is
    // stored as 2; otherwise the sign is kept.
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        const double w = wt != nullptr ? wt[k] : optionDefaults::edgeWeight;
        call.weights.push_back(plugin.weights == WeightSigns::absolute ? std::fabs(w) : w);
    }
    // Points into call.weights, so that vector must not grow or be replaced afterwards. A copy of
    // `call` would carry a pointer to the weights of the original.
    params.wt = call.weights.data();
    requireFiniteSlopes(plugin.capped, call, names, options.argument("tau").name,
                        options.field("tau") != nullptr);

    // A dense p-by-p matrix whose size does not even fit in an address is
    // refused before the host makes the output.
    const std::uint64_t maxEntries = std::numeric_limits<std::size_t>::max() / sizeof(double);
    if (call.run.route != SolverRoute::lowRank && p != 0 && p > maxEntries / p &&
        (call.run.route == SolverRoute::dense || p <= n)) {
        throw CallError{callReason::outOfMemory, describeShortage(call), false};
    }

    // Unknown names lead to warnings, not errors, and are looked for last, so a call that is
    // refused reports its error alone. An empty text from the lookup means there is nothing to say
    // about that name.
    for (const auto& entry : arguments.options.fields) {
        std::string warning = unknownOptionWarning(entry.first, names.optionPrefix);
        if (!warning.empty()) {
            call.warnings.push_back(std::move(warning));
        }
    }
}

const char* statusName(SolveStatus status)
{
    // There is no default label, which lets compilers that check switches over an enum point out a
    // status without a case. A new status needs its own case, because whatever is not returned
    // inside the switch comes out as "converged".
    switch (status) {
    case SolveStatus::iterationLimit:
        return "iterationLimit";
    case SolveStatus::passLimit:
        return "passLimit";
    case SolveStatus::factorizationFailed:
        return "factorizationFailed";
    case SolveStatus::saturated:
        return "saturated";
    case SolveStatus::outerLimit:
        return "outerLimit";
    case SolveStatus::diverged:
        return "diverged";
    case SolveStatus::converged:
        break;
    }
    return "converged";
}


// Gives the size of the matrices that a solve works on, in entries, as the measure from which the
// thread policy sets the number of BLAS threads. The factors are converted to double before they
// are multiplied, so large products do not wrap around.
double threadWork(const CheckedCall& call)
{
    // 'auto' takes the dense route only for p <= n, where p² <= n·p. A
    // sparse A counts its stored entries: its products run no BLAS.
    const double p = static_cast<double>(call.params.nCols);
    const double entries = call.A.sparse ? static_cast<double>(call.A.nonZeros())
                                         : static_cast<double>(call.params.nRows) * p;
    // A forced dense route can have p > n, and then the p-by-p system outweighs A: for n = 100 and
    // p = 1000 the result is 1e6 and not 1e5.
    return call.run.route == SolverRoute::dense ? std::max(entries, p * p) : entries;
}

CallOutcome runCheckedCall(CheckedCall& call, double* x, SolveReport* reports) noexcept
{
    // Expects a `call` that checkCall completed, and an x with room for p values per path point;
    // the start for point k is written at x + k * p. Being noexcept, it would end the process if
    // an exception got out, which is why the handlers below catch everything that the solve
    // throws.
    CallOutcome outcome;
    const std::uint64_t p = call.params.nCols;
    const std::uint64_t count = call.pathLength();
    // The host made x all zeros; pages it has not touched stay untouched
    // when there is no x0 to copy.
    if (call.x0 != nullptr) {
        for (std::uint64_t k = 0; k < count; ++k) {
            std::copy(call.x0, call.x0 + p, x + k * p);
        }
    }
    // These two small structures hold pointers into `call` and the host's arrays and own nothing,
    // so they are valid for this one run.
    const SolveProblem problem{call.A, call.y, call.edges.data(), call.penaltyFactor};
    const LambdaPath path{call.lambda1.data(), call.lambda2.data(), count};
    call.run.reports = reports;
    try {
        // The thread setting is tied to this object, so it must stay a named local that lives
        // through the solve; an unnamed temporary would be gone before the driver starts. The
        // thread count is noted before the solve, so the outcome has it even when the solve fails.
        const BlasThreadScope threads(threadWork(call), call.threads);
        outcome.blasThreads = threads.threads();
        // A least-squares call without weights, offset or intercept is the
        // driver's own problem, solved as it always was.
        if (isPlainLeastSquares(call.model)) {
            call.plugin->driver(problem, path, x, call.params, call.run);
        } else {
            // The plug-in's driver is handed over as an argument here, so both branches work with
            // the same driver, path and run settings.
            solveGlm(call.model, call.plugin->penalty, call.plugin->driver, problem, path, x,
                     call.params, call.run);
        }
    } catch (const SolveInterrupted&) {
        outcome.ok = false;
        outcome.error = CallError{callReason::interrupted, "interrupted by the user (Ctrl-C)", false};
    } catch (const WorkingStorageShortage& shortage) {
        // Names the array that did not fit, its size and what is available.
        outcome.ok = false;
        outcome.error = CallError{callReason::outOfMemory, "", false};
        // Copying the text needs memory, which may be just what has run out. A second exception is
        // dropped here so that it cannot leave the function; the reason is already stored and
        // reaches the caller without the text.
        try {
            outcome.error.message = shortage.what();
        } catch (...) {
        }
    } catch (const std::bad_alloc&) {
        outcome.ok = false;
        outcome.error = CallError{callReason::outOfMemory, "", false};
    } catch (const std::length_error&) {  // a std::vector longer than it can be
        outcome.ok = false;
        outcome.error = CallError{callReason::outOfMemory, "", false};
    } catch (const std::exception& error) {
        outcome.ok = false;
        outcome.error = CallError{callReason::internalError, "", false};
        try {
            outcome.error.message =
                std::string("the solver stopped with an exception: ") + error.what();
        } catch (...) {
        }
    } catch (...) {
        outcome.ok = false;
        outcome.error = CallError{callReason::internalError, "", false};
    }
    // Memory failures that brought no text of their own get one built from the size of the
    // problem. It is built after the try block, when the arrays of the failed solve have been
    // released by unwinding, and if even this fails the reason alone is returned.
    if (!outcome.ok && outcome.error.reason == callReason::outOfMemory &&
        outcome.error.message.empty()) {
        try {
            outcome.error.message = describeShortage(call);
        } catch (...) {
        }
    }
    return outcome;
}
