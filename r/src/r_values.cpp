/*
 * Turns R values into ValueView and OptionsView descriptions that can be read without further R
 * calls to classify them. describeOptions passes each list element to describeValue, which first
 * records the wording from describeR, then tests for a sparse view, classed objects, text,
 * logicals, other types and finally numbers, returning at the first match. Dimensions come from
 * one helper, so wording and layout agree. Views may point into R's own memory or into vectors
 * appended to the caller's list, so both must outlive the views.
 */
#include "r_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "call_error.h"

namespace {

// The dimensions of an R array: the "dim" attribute, or one dimension of
// its length for a plain vector.
std::vector<std::uint64_t> dimensionsOf(SEXP value)
{
    const SEXP dim = Rf_getAttrib(value, R_DimSymbol);
    std::vector<std::uint64_t> dims;
    if (TYPEOF(dim) == INTSXP) {
        for (R_xlen_t d = 0; d < Rf_xlength(dim); ++d) {
            dims.push_back(static_cast<std::uint64_t>(INTEGER(dim)[d]));
        }
    }
    // Guarantees at least one entry, which fillDimensions relies on when it reads dims[0].
    if (dims.empty()) {
        dims.push_back(static_cast<std::uint64_t>(Rf_xlength(value)));
    }
    return dims;
}

// Returns null for types without a word here, such as functions and environments; describeR then
// words those itself.
const char* typeWord(SEXP value)
{
    switch (TYPEOF(value)) {
    case REALSXP:
        return "double";
    case INTSXP:
        return "integer";
    case LGLSXP:
        return "logical";
    case STRSXP:
        return "character";
    case CPLXSXP:
        return "complex";
    case RAWSXP:
        return "raw";
    case VECSXP:
        return "list";
    default:
        return nullptr;
    }
}

void fillDimensions(ValueView& view, SEXP value, ValueShape shape)
{
    const std::vector<std::uint64_t> dims = dimensionsOf(value);
    view.count = static_cast<std::uint64_t>(Rf_xlength(value));
    view.rows = dims[0];
    // Trailing dimensions are folded into the column count: a 2-by-3-by-4 array gives rows 2, cols
    // 12 and ndims 3. For a plain vector the empty product leaves one column.
    std::uint64_t rest = 1;
    for (std::size_t d = 1; d < dims.size(); ++d) {
        rest *= dims[d];
    }
    view.cols = rest;
    // A vector of length 5 gets ndims 1 when a matrix is wanted, so it can be told from a 5-by-1
    // matrix, and ndims 2 otherwise.
    view.ndims = dims.size() == 1 && shape == ValueShape::matrix
                     ? 1
                     : std::max<std::uint64_t>(2, dims.size());
}

// The R side's view of a dgCMatrix (csc_view in R/inputs.R): a list of the
// column offsets, the 0-based row indices (integers), the values (doubles)
// and the two dimensions. Null when `value` is not one.
bool isSparseView(SEXP value)
{
    // Type and length are settled first, because VECTOR_ELT below needs a list with four elements.
    if (TYPEOF(value) != VECSXP || Rf_xlength(value) != 4 ||
        !Rf_inherits(value, "edgediff_csc")) {
        return false;
    }
    const SEXP dims = VECTOR_ELT(value, 3);
    // The short-circuit order matters: each INTEGER read follows the check of that element's type
    // and length. There must be one more column offset than columns, and as many row indices as
    // values. The offsets and indices themselves are not examined here.
    return TYPEOF(VECTOR_ELT(value, 0)) == INTSXP && TYPEOF(VECTOR_ELT(value, 1)) == INTSXP &&
           TYPEOF(VECTOR_ELT(value, 2)) == REALSXP && TYPEOF(dims) == INTSXP &&
           Rf_xlength(dims) == 2 && INTEGER(dims)[0] >= 0 && INTEGER(dims)[1] >= 0 &&
           Rf_xlength(VECTOR_ELT(value, 0)) == static_cast<R_xlen_t>(INTEGER(dims)[1]) + 1 &&
           Rf_xlength(VECTOR_ELT(value, 1)) == Rf_xlength(VECTOR_ELT(value, 2));
}

}  // namespace

