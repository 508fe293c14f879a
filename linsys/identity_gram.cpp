/*
 * Decides by exact comparison whether A's columns are signed unit vectors in distinct rows, and
 * multiplies by such a matrix with one product per column. The tests collect rows and signs in a
 * local record and hand it over only on success, so a false answer leaves the caller's record as
 * it was. The two product functions need that record alone and do not read A again.
 */
#include "identity_gram.h"

#include <algorithm>

bool hasIdentityGram(const double* A, std::uint64_t n, std::uint64_t p, IdentityColumns* columns)
{
    if (p > n) {
        return false;  // p orthonormal columns need p rows
    }
    // Two columns that share a row would have the inner product +1 or -1 instead of 0, so each row
    // may be used once.
    std::vector<char> rowTaken(n, 0);
    IdentityColumns found;
    found.row.reserve(columns != nullptr ? p : 0);
    found.sign.reserve(columns != nullptr ? p : 0);
    for (std::uint64_t j = 0; j < p; ++j) {
        const double* column = A + j * n;
        // n is not a valid row and stands for "no entry yet"; a column still at n after its scan
        // is all zeros.
        std::uint64_t at = n;
        for (std::uint64_t i = 0; i < n; ++i) {
            const double a = column[i];
            if (a == 0.0) {
                continue;
            }
            // A NaN is unequal to 0, 1 and -1, so it is refused here too. A second entry in the
            // column fails on at != n.
            if ((a != 1.0 && a != -1.0) || at != n || rowTaken[i]) {
                return false;
            }
            at = i;
        }
        if (at == n) {
            return false;
        }
        rowTaken[at] = 1;
        if (columns != nullptr) {
            found.row.push_back(at);
            found.sign.push_back(column[at]);
        }
    }
    if (columns != nullptr) {
        *columns = std::move(found);
    }
    return true;
}

bool hasIdentityGram(const Design& A, IdentityColumns* columns)
{
    if (A.transformed()) {
        return false;  // a centred, scaled or weighted design is read as a general one
    }
    if (!A.sparse) {
        return hasIdentityGram(A.dense, A.n, A.p, columns);
    }
    const std::uint64_t n = A.n;
    const std::uint64_t p = A.p;
    if (p > n) {
        return false;
    }
    IdentityColumns found;
    if (A.identity) {
        if (columns != nullptr) {
            found.row.resize(p);
            found.sign.assign(p, 1.0);
            for (std::uint64_t j = 0; j < p; ++j) {
                found.row[j] = j;
            }
            *columns = std::move(found);
        }
        return true;
    }
    std::vector<char> rowTaken(n, 0);
    found.row.reserve(columns != nullptr ? p : 0);
    found.sign.reserve(columns != nullptr ? p : 0);
    for (std::uint64_t j = 0; j < p; ++j) {
        std::uint64_t at = n;
        double sign = 0.0;
        for (std::uint64_t t = A.colptr[j]; t < A.colptr[j + 1]; ++t) {
            const double a = A.values[t];
            if (a == 0.0) {
                continue;
            }
            const std::uint64_t i = A.rowind[t];
            // Since at is already set, a row stored twice in one column is refused as well.
            if ((a != 1.0 && a != -1.0) || at != n || rowTaken[i]) {
                return false;
            }
            at = i;
            sign = a;
        }
        if (at == n) {
            return false;
        }
        rowTaken[at] = 1;
        if (columns != nullptr) {
            found.row.push_back(at);
            found.sign.push_back(sign);
        }
    }
    if (columns != nullptr) {
        *columns = std::move(found);
    }
    return true;
}

void identityTransposedTimes(const IdentityColumns& columns, const double* v, double* out)
{
    for (std::size_t j = 0; j < columns.row.size(); ++j) {
        out[j] = columns.sign[j] * v[columns.row[j]];
    }
}

void identityTimes(const IdentityColumns& columns, std::uint64_t n, const double* x, double* out)
{
    // Rows without a column must come out as 0. With n = 3, row = {2, 0}, sign = {1, -1} and x =
    // {5, 7}, out is {-7, 0, 5}.
    std::fill(out, out + n, 0.0);
    for (std::size_t j = 0; j < columns.row.size(); ++j) {
        out[columns.row[j]] = columns.sign[j] * x[j];
    }
}
