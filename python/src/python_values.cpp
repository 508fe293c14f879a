#include "python_values.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <pybind11/numpy.h>

#include "call_error.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// "a" or "an" before a word as it is read aloud ("an int64", "a uint8").
std::string withArticle(const std::string& word)
{
    const bool vowel = !word.empty() && std::string("aeioAEIO").find(word[0]) != std::string::npos;
    return (vowel ? "an " : "a ") + word;
}

std::string shapeText(const py::array& array)
{
    std::string text = "(";
    for (py::ssize_t d = 0; d < array.ndim(); ++d) {
        text += std::to_string(array.shape(d));
        if (d + 1 < array.ndim() || array.ndim() == 1) {
            text += d + 1 < array.ndim() ? ", " : ",";
        }
    }
    return text + ")";
}

bool isSparse(py::handle object)
{
    const py::dict modules = py::module_::import("sys").attr("modules");
    if (!modules.contains("scipy.sparse")) {
        return false;  // nothing can be a sparse matrix before scipy.sparse is imported
    }
    return py::module_::import("scipy.sparse").attr("issparse")(object).cast<bool>();
}

std::string dtypeName(const py::array& array)
{
    return py::str(array.dtype()).cast<std::string>();
}

// numpy's view of `object`, or an empty handle when numpy cannot make one (a
// ragged list, for instance: a ValueError or TypeError, whose text goes to
// `why`). Any other exception (KeyboardInterrupt, the object's own errors
// from __array__) is the caller's and propagates as it is.
py::object asArray(py::handle object, std::string* why = nullptr)
{
    try {
        return py::module_::import("numpy").attr("asarray")(object);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_ValueError) && !error.matches(PyExc_TypeError)) {
            throw;
        }
        if (why != nullptr) {
            *why = std::string(py::str(error.type().attr("__name__"))) + ": " +
                   py::str(error.value()).cast<std::string>();
        }
        return py::object();
    }
}

// A Python int beyond int64 (numpy would make an object array of it) as the
// float it is closest to, so that the rules can say it is out of range; any
// other object as it is.
py::object widenLargeInt(py::handle object)
{
    if (!PyLong_Check(object.ptr()) || PyBool_Check(object.ptr())) {
        return py::reinterpret_borrow<py::object>(object);
    }
    int overflow = 0;
    PyLong_AsLongLongAndOverflow(object.ptr(), &overflow);
    if (overflow == 0) {
        return py::reinterpret_borrow<py::object>(object);
    }
    const double value = PyLong_AsDouble(object.ptr());
    if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();  // beyond every float: Inf says as much
        return py::float_(overflow > 0 ? HUGE_VAL : -HUGE_VAL);
    }
    return py::float_(value);
}

char dtypeKind(const py::array& array)
{
    return array.dtype().kind();
}

bool numericKind(char kind)
{
    return kind == 'i' || kind == 'u' || kind == 'f';
}

// numpy's view of `object` when it holds real numbers or booleans, with its
// dtype kind in `kind` ('b' booleans, 'i'/'u' integers, 'f' floats);
// otherwise an empty handle.
py::object realOrBooleanArray(py::handle object, char& kind, std::string* why = nullptr)
{
    kind = 0;
    if (py::isinstance<py::str>(object) || object.is_none() || isSparse(object)) {
        return py::object();
    }
    const py::object array = asArray(widenLargeInt(object), why);
    if (!array) {
        return py::object();
    }
    kind = dtypeKind(py::reinterpret_borrow<py::array>(array));
    return numericKind(kind) || kind == 'b' ? array : py::object();
}

// The float64 Fortran-ordered form of an array of numbers: the array itself
// when it already is float64, aligned and Fortran-contiguous, and a converted
// copy otherwise. Only numpy's C functions are called (asarray, array): a
// call into Python code can end a daemon thread at interpreter shutdown in
// the middle of this module's frames (see gil_release.h).
py::object asCoreArray(const py::object& array)
{
    const py::module_ np = py::module_::import("numpy");
    const py::object float64 = np.attr("float64");
    py::array converted = py::reinterpret_steal<py::array>(
        np.attr("asarray")(array, "dtype"_a = float64, "order"_a = "F").release());
    if (!(converted.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_)) {
        converted = py::reinterpret_steal<py::array>(
            np.attr("array")(converted, "dtype"_a = float64, "order"_a = "F", "copy"_a = true)
                .release());
    }
    return std::move(converted);
}