std::string describeR(SEXP value)
{
    if (value == R_NilValue) {
        return "NULL";
    }
    // The sparse view is stored as a list, so it has to be recognised before the type words, which
    // would call it a list of length 4.
    if (isSparseView(value)) {
        const int* dims = INTEGER(VECTOR_ELT(value, 3));
        return formatMessage("a %d-by-%d dgCMatrix", dims[0], dims[1]);
    }
    if (Rf_inherits(value, "data.frame")) {
        return "a data frame";
    }
    // A factor is stored as integers; without this test it would be described as an integer
    // vector.
    if (Rf_inherits(value, "factor")) {
        return formatMessage("a factor of length %lld", static_cast<long long>(Rf_xlength(value)));
    }
    if (Rf_isS4(value)) {
        const SEXP klass = Rf_getAttrib(value, R_ClassSymbol);
        if (TYPEOF(klass) == STRSXP && Rf_xlength(klass) >= 1) {
            return std::string("an object of class ") + CHAR(STRING_ELT(klass, 0));
        }
        return "an S4 object";
    }
    const char* word = typeWord(value);
    if (word == nullptr) {
        if (Rf_isFunction(value)) {
            return "a function";
        }
        return std::string("an R object of type ") + Rf_type2char(TYPEOF(value));
    }
    const std::vector<std::uint64_t> dims = dimensionsOf(value);
    // dimensionsOf also gives one entry for a plain vector, so only the attribute itself tells a
    // vector from a one-dimensional array.
    const bool hasDim = Rf_getAttrib(value, R_DimSymbol) != R_NilValue;
    if (!hasDim) {
        if (TYPEOF(value) == VECSXP) {
            return formatMessage("a list of length %lld", static_cast<long long>(Rf_xlength(value)));
        }
        return formatMessage("a %s vector of length %lld", word,
                             static_cast<long long>(Rf_xlength(value)));
    }
    std::string shape;
    for (std::size_t d = 0; d < dims.size(); ++d) {
        shape += (d ? "-by-" : "") + std::to_string(dims[d]);
    }
    // Exactly two dimensions make a matrix: dims 12 and 6 give "a 12-by-6 double matrix", while 2,
    // 3 and 4 give "a 2-by-3-by-4 double array".
    return "a " + shape + " " + word + (dims.size() == 2 ? " matrix" : " array");
}

