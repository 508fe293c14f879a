#include "chain_graph.h"

namespace {

constexpr std::uint64_t kNone = kNoChainEdge;

}  // namespace

bool edgesInChainOrder(EdgeList edges, std::uint64_t nEdges, std::uint64_t p)
{
    if (p == 0 || nEdges != p - 1) {
        return false;
    }
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        if (!joinsNeighbours(edges[k], k)) {
            return false;
        }
    }
    return true;
}

bool findChainLayout(EdgeList edges, std::uint64_t nEdges, std::uint64_t p,
                     const std::int64_t* edgeSign, ChainLayout& layout)
{
    layout = ChainLayout{};
    if (edgesInChainOrder(edges, nEdges, p)) {
        // Each path runs up from its first feature, which the walk below
        // starts at: the same layout without the table of touching edges.
        layout.order.resize(p);
        layout.flip.resize(p);
        layout.edgeAt.resize(p - 1);
        double flip = 1.0;
        for (std::uint64_t t = 0; t < p; ++t) {
            layout.order[t] = t;
            layout.flip[t] = flip;
            if (t + 1 < p) {
                layout.edgeAt[t] = edgeSign[t] != 0 ? t : kNone;
                flip = nextChainFlip(flip, edgeSign[t]);
            }
        }
        return true;
    }
    // Each feature keeps the (at most two) edges that touch it.
    std::uint64_t active = 0;
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        if (edgeSign[k] != 0 && ++active >= p) {
            return false;  // a forest on p features has at most p - 1 edges
        }
    }
    std::vector<std::uint64_t> touching(2 * p, kNone);
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        if (edgeSign[k] == 0) {
            continue;
        }
        const std::uint64_t ends[2] = {edges[k].i, edges[k].j};
        if (ends[0] == ends[1]) {
            return false;
        }
        for (const std::uint64_t f : ends) {
            if (touching[2 * f] == kNone) {
                touching[2 * f] = k;
            } else if (touching[2 * f + 1] == kNone) {
                touching[2 * f + 1] = k;
            } else {
                return false;  // a third edge at f
            }
        }
    }

    ChainLayout found;
    found.order.reserve(p);
    found.flip.reserve(p);
    found.edgeAt.reserve(p > 0 ? p - 1 : 0);
    std::vector<char> placed(p, 0);
    // Walk each path from one of its ends; a feature with two edges that no
    // walk reaches lies on a cycle (a repeated edge is a cycle of two).
    for (std::uint64_t start = 0; start < p; ++start) {
        if (placed[start] || touching[2 * start + 1] != kNone) {
            continue;
        }
        if (!found.order.empty()) {
            found.edgeAt.push_back(kNone);
        }
        std::uint64_t feature = start;
        std::uint64_t cameBy = kNone;
        double flip = 1.0;
        for (;;) {
            placed[feature] = 1;
            found.order.push_back(feature);
            found.flip.push_back(flip);
            const std::uint64_t first = touching[2 * feature];
            const std::uint64_t next = first != cameBy ? first : touching[2 * feature + 1];
            if (next == kNone) {
                break;
            }
            // |x_i + s*x_j| = |flip_i*xi_i + s*flip_j*xi_j|: flip_j = -s*flip_i
            // makes it |xi_i - xi_j|.
            const std::uint64_t other = edges[next].i == feature ? edges[next].j : edges[next].i;
            flip = nextChainFlip(flip, edgeSign[next]);
            found.edgeAt.push_back(next);
            cameBy = next;
            feature = other;
        }
    }
    if (found.order.size() != p) {
        return false;
    }
    layout = std::move(found);
    return true;
}
