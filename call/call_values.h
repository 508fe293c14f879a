// A call as every host hands it to the call layer: each argument described in
// plain values (what kind of array it is, its sizes, a pointer to its doubles
// when it is a real full double array, and the host's own words for it), and
// the fields of the options. No host type appears here; the MEX gateway and
// the Python module each fill these records from their own arrays.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ValueView {
    bool realFullDouble = false;  // real, full (not sparse) doubles: `data` may be read
    bool realNumeric = false;     // real numeric of any class: `scalar` holds its value when count is 1
    bool logical = false;         // a logical (boolean) array: `scalar` holds 0 or 1 when count is 1
    bool text = false;            // a character array: `textValue` holds it
    const double* data = nullptr; // may be null when the array is empty
    std::uint64_t rows = 0;       // first dimension
    std::uint64_t cols = 0;       // product of the others
    std::uint64_t ndims = 2;
    std::uint64_t count = 0;      // number of elements
    double scalar = 0.0;
    std::string textValue;
    std::string given;            // the host's description, e.g. "a 12-by-6 single array"
    std::string hint;             // a conversion hint for near misses, e.g. " (convert with double(...))"
    // A real sparse double matrix in compressed columns: `data` holds its
    // `nonZeros` stored values, `colptr` the cols + 1 offsets and `rowind`
    // the row of each value (increasing in each column), both integers
    // `indexBytes` wide (4 or 8, read as signed). The call layer checks the
    // structure before it trusts it.
    bool realSparseDouble = false;
    const void* colptr = nullptr;
    const void* rowind = nullptr;
    int indexBytes = 8;
    std::uint64_t nonZeros = 0;
};

// The options: the fields of element 0 of a structure, none at all, or
// something that is not a structure.
struct OptionsView {
    enum class Kind { none, structure, invalid };
    Kind kind = Kind::none;
    std::string given;  // for `invalid`: the host's description of what was passed
    std::vector<std::pair<std::string, ValueView>> fields;
};

// How messages name the arguments: the MEX host says "A (input 1)" and
// "opts.rho"; another host may use its own parameter names and 0-based
// positions.
struct ArgumentNames {
    std::string A = "A (input 1)";
    std::string y = "y (input 2)";
    std::string E = "E (input 3)";
    std::string lambda1 = "lambda1 (input 4)";
    std::string lambda2 = "lambda2 (input 5)";
    std::string options = "opts (input 6)";
    std::string optionPrefix = "opts.";
    // What one weight per edge means, in the message about too few weights.
    std::string edgeCount = "one per edge, the columns of E";
    // Element positions in messages: 1-based "A(3,5)", or 0-based "A[2, 4]".
    bool zeroBasedIndices = false;
    // A y longer than the rows of A: an error, or (the MEX files, where
    // callers may rely on it) the warning <plugin>:longResponse.
    bool longResponseIsError = false;
};

// The edges, in one of two forms: the MEX form, a 2-by-nEdges matrix of
// 1-based doubles (truncated toward zero), or 0-based integer pairs (nEdges
// rows of two, element (k, c) at pairs[k*rowStride + c*colStride]).
struct EdgeInput {
    bool zeroBasedPairs = false;
    ValueView matrix;                   // the 1-based form
    const std::int64_t* pairs = nullptr;  // the 0-based form
    std::uint64_t nPairs = 0;
    std::int64_t rowStride = 2;
    std::int64_t colStride = 1;
};

struct CallArguments {
    ValueView A;
    ValueView y;
    EdgeInput E;
    ValueView lambda1;
    ValueView lambda2;
    OptionsView options;
    ArgumentNames names;
};
