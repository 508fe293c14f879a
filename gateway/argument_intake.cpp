/*
 * Guards the inputs of a call: each reader tests an array's class, then its shape, then its
 * values, and throws an IntakeError at the first test that fails. The narrower readers build on
 * the general ones, so iteration counts and positive numbers pass through the scalar reader and
 * edges through the matrix reader. Option readers look a field up in an OptionSource, fall back
 * when it is absent, and otherwise apply the same checks under an "opts." name. Returned data
 * pointers point into the input arrays, so they are usable only while those arrays live.
 */
#include "argument_intake.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// 2^64 as a double; iteration counts must be below it to fit in 64 bits.
constexpr double kTwoToThe64 = 18446744073709551616.0;

// "opts.<name>", the way option fields are named in messages.
struct OptionName {
    explicit OptionName(const char* field)
    {
        // The prefix and the terminator leave room for 58 characters of the field name; a longer
        // name is cut in messages.
        std::snprintf(text, sizeof text, "opts.%s", field);
    }
    char text[64];
};

// The result borrows name.text, so the OptionName must outlive it. A temporary made inside a
// reader call lasts until that whole expression ends, including a throw from it, and IntakeError
// formats the name into its own buffer.
Argument optionArgument(const OptionName& name)
{
    return Argument{name.text, intakeReason::invalidOption};
}

bool isRealFullDouble(const mxArray* value)
{
    // mxIsDouble is also true for a sparse double array, whose values are not laid out as rows
    // times columns, hence the separate sparse test.
    return mxIsDouble(value) && !mxIsComplex(value) && !mxIsSparse(value);
}

// A hint for the common near misses of "a real full double array".
const char* conversionHint(const mxArray* value)
{
    // Tested before the numeric case because a sparse double is numeric too, and double(...) would
    // leave it sparse.
    if (mxIsSparse(value)) {
        return " (convert with full(...))";
    }
    if (!mxIsComplex(value) && (mxIsNumeric(value) || mxIsLogical(value))) {
        return " (convert with double(...))";
    }
    return "";
}

void requireRealFullDouble(const mxArray* value, Argument argument, const char* expected)
{
    if (isRealFullDouble(value)) {
        return;
    }
    char given[160];
    describeArray(value, given, sizeof given);
    throw IntakeError(argument.reason, "%s must be %s; got %s%s", argument.name, expected, given,
                      conversionHint(value));
}

void describeDimensions(const mxArray* value, char* text, std::size_t capacity)
{
    const mwSize count = mxGetNumberOfDimensions(value);
    const mwSize* dims = mxGetDimensions(value);
    std::size_t used = 0;
    text[0] = '\0';
    for (mwSize d = 0; d < count && used < capacity; ++d) {
        // snprintf returns the length it wanted to write, so after a cut `used` can exceed the
        // capacity. The loop condition then stops before capacity - used could wrap around.
        const int written =
            std::snprintf(text + used, capacity - used, d == 0 ? "%llu" : "-by-%llu",
                          static_cast<unsigned long long>(dims[d]));
        if (written < 0) {
            break;
        }
        used += static_cast<std::size_t>(written);
    }
}

}  // namespace

// The message is copied, cut to 479 characters if longer, so callers may pass local buffers as
// arguments. The reason is kept as a pointer and must outlive the error, as the intakeReason
// literals do.
IntakeError::IntakeError(const char* reason, const char* format, ...) : reason_(reason)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(message_, sizeof message_, format, args);
    va_end(args);
}

void describeArray(const mxArray* value, char* text, std::size_t capacity)
{
    const mxClassID id = mxGetClassID(value);
    if (id == mxFUNCTION_CLASS) {
        std::snprintf(text, capacity, "a function handle");
        return;
    }
    const bool plainClass = id == mxCELL_CLASS || id == mxSTRUCT_CLASS || id == mxLOGICAL_CLASS ||
                            id == mxCHAR_CLASS || mxIsNumeric(value);
    // Leaves before the dimensions are read: for an object only the class name is asked for.
    if (!plainClass) {
        std::snprintf(text, capacity, "an object of class %s", mxGetClassName(value));
        return;
    }
    char dims[96];
    describeDimensions(value, dims, sizeof dims);
    const char* kind = id == mxSTRUCT_CLASS ? "structure" : mxGetClassName(value);
    std::snprintf(text, capacity, "a %s %s%s%s array", dims, mxIsSparse(value) ? "sparse " : "",
                  mxIsComplex(value) ? "complex " : "", kind);
}