// A scipy.sparse matrix: read in place when it is a float64 CSC matrix (the
// package's functions convert any other real one to that form first, with
// sorted indices and duplicates summed; the call layer checks the
// structure), refused otherwise.
void describeSparse(py::handle object, ValueShape shape, ValueView& view, py::list& keep)
{
    const py::tuple dims = object.attr("shape");
    const std::string format = py::str(object.attr("format")).cast<std::string>();
    const char kind = py::reinterpret_borrow<py::object>(object.attr("dtype")).attr("kind")
                          .cast<std::string>()[0];
    if (kind == 'b') {
        view.hint = " (convert with .astype(float))";
    }
    if (shape != ValueShape::matrix) {
        view.hint = " (convert with .toarray())";
        return;
    }
    if (format != "csc" || kind != 'f' || dims.size() != 2 ||
        py::str(object.attr("dtype")).cast<std::string>() != "float64") {
        return;
    }
    const py::module_ np = py::module_::import("numpy");
    py::array data = np.attr("ascontiguousarray")(object.attr("data"));
    py::array indices = np.attr("ascontiguousarray")(object.attr("indices"));
    py::array indptr = np.attr("ascontiguousarray")(object.attr("indptr"));
    const auto integerKind = [](const py::array& array) {
        const char k = array.dtype().kind();
        return (k == 'i' || k == 'u') && array.ndim() == 1;
    };
    if (!integerKind(indices) || !integerKind(indptr) || data.ndim() != 1) {
        return;
    }
    if (indices.itemsize() != indptr.itemsize() || indices.dtype().kind() != 'i' ||
        (indices.itemsize() != 4 && indices.itemsize() != 8)) {
        indices = np.attr("asarray")(indices, "dtype"_a = np.attr("int64"));
        indptr = np.attr("asarray")(indptr, "dtype"_a = np.attr("int64"));
    }
    const std::uint64_t rows = dims[0].cast<std::uint64_t>();
    const std::uint64_t cols = dims[1].cast<std::uint64_t>();
    if (static_cast<std::uint64_t>(indptr.size()) != cols + 1 ||
        indices.size() < data.size()) {
        return;
    }
    keep.append(data);
    keep.append(indices);
    keep.append(indptr);
    view.realSparseDouble = true;
    view.rows = rows;
    view.cols = cols;
    view.ndims = 2;
    view.count = rows * cols;
    view.data = static_cast<const double*>(data.data());
    view.colptr = indptr.data();
    view.rowind = indices.data();
    view.indexBytes = static_cast<int>(indices.itemsize());
    view.nonZeros = static_cast<std::uint64_t>(data.size());
}

}  // namespace

std::string describePython(py::handle object)
{
    if (object.is_none()) {
        return "None";
    }
    if (isSparse(object)) {
        const py::tuple shape = object.attr("shape");
        return "a scipy.sparse matrix of shape (" + py::str(shape[0]).cast<std::string>() + ", " +
               py::str(shape[1]).cast<std::string>() + ") and dtype " +
               py::str(object.attr("dtype")).cast<std::string>();
    }
    if (py::isinstance<py::array>(object)) {
        const py::array array = py::reinterpret_borrow<py::array>(object);
        if (array.ndim() == 0) {
            return withArticle(dtypeName(array) + " scalar");
        }
        return withArticle(dtypeName(array) + " array of shape " + shapeText(array));
    }
    const py::module_ np = py::module_::import("numpy");
    if (py::isinstance(object, np.attr("generic"))) {
        return withArticle(py::str(object.attr("dtype")).cast<std::string>() + " scalar");
    }
    const std::string type =
        py::str(py::type::handle_of(object).attr("__name__")).cast<std::string>();
    if (py::isinstance<py::bool_>(object) || py::isinstance<py::int_>(object) ||
        py::isinstance<py::float_>(object) || PyComplex_Check(object.ptr()) ||
        py::isinstance<py::str>(object) || py::isinstance<py::list>(object) ||
        py::isinstance<py::tuple>(object)) {
        return withArticle(type);
    }
    return "an object of type " + type;
}

std::string visibleText(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\0') {
            shown += "\\x00";
        } else {
            shown += c;
        }
    }
    return shown;
}

py::object coreArray(py::handle object)
{
    char kind = 0;
    const py::object array = realOrBooleanArray(object, kind);
    return array && numericKind(kind) ? asCoreArray(array) : py::object();
}

