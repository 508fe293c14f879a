// Graph edges as the solvers see them: 0-based endpoints, each below p.
#pragma once

#include <cstdint>

// One edge k: first endpoint i_k, second endpoint j_k. Sixteen bytes, no
// padding, so an edge list is also 2*nEdges consecutive indices
// i_0, j_0, i_1, j_1, ... in storage order.
struct Edge {
    std::uint64_t i;
    std::uint64_t j;
};

static_assert(sizeof(Edge) == 16, "an edge is two 64-bit indices");

// An array of nEdges edges; the count travels in SolveParams::nEdges.
using EdgeList = const Edge*;
