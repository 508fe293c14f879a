// Python objects to the call layer's plain descriptions. Numbers, sequences
// and numpy arrays of integers or floats are read as float64 in column-major
// (Fortran) order: an array that already is float64, aligned and
// Fortran-contiguous is read in place, anything else is converted into a new
// array once (see the module's documentation of what is copied). Booleans
// are switches (logical values), as in the MEX files. The converted arrays
// are kept alive in `keep` for as long as the call runs. Nothing here writes
// into a caller's array.
#pragma once

#include <pybind11/numpy.h>

#include "call_values.h"

// How an argument is laid out for the rules: A keeps its true number of
// dimensions (it must be a matrix); every other argument is a vector or a
// scalar, seen as an L-by-1 column.
enum class ValueShape { matrix, vector };

// The float64 Fortran-ordered array the core reads for `object`: the object
// itself when it already is one, a converted copy otherwise. Null (an empty
// handle) when `object` does not hold real numbers (booleans included).
pybind11::object coreArray(pybind11::handle object);

// Describes one argument (or option value) and keeps what it reads alive.
ValueView describeValue(pybind11::handle object, ValueShape shape, pybind11::list& keep);

// Reads the edges: None or an empty array for no edges, otherwise an (m, 2)
// integer array of 0-based indices (read in place when int64, converted
// otherwise). Throws CallError for anything else, naming the argument `name`.
EdgeInput describeEdges(pybind11::handle object, const std::string& name, pybind11::list& keep);

// "a float64 array of shape (12, 6)", "a float64 scalar", "an object of type
// dict": the words messages use for what was passed.
std::string describePython(pybind11::handle object);

// Text as a message shows it: a NUL character, which would end the message
// there, written as \x00.
std::string visibleText(const std::string& text);
