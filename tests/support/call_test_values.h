// The host's side of a call in the call-layer tests: a real matrix, a text
// value and a sparse matrix described as a host adapter describes them.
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
    view.data = data.empty() ? nullptr : data.data();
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

// A CSC matrix as a host holds it, with indices of either width.
struct HostSparse {
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    std::vector<std::int64_t> colptr64, rowind64;
    std::vector<std::int32_t> colptr32, rowind32;
    std::vector<double> values;

    // The CSC form of a dense n-by-p matrix (its non-zero entries).
    static HostSparse fromDense(const std::vector<double>& A, std::uint64_t n, std::uint64_t p)
    {
        HostSparse out;
        out.rows = n;
        out.cols = p;
        out.colptr64.push_back(0);
        for (std::uint64_t j = 0; j < p; ++j) {
            for (std::uint64_t i = 0; i < n; ++i) {
                if (A[i + j * n] != 0.0) {
                    out.rowind64.push_back(static_cast<std::int64_t>(i));
                    out.values.push_back(A[i + j * n]);
                }
            }
            out.colptr64.push_back(static_cast<std::int64_t>(out.rowind64.size()));
        }
        out.sync32();
        return out;
    }
    void sync32()
    {
        colptr32.assign(colptr64.begin(), colptr64.end());
        rowind32.assign(rowind64.begin(), rowind64.end());
    }
    ValueView view(int indexBytes) const
    {
        ValueView v;
        v.realSparseDouble = true;
        v.rows = rows;
        v.cols = cols;
        v.count = rows * cols;
        v.data = values.data();
        v.indexBytes = indexBytes;
        v.colptr = indexBytes == 4 ? static_cast<const void*>(colptr32.data()) : colptr64.data();
        v.rowind = indexBytes == 4 ? static_cast<const void*>(rowind32.data()) : rowind64.data();
        v.nonZeros = values.size();
        v.given = "a sparse matrix";
        return v;
    }
};