ValueView describeValue(SEXP value, ValueShape shape, std::list<std::vector<double>>& keep)
{
    ValueView view;
    // Set before any branch, so every return below carries the wording, including those that leave
    // the data unset.
    view.given = describeR(value);
    // Only a matrix argument may be sparse. With the vector shape the same value falls through to
    // the other types and gets no data pointer.
    if (shape == ValueShape::matrix && isSparseView(value)) {
        // Read in place; the call layer checks the structure and values.
        const int* dims = INTEGER(VECTOR_ELT(value, 3));
        view.realSparseDouble = true;
        view.rows = static_cast<std::uint64_t>(dims[0]);
        view.cols = static_cast<std::uint64_t>(dims[1]);
        view.ndims = 2;
        // The count covers the full matrix, zeros included, unlike nonZeros. The factors are
        // already 64 bits wide, so 100000 by 100000 gives 10000000000 without overflow.
        view.count = view.rows * view.cols;
        view.colptr = INTEGER(VECTOR_ELT(value, 0));
        view.rowind = INTEGER(VECTOR_ELT(value, 1));
        view.indexBytes = 4;
        view.nonZeros = static_cast<std::uint64_t>(Rf_xlength(VECTOR_ELT(value, 2)));
        view.data = view.nonZeros > 0 ? REAL(VECTOR_ELT(value, 2)) : nullptr;
        return view;
    }
    const int type = TYPEOF(value);
    const bool object = Rf_inherits(value, "factor") || Rf_inherits(value, "data.frame") ||
                        Rf_isS4(value);
    // Classed objects return before their storage type is looked at; otherwise a factor's codes
    // would pass as numbers. Their dimensions are left unfilled.
    if (object) {
        if (Rf_inherits(value, "factor")) {
            view.hint = " (a factor holds category codes; convert its labels with "
                        "as.numeric(as.character(.)))";
        } else if (Rf_inherits(value, "data.frame")) {
            view.hint = " (convert with as.matrix(.))";
        }
        return view;
    }
    if (type == STRSXP) {
        fillDimensions(view, value, shape);
        // Only a single string that is not NA counts as text; other character vectors keep just
        // their dimensions and wording.
        if (Rf_xlength(value) == 1 && STRING_ELT(value, 0) != NA_STRING) {
            view.text = true;
            view.textValue = CHAR(STRING_ELT(value, 0));
        }
        return view;
    }
    if (type == LGLSXP) {
        fillDimensions(view, value, shape);
        view.logical = true;
        if (view.count == 1) {
            const int flag = LOGICAL(value)[0];
            // NA_LOGICAL is a non-zero integer, so it must be tested first or NA would read as 1.
            view.scalar = flag == NA_LOGICAL ? std::numeric_limits<double>::quiet_NaN()
                                             : (flag ? 1.0 : 0.0);
        }
        view.hint = " (logical values are switches, not numbers: 1 * (.) converts them)";
        return view;
    }
    // Complex, raw, list and remaining types get dimensions but neither a data pointer nor the
    // numeric flags.
    if (type != REALSXP && type != INTSXP) {
        if (type == CPLXSXP) {
            view.hint = " (take Re(.) for the real part)";
        }
        fillDimensions(view, value, shape);
        return view;
    }
    fillDimensions(view, value, shape);
    view.realFullDouble = true;
    view.realNumeric = true;
    if (type == REALSXP) {
        view.data = Rf_xlength(value) > 0 ? REAL(value) : nullptr;
    } else {
        // Integers are numbers in R as much as doubles are: copy them.
        keep.emplace_back(static_cast<std::size_t>(Rf_xlength(value)));
        // Appending to a std::list does not relocate earlier entries, so pointers handed out for
        // previous arguments stay valid as this one is added.
        std::vector<double>& copy = keep.back();
        const int* source = INTEGER(value);
        for (std::size_t t = 0; t < copy.size(); ++t) {
            // NA_INTEGER is the smallest int, so a plain cast would turn a missing value into
            // -2147483648.
            copy[t] = source[t] == NA_INTEGER ? std::numeric_limits<double>::quiet_NaN()
                                              : static_cast<double>(source[t]);
        }
        view.data = copy.empty() ? nullptr : copy.data();
    }
    // A count of 1 means data is not null here, for doubles and converted integers alike.
    if (view.count == 1) {
        view.scalar = view.data[0];
    }
    return view;
}

OptionsView describeOptions(SEXP options, std::list<std::vector<double>>& keep)
{
    OptionsView view;
    if (options == R_NilValue) {
        return view;
    }
    // A non-list is recorded as invalid along with its wording, and its contents are not read.
    if (TYPEOF(options) != VECSXP) {
        view.kind = OptionsView::Kind::invalid;
        view.given = describeR(options);
        return view;
    }
    view.kind = OptionsView::Kind::structure;
    const SEXP names = Rf_getAttrib(options, R_NamesSymbol);
    for (R_xlen_t k = 0; k < Rf_xlength(options); ++k) {
        std::string name;
        // An unnamed list has no names vector. Its elements, like those named NA, are kept under
        // an empty name, and repeated names stay as separate fields in list order.
        if (TYPEOF(names) == STRSXP && STRING_ELT(names, k) != NA_STRING) {
            name = CHAR(STRING_ELT(names, k));
        }
        view.fields.emplace_back(name, describeValue(VECTOR_ELT(options, k), ValueShape::vector, keep));
    }
    return view;
}