DoubleMatrix readRealMatrix(const mxArray* value, Argument argument)
{
    requireRealFullDouble(value, argument, "a real full double matrix");
    // mxGetN multiplies all dimensions after the first, so without this test a 2-by-3-by-4 array
    // would pass as a 2-by-12 matrix.
    if (mxGetNumberOfDimensions(value) != 2) {
        char given[160];
        describeArray(value, given, sizeof given);
        throw IntakeError(argument.reason, "%s must be a two-dimensional matrix; got %s",
                          argument.name, given);
    }
    return DoubleMatrix{mxGetPr(value), static_cast<std::uint64_t>(mxGetM(value)),
                        static_cast<std::uint64_t>(mxGetN(value))};
}

const double* readRealValues(const mxArray* value, Argument argument, std::uint64_t atLeast,
                             const char* countMeaning)
{
    requireRealFullDouble(value, argument, "a real full double array");
    const std::uint64_t count = mxGetNumberOfElements(value);
    // Surplus values are accepted, and with atLeast 0 so is an empty array, whose data pointer may
    // be null.
    if (count < atLeast) {
        throw IntakeError(argument.reason, "%s must have at least %llu values (%s); got %llu",
                          argument.name, static_cast<unsigned long long>(atLeast), countMeaning,
                          static_cast<unsigned long long>(count));
    }
    return mxGetPr(value);
}

double readRealScalar(const mxArray* value, Argument argument)
{
    // Logical and character values are not numeric, so true is refused here. NaN and infinities
    // pass; callers that cannot use them test for them.
    if (!mxIsNumeric(value) || mxIsComplex(value) || mxGetNumberOfElements(value) != 1) {
        char given[160];
        describeArray(value, given, sizeof given);
        throw IntakeError(argument.reason, "%s must be a real numeric scalar; got %s",
                          argument.name, given);
    }
    return mxGetScalar(value);
}

std::uint64_t readIterationCount(const mxArray* value, Argument argument)
{
    const double count = readRealScalar(value, argument);
    // Must precede the cast, since converting a double outside the 64-bit range is undefined. The
    // sign is tested before truncation, so -0.5 is refused although it would truncate to 0.
    if (!std::isfinite(count) || count < 0 || count >= kTwoToThe64) {
        throw IntakeError(argument.reason,
                          "%s must be an iteration count: finite, not negative and below 2^64; "
                          "got %.17g",
                          argument.name, count);
    }
    // Truncation toward zero: 2.9 gives 2, 0.5 gives 0.
    return static_cast<std::uint64_t>(count);
}

double readPositiveFinite(const mxArray* value, Argument argument)
{
    const double level = readRealScalar(value, argument);
    if (!(std::isfinite(level) && level > 0)) {
        throw IntakeError(argument.reason, "%s must be positive and finite; got %.17g",
                          argument.name, level);
    }
    return level;
}

