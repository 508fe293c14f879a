// Typed readers for the arguments of a plug-in call. Each reader has one job,
// checks an array's class before it touches the data (Octave aborts on
// mxGetPr, mxGetScalar or mxGetField of a function handle or an object), and
// throws an IntakeError whose message names the argument, what was expected
// and what was given. Nothing here allocates or writes into an input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mex.h"

#if defined(__GNUC__)
#define EDGEDIFF_PRINTF_FORMAT(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define EDGEDIFF_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

// Reasons, the part of an error identifier after "<plugin>:".
namespace intakeReason {
constexpr const char* notEnoughInputs = "notEnoughInputs";
constexpr const char* tooManyOutputs = "tooManyOutputs";
constexpr const char* invalidInput = "invalidInput";
constexpr const char* invalidOption = "invalidOption";
constexpr const char* outOfMemory = "outOfMemory";
constexpr const char* internalError = "internalError";
}  // namespace intakeReason

// A failed check. The gateway catches it and raises it as a host error only
// after every C++ object of the call is gone, because mexErrMsgIdAndTxt does
// not return (it longjmps in MATLAB and throws in Octave). The text is held in
// place so that building the error allocates nothing.
class IntakeError {
public:
    IntakeError(const char* reason, const char* format, ...) EDGEDIFF_PRINTF_FORMAT(3, 4);

    const char* reason() const { return reason_; }
    const char* message() const { return message_; }

private:
    const char* reason_;  // one of intakeReason
    char message_[480];
};

// An argument as the messages name it ("A (input 1)", "opts.rho"), and the
// reason its errors carry (invalidInput for the six inputs, invalidOption for
// the fields of opts).
struct Argument {
    const char* name;
    const char* reason;
};

inline Argument inputArgument(const char* name)
{
    return Argument{name, intakeReason::invalidInput};
}

// Writes a short description of `value` for messages, e.g. "a 30-by-2 double
// array", "a complex 1-by-1 double array", "a function handle". Reads only the
// class and the dimensions, never the data.
void describeArray(const mxArray* value, char* text, std::size_t capacity);

// A real, full (not sparse), two-dimensional double matrix.
struct DoubleMatrix {
    const double* data;  // column-major; may be null when the matrix is empty
    std::uint64_t rows;
    std::uint64_t cols;
};
DoubleMatrix readRealMatrix(const mxArray* value, Argument argument);

// The data of a real, full double array with at least `atLeast` elements, of
// any shape. `countMeaning` completes the message, e.g. "one per row of A".
const double* readRealValues(const mxArray* value, Argument argument, std::uint64_t atLeast,
                             const char* countMeaning);

// The value of a real numeric scalar of any numeric class.
double readRealScalar(const mxArray* value, Argument argument);

// A real numeric scalar that is finite, not negative and below 2^64,
// truncated toward zero (2.9 gives 2, 0.5 gives 0).
std::uint64_t readIterationCount(const mxArray* value, Argument argument);

// A real numeric scalar that is positive and finite.
double readPositiveFinite(const mxArray* value, Argument argument);

// The edge matrix E: a real full 2-by-nEdges double matrix whose values,
// truncated toward zero, lie in 1..p. Returns its data and nEdges.
struct EdgeMatrix {
    const double* data;  // 2*nEdges values in storage order
    std::uint64_t nEdges;
};
EdgeMatrix readEdgeMatrix(const mxArray* value, Argument argument, std::uint64_t p);

// The options: element 0 of a structure, or none at all when the caller
// passed [] or a structure array without elements. (Octave's mxGetField on an
// empty structure array returns garbage, so the element count is checked
// first.)
class OptionSource {
public:
    OptionSource(const mxArray* opts, Argument argument);

    // The value of field `name` of element 0, or null when there is no such
    // field (or no options at all).
    const mxArray* field(const char* name) const;

private:
    const mxArray* structure_;  // null when there are no options
};

// Optional fields of element 0 of the options. A scalar option takes its
// default when absent; an array option is null when absent or when its value
// has no data (an empty array).
double readScalarOption(const OptionSource& options, const char* name, double defaultValue);
std::uint64_t readIterationOption(const OptionSource& options, const char* name,
                                  double defaultValue);
double readPositiveOption(const OptionSource& options, const char* name, double defaultValue);
const double* readArrayOption(const OptionSource& options, const char* name,
                              std::uint64_t atLeast, const char* countMeaning);
