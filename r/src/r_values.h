// R values to the call layer's plain descriptions. Double vectors and
// matrices are read in place; integer vectors (NA becomes NaN) are copied
// into doubles held by `keep`; logical values are switches, as logical
// arrays are in the MEX files; a character vector of one element is text.
// Only accessors that neither allocate nor raise R errors are used, so
// nothing here can leave through an R error. Nothing writes into an R value.
#pragma once

#include <list>
#include <string>
#include <vector>

#define R_NO_REMAP
#include <Rinternals.h>

#include "call_values.h"

// What the R function hands over as options: a named list.
// Throws CallError when it is not one.
OptionsView describeOptions(SEXP options, std::list<std::vector<double>>& keep);

// How an argument is laid out for the rules: A keeps its true number of
// dimensions (a plain vector is refused as not a matrix); every other
// argument may be a plain vector, seen as an L-by-1 column.
enum class ValueShape { matrix, vector };

// Describes one argument (or option value); converted copies live in `keep`
// as long as the call runs.
ValueView describeValue(SEXP value, ValueShape shape, std::list<std::vector<double>>& keep);

// "a 12-by-6 double matrix", "a character vector of length 3", "a factor of
// length 12", "a data frame", "NULL": the words messages use for a value.
std::string describeR(SEXP value);
