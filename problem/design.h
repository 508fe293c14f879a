// The design A (n-by-p) as the solvers see it: either a dense column-major
// array, or compressed sparse columns (CSC: the entries of column j are
// values[colptr[j] .. colptr[j+1]-1] in the rows rowind[...], increasing).
// A plain view: the arrays belong to the host or to the call layer. The
// products with A live in design/ (design_products.h).
#pragma once

#include <cstdint>

struct Design {
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    bool sparse = false;
    const double* dense = nullptr;          // dense: n-by-p, leading dimension n
    const std::uint64_t* colptr = nullptr;  // sparse: p + 1 offsets, colptr[0] = 0
    const std::uint64_t* rowind = nullptr;  // sparse: colptr[p] row indices
    const double* values = nullptr;         // sparse: colptr[p] values
    // Sparse and exactly the identity (n = p, entry j of column j is 1 and
    // nothing else is stored): each product costs O(p).
    bool identity = false;
    // Each may be null: the design the solvers see is
    // diag(rowWeight)*(A - 1*center')*diag(1./scale), column j centred by
    // center[j] and divided by scale[j], row i multiplied by rowWeight[i]
    // (n values). It is never formed: the products fold the values in
    // (glmnet's implicit centring), so a sparse A stays sparse and the
    // weighted design of a GLM step costs no copy of A. A dense A with none
    // of them goes through exactly its old BLAS calls.
    const double* center = nullptr;
    const double* scale = nullptr;
    const double* rowWeight = nullptr;

    // The sum of the squared entries of the design as the solvers see it,
    // when whoever built the design already knows it (negative: unknown,
    // designSquaredSum computes it).
    double squaredSum = -1.0;

    // Centred or scaled (the column transforms).
    bool shifted() const { return center != nullptr || scale != nullptr; }
    // Any of the three: the design is not A's stored values as they are.
    bool transformed() const { return shifted() || rowWeight != nullptr; }
    double centerOf(std::uint64_t j) const { return center != nullptr ? center[j] : 0.0; }
    double scaleOf(std::uint64_t j) const { return scale != nullptr ? scale[j] : 1.0; }
    double rowWeightOf(std::uint64_t i) const { return rowWeight != nullptr ? rowWeight[i] : 1.0; }

    std::uint64_t nonZeros() const { return sparse ? colptr[p] : n * p; }
};

inline Design denseDesign(const double* A, std::uint64_t n, std::uint64_t p)
{
    Design design;
    design.n = n;
    design.p = p;
    design.dense = A;
    return design;
}

// A sparse design whose `identity` flag the caller has found in a pass over
// the entries it made anyway (n = p, column j storing exactly one entry, 1
// in row j).
inline Design sparseDesignKnownIdentity(std::uint64_t n, std::uint64_t p,
                                        const std::uint64_t* colptr, const std::uint64_t* rowind,
                                        const double* values, bool identity)
{
    Design design;
    design.n = n;
    design.p = p;
    design.sparse = true;
    design.colptr = colptr;
    design.rowind = rowind;
    design.values = values;
    design.identity = identity;
    return design;
}

inline Design sparseDesign(std::uint64_t n, std::uint64_t p, const std::uint64_t* colptr,
                           const std::uint64_t* rowind, const double* values)
{
    bool identity = n == p;
    for (std::uint64_t j = 0; identity && j < p; ++j) {
        identity = colptr[j + 1] == j + 1 && rowind[j] == j && values[j] == 1.0;
    }
    return sparseDesignKnownIdentity(n, p, colptr, rowind, values, identity);
}