ValueView describeValue(py::handle object, ValueShape shape, py::list& keep)
{
    ValueView view;
    view.given = describePython(object);
    if (py::isinstance<py::str>(object)) {
        view.text = true;
        view.textValue = visibleText(object.cast<std::string>());
        return view;
    }
    if (isSparse(object)) {
        describeSparse(object, shape, view, keep);
        return view;
    }
    char kind = 0;
    std::string why;
    const py::object found = realOrBooleanArray(object, kind, &why);
    if (!found) {
        if (!why.empty()) {
            view.hint = " (numpy.asarray could not convert it: " + why + ")";
        }
        return view;
    }
    if (kind == 'b') {
        // Refused where numbers are expected; a switch reads it.
        view.hint = " (convert with .astype(float))";
    }
    // Numbers are read as float64 (converted when they are not). Booleans
    // are switches, as logical arrays are in the MEX files: their value is
    // read when there is one, and they are not accepted as numbers.
    const py::array array = py::reinterpret_borrow<py::array>(
        numericKind(kind) ? asCoreArray(found) : found);
    keep.append(array);
    const py::ssize_t ndim = array.ndim();
    view.count = static_cast<std::uint64_t>(array.size());
    if (numericKind(kind)) {
        view.realFullDouble = true;
        view.realNumeric = true;
        view.data = static_cast<const double*>(array.data());
        if (view.count == 1) {
            view.scalar = view.data[0];
        }
    } else {
        view.logical = true;
        if (view.count == 1) {
            view.scalar = array.attr("item")(0).cast<bool>() ? 1.0 : 0.0;
        }
    }
    std::uint64_t rest = 1;
    for (py::ssize_t d = 1; d < ndim; ++d) {
        rest *= static_cast<std::uint64_t>(array.shape(d));
    }
    view.rows = ndim >= 1 ? static_cast<std::uint64_t>(array.shape(0)) : 1;
    view.cols = rest;
    // A matrix keeps its own number of dimensions, so that a vector or a
    // scalar given for A is refused; other arguments are columns.
    view.ndims = shape == ValueShape::matrix || ndim >= 2 ? static_cast<std::uint64_t>(ndim) : 2;
    return view;
}

EdgeInput describeEdges(py::handle object, const std::string& name, py::list& keep)
{
    EdgeInput input;
    input.zeroBasedPairs = true;
    if (object.is_none()) {
        return input;
    }
    const std::string expected =
        name + " must be an (m, 2) integer array of 0-based index pairs, one edge per row, "
               "or a scipy.sparse adjacency matrix";
    const py::object converted = isSparse(object) ? py::object() : asArray(object);
    if (!converted || py::isinstance<py::str>(object)) {
        throw CallError{callReason::invalidInput, expected + "; got " + describePython(object),
                        true};
    }
    py::array array = py::reinterpret_borrow<py::array>(converted);
    if (array.size() == 0) {
        return input;  // [] or an empty array: no edges, whatever its dtype
    }
    const char kind = dtypeKind(array);
    if (kind != 'i' && kind != 'u') {
        std::string hint;
        if (kind == 'f') {
            // np.loadtxt gives floats: say so when they are whole numbers.
            const py::module_ np = py::module_::import("numpy");
            const bool whole = np.attr("all")(np.attr("isfinite")(array)).cast<bool>() &&
                               np.attr("all")(np.attr("equal")(np.attr("floor")(array), array))
                                   .cast<bool>();
            if (whole) {
                hint = " (its values are whole numbers: convert with .astype(int))";
            }
        }
        throw CallError{callReason::invalidInput,
                        expected + "; got " + describePython(array) + hint, true};
    }
    if (array.ndim() != 2 || array.shape(1) != 2) {
        const char* hint =
            array.ndim() == 2 && array.shape(0) == 2 ? " (did you mean edges.T?)" : "";
        throw CallError{callReason::invalidInput,
                        name + " must be an (m, 2) array, one edge per row; got shape " +
                            shapeText(array) + hint,
                        false};
    }
    const py::module_ np = py::module_::import("numpy");
    if (!py::array_t<std::int64_t>::check_(array)) {
        py::object wide = array;
        if (kind == 'u' && array.itemsize() == 8) {
            // uint64 values past the int64 range are out of range anyway;
            // keep them so instead of letting them wrap to negative values.
            wide = np.attr("minimum")(array, std::numeric_limits<std::int64_t>::max());
        }
        array = py::reinterpret_steal<py::array>(
            wide.attr("astype")(np.attr("int64")).release());
    }
    if (array.strides(0) % 8 != 0 || array.strides(1) % 8 != 0 ||
        reinterpret_cast<std::uintptr_t>(array.data()) % alignof(std::int64_t) != 0) {
        array = py::reinterpret_steal<py::array>(np.attr("ascontiguousarray")(array).release());
    }
    keep.append(array);
    input.pairs = static_cast<const std::int64_t*>(array.data());
    input.nPairs = static_cast<std::uint64_t>(array.shape(0));
    input.rowStride = static_cast<std::int64_t>(array.strides(0) / 8);
    input.colStride = static_cast<std::int64_t>(array.strides(1) / 8);
    return input;
}
