// Graphs that are chains: features in an order (positions on a genome,
// times), each edge joining neighbours. Where the edges form one path, or
// several disjoint paths, the edge penalty is a weighted total variation
// along one chain, whose prox is exact (chain_tv.h).
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "edge_list.h"

// The edges of a chain as one sequence. Position t holds feature order[t];
// the chain's values are xi_t = flip[t]*x[order[t]], so that each edge term
// |x_i + s*x_j| becomes |xi_{t+1} - xi_t| whatever its sign s (a path is a
// tree: a sign can be flipped at every feature along it). edgeAt[t] is the
// edge between positions t and t+1, or kNoChainEdge where one path ends and
// the next begins (that joint carries weight 0).
struct ChainLayout {
    std::vector<std::uint64_t> order;   // p features, path after path
    std::vector<double> flip;           // p signs, +1 or -1
    std::vector<std::uint64_t> edgeAt;  // p - 1 edges or kNoChainEdge
};

constexpr std::uint64_t kNoChainEdge = std::numeric_limits<std::uint64_t>::max();

// True, with the layout filled, when the edges whose sign is not 0 form
// disjoint simple paths over the p features (in any order and orientation;
// features on no edge are paths of one): no self-loop, no feature on more than
// two of them, no cycle, no edge repeated. edgeSign[k] is s_k of the term
// |x_i + s_k*x_j| (+1 or -1; 0 marks an edge that carries no weight and is
// left out). O(p + nEdges) time and memory; false leaves the layout empty.
bool findChainLayout(EdgeList edges, std::uint64_t nEdges, std::uint64_t p,
                     const std::int64_t* edgeSign, ChainLayout& layout);

// True when the edges already lie in chain order: nEdges = p - 1 and edge k
// joins features k and k + 1, either way round. Then findChainLayout keeps
// the features in their own order (order[t] = t, edgeAt[t] = t, or
// kNoChainEdge where edge t carries no weight), with flips that follow the
// signs by nextChainFlip from +1 at feature 0: a caller can use that layout
// without building it. One pass over the edges, nothing allocated.
bool edgesInChainOrder(EdgeList edges, std::uint64_t nEdges, std::uint64_t p);

// Whether edge k joins features k and k + 1, either way round.
inline bool joinsNeighbours(const Edge& e, std::uint64_t k)
{
    return (e.i == k && e.j == k + 1) || (e.i == k + 1 && e.j == k);
}

// The flip of the feature after an edge of sign s from the flip before it:
// -s*flip makes |x_i + s*x_j| the difference of the chain's values; an edge
// that carries no weight (s = 0) ends a path, and the next starts at +1.
inline double nextChainFlip(double flip, std::int64_t sign)
{
    return sign == 0 ? 1.0 : -static_cast<double>(sign) * flip;
}
