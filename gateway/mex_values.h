// mxArray to the call layer's plain descriptions. Each reader checks an
// array's class before it touches the data (Octave aborts on mxGetPr,
// mxGetScalar or mxGetField of a function handle or an object). Nothing here
// writes into an input.
#pragma once

#include "call_values.h"
#include "mex.h"

// Describes one array: its kind, sizes, doubles (when real full double), its
// scalar value (when real numeric or logical with one element), its text
// (when a character array) and the words messages use for it.
ValueView describeValue(const mxArray* value);

// The options argument: [] or a structure array without elements stand for
// none; otherwise every field of element 0 is described.
OptionsView describeOptions(const mxArray* opts);
