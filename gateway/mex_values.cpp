#include "mex_values.h"

#include <cstdio>
#include <string>

namespace {

// A hint for the common near misses of "a real full double array".
const char* conversionHint(const mxArray* value)
{
    if (mxIsComplex(value)) {
        return "";
    }
    if (mxIsSparse(value)) {
        return mxIsDouble(value) ? " (convert with full(...))" : " (convert with double(...))";
    }
    if (!mxIsComplex(value) && (mxIsNumeric(value) || mxIsLogical(value))) {
        return " (convert with double(...))";
    }
    return "";
}

std::string describeDimensions(const mxArray* value)
{
    const mwSize count = mxGetNumberOfDimensions(value);
    const mwSize* dims = mxGetDimensions(value);
    std::string text;
    char part[32];
    for (mwSize d = 0; d < count; ++d) {
        std::snprintf(part, sizeof part, d == 0 ? "%llu" : "-by-%llu",
                      static_cast<unsigned long long>(dims[d]));
        text += part;
    }
    return text;
}

// "a 30-by-2 double array", "a complex 1-by-1 double array", "a function
// handle". Reads only the class and the dimensions, never the data.
std::string describeArray(const mxArray* value)
{
    const mxClassID id = mxGetClassID(value);
    if (id == mxFUNCTION_CLASS) {
        return "a function handle";
    }
    const bool plainClass = id == mxCELL_CLASS || id == mxSTRUCT_CLASS || id == mxLOGICAL_CLASS ||
                            id == mxCHAR_CLASS || mxIsNumeric(value);
    if (!plainClass) {
        return std::string("an object of class ") + mxGetClassName(value);
    }
    const char* kind = id == mxSTRUCT_CLASS ? "structure" : mxGetClassName(value);
    return "a " + describeDimensions(value) + " " + (mxIsSparse(value) ? "sparse " : "") +
           (mxIsComplex(value) ? "complex " : "") + kind + " array";
}

}  // namespace

ValueView describeValue(const mxArray* value)
{
    ValueView view;
    const mxClassID id = mxGetClassID(value);
    const bool plainClass = id == mxCELL_CLASS || id == mxSTRUCT_CLASS || id == mxLOGICAL_CLASS ||
                            id == mxCHAR_CLASS || mxIsNumeric(value);
    view.given = describeArray(value);
    if (!plainClass) {
        return view;  // function handles and objects: nothing else is read
    }
    view.count = mxGetNumberOfElements(value);
    view.ndims = mxGetNumberOfDimensions(value);
    view.rows = mxGetM(value);
    view.cols = mxGetN(value);
    view.hint = conversionHint(value);
    const bool real = !mxIsComplex(value);
    view.realNumeric = real && mxIsNumeric(value);
    view.logical = mxIsLogical(value);
    view.realFullDouble = real && mxIsDouble(value) && !mxIsSparse(value);
    if (view.realFullDouble) {
        view.data = mxGetPr(value);
    }
    // A real sparse double matrix: its compressed columns, read in place
    // (mwIndex is 64 bits wide in both hosts' 64-bit builds).
    if (real && mxIsDouble(value) && mxIsSparse(value) && view.ndims == 2) {
        view.realSparseDouble = true;
        view.data = mxGetPr(value);
        view.colptr = mxGetJc(value);
        view.rowind = mxGetIr(value);
        view.indexBytes = static_cast<int>(sizeof(mwIndex));
        view.nonZeros = static_cast<std::uint64_t>(mxGetJc(value)[view.cols]);
    }
    if ((view.realNumeric || view.logical) && view.count == 1) {
        view.scalar = mxGetScalar(value);
    }
    if (id == mxCHAR_CLASS) {
        view.text = true;
        char* text = mxArrayToString(value);
        if (text != nullptr) {
            view.textValue = text;
            mxFree(text);
        }
    }
    return view;
}

OptionsView describeOptions(const mxArray* opts)
{
    OptionsView view;
    if (mxIsStruct(opts)) {
        // Octave's mxGetField on an empty structure array returns garbage, so
        // the element count is checked first.
        if (mxGetNumberOfElements(opts) == 0) {
            return view;
        }
        view.kind = OptionsView::Kind::structure;
        const int count = mxGetNumberOfFields(opts);
        for (int f = 0; f < count; ++f) {
            const char* name = mxGetFieldNameByNumber(opts, f);
            const mxArray* field = mxGetFieldByNumber(opts, 0, f);
            if (name == nullptr || field == nullptr) {
                continue;
            }
            view.fields.emplace_back(name, describeValue(field));
        }
        return view;
    }
    if (mxIsDouble(opts) && mxGetNumberOfElements(opts) == 0) {
        return view;  // [] stands for "no options"
    }
    view.kind = OptionsView::Kind::invalid;
    view.given = describeArray(opts);
    return view;
}