EdgeMatrix readEdgeMatrix(const mxArray* value, Argument argument, std::uint64_t p)
{
    const DoubleMatrix edges = readRealMatrix(value, argument);
    if (edges.rows != 2) {
        const char* hint = "";
        // Also covers a 0-by-2 matrix, whose transpose is the valid 2-by-0 one; [] is 0-by-0 and
        // gets the other hint.
        if (edges.cols == 2) {
            hint = " (did you mean E.'?)";
        } else if (edges.rows == 0 || edges.cols == 0) {
            hint = " (use zeros(2, 0) for a graph without edges)";
        }
        throw IntakeError(argument.reason,
                          "%s must be 2-by-nEdges, one edge per column; got %llu-by-%llu%s",
                          argument.name, static_cast<unsigned long long>(edges.rows),
                          static_cast<unsigned long long>(edges.cols), hint);
    }
    const std::uint64_t count = 2 * edges.cols;
    for (std::uint64_t t = 0; t < count; ++t) {
        const double endpoint = edges.data[t];
        const double index = std::trunc(endpoint);
        // With p = 5, 5.9 passes as 5 and 0.9 fails as 0. NaN fails both comparisons and so
        // reaches the errors below.
        if (index >= 1 && index <= static_cast<double>(p)) {
            continue;
        }
        // Storage runs down the columns, so t = 5 is reported as E(2,3).
        const unsigned row = static_cast<unsigned>(t % 2) + 1;
        const unsigned long long column = t / 2 + 1;
        if (p == 0) {
            throw IntakeError(argument.reason,
                              "%s has E(%u,%llu) = %.17g, which is not a column of A: A has no "
                              "columns, so E must have no edges",
                              argument.name, row, column, endpoint);
        }
        throw IntakeError(argument.reason,
                          "%s has E(%u,%llu) = %.17g, which is not a column of A: endpoints, "
                          "truncated toward zero, must lie in 1..%llu",
                          argument.name, row, column, endpoint,
                          static_cast<unsigned long long>(p));
    }
    // The values are handed on as given, not truncated, so whoever reads an endpoint must truncate
    // it in the same way.
    return EdgeMatrix{edges.data, edges.cols};
}

OptionSource::OptionSource(const mxArray* opts, Argument argument) : structure_(nullptr)
{
    if (mxIsStruct(opts)) {
        if (mxGetNumberOfElements(opts) > 0) {
            structure_ = opts;
        }
        return;
    }
    // Only an empty double counts; an empty cell or character array is refused below.
    if (mxIsDouble(opts) && mxGetNumberOfElements(opts) == 0) {
        return;  // [] stands for "no options"
    }
    char given[160];
    describeArray(opts, given, sizeof given);
    throw IntakeError(argument.reason,
                      "%s must be a structure of options (or [] for none); got %s",
                      argument.name, given);
}

const mxArray* OptionSource::field(const char* name) const
{
    return structure_ != nullptr ? mxGetField(structure_, 0, name) : nullptr;
}

// Only an absent field gives the default. A field set to [] is an error, because the scalar reader
// wants exactly one element; readArrayOption treats it as not given.
double readScalarOption(const OptionSource& options, const char* name, double defaultValue)
{
    const mxArray* value = options.field(name);
    return value != nullptr ? readRealScalar(value, optionArgument(OptionName(name)))
                            : defaultValue;
}

std::uint64_t readIterationOption(const OptionSource& options, const char* name,
                                  double defaultValue)
{
    const mxArray* value = options.field(name);
    // The default skips the range check, so it must itself be non-negative and below 2^64.
    return value != nullptr ? readIterationCount(value, optionArgument(OptionName(name)))
                            : static_cast<std::uint64_t>(defaultValue);
}

double readPositiveOption(const OptionSource& options, const char* name, double defaultValue)
{
    const mxArray* value = options.field(name);
    return value != nullptr ? readPositiveFinite(value, optionArgument(OptionName(name)))
                            : defaultValue;
}

const double* readArrayOption(const OptionSource& options, const char* name,
                              std::uint64_t atLeast, const char* countMeaning)
{
    const mxArray* value = options.field(name);
    if (value == nullptr) {
        return nullptr;
    }
    const OptionName optionName(name);
    // Runs before the emptiness test, so an empty value of another class, such as {}, is an error
    // and not "not given".
    requireRealFullDouble(value, optionArgument(optionName), "a real full double array");
    // A value without data stands for "not given". Octave reports a non-null
    // data pointer for an empty array, so the element count decides too.
    if (mxGetNumberOfElements(value) == 0 || mxGetPr(value) == nullptr) {
        return nullptr;
    }
    return readRealValues(value, optionArgument(optionName), atLeast, countMeaning);
}
