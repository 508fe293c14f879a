// The host's side of a call in the call-layer tests: a real matrix and a text
// value described as a host adapter describes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "call_values.h"

inline ValueView realMatrix(const std::vector<double>& data, std::uint64_t rows,
                            std::uint64_t cols)
{
    ValueView view;
    view.realFullDouble = true;
    view.realNumeric = true;
    view.data = data.data();
    view.rows = rows;
    view.cols = cols;
    view.count = rows * cols;
    view.scalar = view.count == 1 ? data[0] : 0.0;
    view.given = "a matrix";
    return view;
}

inline ValueView text(const char* value)
{
    ValueView view;
    view.text = true;
    view.textValue = value;
    view.rows = 1;
    view.cols = std::strlen(value);
    view.count = view.cols;
    view.given = std::string("'") + value + "'";
    return view;
}
