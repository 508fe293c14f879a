// Recognising chains: which edge lists are disjoint paths, and that the
// layout turns every edge term into a difference of neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chain_graph.h"

namespace {

// The edges and signs lists run in parallel: sign k belongs to edge k, and signs is handed over as
// a bare pointer without a length, so both must be equally long.
struct GraphCase {
    std::string name;
    std::uint64_t p;
    std::vector<Edge> edges;
    // A sign of 0 marks an inert edge: it must not stop the graph from being a chain, and it is
    // never placed in the layout.
    std::vector<std::int64_t> signs;  // s_k of |x_i + s_k*x_j|
    bool chain;
};

// Each p must be at least 1, because the test compares a size with the unsigned p - 1, which would
// wrap at 0.
std::vector<GraphCase> graphCases()
{
    return {
        {"no edges", 3, {}, {}, true},
        {"one feature", 1, {}, {}, true},
        {"a path in order", 4, {{0, 1}, {1, 2}, {2, 3}}, {-1, -1, -1}, true},
        {"a path backwards, mixed signs", 4, {{3, 2}, {2, 1}, {1, 0}}, {1, -1, 1}, true},
        {"in chain order both ways round, mixed signs, an inert edge", 6,
         {{0, 1}, {2, 1}, {2, 3}, {4, 3}, {4, 5}}, {1, -1, 0, 1, 1}, true},
        {"in chain order but one edge short", 4, {{0, 1}, {1, 2}}, {-1, -1}, true},
        {"a shuffled path", 6, {{4, 2}, {0, 5}, {2, 3}, {5, 4}, {1, 3}}, {-1, 1, 1, -1, 1}, true},
        {"two paths and a lone feature", 7, {{0, 2}, {5, 6}, {2, 4}, {3, 1}}, {-1, 1, -1, -1},
         true},
        {"an extra edge of weight zero", 4, {{0, 1}, {1, 2}, {0, 2}, {2, 3}}, {-1, -1, 0, -1}, true},
        {"a star", 4, {{0, 1}, {0, 2}, {0, 3}}, {-1, -1, -1}, false},
        {"a cycle", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {-1, -1, -1, -1}, false},
        {"a cycle beside a path", 7, {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {5, 3}}, {-1, -1, 1, 1, 1},
         false},
        {"a repeated edge", 3, {{0, 1}, {1, 0}}, {-1, -1}, false},
        {"a repeated edge with opposite signs", 3, {{0, 1}, {0, 1}}, {-1, 1}, false},
        {"a self-loop", 3, {{0, 1}, {2, 2}}, {-1, -1}, false},
        {"more edges than a forest has", 2, {{0, 1}, {0, 1}, {1, 0}}, {-1, -1, -1}, false},
    };
}

// Only the properties of a layout are checked, not one particular order, so a path may run from
// either end and separate paths may follow each other in any sequence.
TEST(ChainGraph, RecognisesDisjointPathsAndLaysThemOut)
{
    for (const GraphCase& test : graphCases()) {
        SCOPED_TRACE(test.name);
        ChainLayout layout;
        const bool chain = findChainLayout(test.edges.data(), test.edges.size(), test.p,
                                           test.signs.data(), layout);
        ASSERT_EQ(chain, test.chain);
        if (!chain) {
            EXPECT_TRUE(layout.order.empty());
            continue;
        }
        // The three sizes are asserted rather than expected because the loops below index these
        // vectors by position.
        ASSERT_EQ(layout.order.size(), test.p);
        ASSERT_EQ(layout.flip.size(), test.p);
        ASSERT_EQ(layout.edgeAt.size(), test.p - 1);
        // Sorted, the order must read 0, 1, ..., p - 1, which holds only if each feature appears
        // exactly once.
        std::vector<std::uint64_t> sorted = layout.order;
        std::sort(sorted.begin(), sorted.end());
        for (std::uint64_t f = 0; f < test.p; ++f) {
            EXPECT_EQ(sorted[f], f);
        }
        // Every weighted edge sits once between its two endpoints, and with
        // x[order[t]] = flip[t]*xi[t] its term is |xi[t+1] - xi[t]|.
        std::vector<int> seen(test.edges.size(), 0);
        std::vector<double> xi(test.p);
        std::vector<double> x(test.p);
        for (std::uint64_t t = 0; t < test.p; ++t) {
            // Neighbouring values differ irregularly, so a wrong flip shows up in the term. For an
            // edge with sign +1 the two flips must be opposite: x_i = xi[0] and x_j = -xi[1] give
            // |x_i + x_j| = |xi[0] - xi[1]|.
            xi[t] = std::sin(1.0 + 3.0 * static_cast<double>(t));
            x[layout.order[t]] = layout.flip[t] * xi[t];
        }
        for (std::uint64_t t = 0; t + 1 < test.p; ++t) {
            const std::uint64_t k = layout.edgeAt[t];
            // A position without an edge is a break between neighbours. Two paths and a lone
            // feature have 7 features and 4 edges, so 2 of the 6 positions are breaks.
            if (k == kNoChainEdge) {
                continue;
            }
            ASSERT_LT(k, test.edges.size());
            ++seen[k];
            const Edge e = test.edges[k];
            const std::uint64_t a = layout.order[t];
            const std::uint64_t b = layout.order[t + 1];
            EXPECT_TRUE((e.i == a && e.j == b) || (e.i == b && e.j == a)) << "position " << t;
            const double term = std::fabs(x[e.i] + static_cast<double>(test.signs[k]) * x[e.j]);
            EXPECT_NEAR(term, std::fabs(xi[t + 1] - xi[t]), 1e-15) << "position " << t;
        }
        for (std::size_t k = 0; k < test.edges.size(); ++k) {
            EXPECT_EQ(seen[k], test.signs[k] != 0 ? 1 : 0) << "edge " << k;
        }
    }
}

// Edges in chain order take a path of their own (no table of touching
// edges): their layout must be the one the same edges get when listed in
// another order.
TEST(ChainGraph, ChainOrderIsLaidOutAsAnyOtherOrder)
{
    const std::uint64_t p = 9;
    // The zeros at edges 2 and 6 cut the nine features into the paths 0 to 2, 3 to 6 and 7 to 8.
    const std::vector<std::int64_t> signByEdge = {-1, 1, 0, 1, 1, -1, 0, 1};
    std::vector<Edge> inOrder;
    for (std::uint64_t k = 0; k + 1 < p; ++k) {
        // Edges 1, 4 and 7 are written with the larger feature first, since chain order allows
        // either direction.
        inOrder.push_back(k % 3 == 1 ? Edge{k + 1, k} : Edge{k, k + 1});
    }
    ASSERT_TRUE(edgesInChainOrder(inOrder.data(), inOrder.size(), p));
    // Listed backwards, edge k of the list is edge p - 2 - k of the chain.
    std::vector<Edge> backwards(inOrder.rbegin(), inOrder.rend());
    std::vector<std::int64_t> backwardSigns(signByEdge.rbegin(), signByEdge.rend());
    // This and the assertion above make sure that the two layouts compared below start from lists
    // the predicate tells apart.
    ASSERT_FALSE(edgesInChainOrder(backwards.data(), backwards.size(), p));
    ChainLayout fast;
    ChainLayout general;
    ASSERT_TRUE(findChainLayout(inOrder.data(), inOrder.size(), p, signByEdge.data(), fast));
    ASSERT_TRUE(
        findChainLayout(backwards.data(), backwards.size(), p, backwardSigns.data(), general));
    EXPECT_EQ(fast.order, general.order);
    EXPECT_EQ(fast.flip, general.flip);
    ASSERT_EQ(fast.edgeAt.size(), p - 1);
    ASSERT_EQ(general.edgeAt.size(), p - 1);
    for (std::uint64_t t = 0; t + 1 < p; ++t) {
        SCOPED_TRACE("position " + std::to_string(t));
        if (signByEdge[t] == 0) {
            EXPECT_EQ(fast.edgeAt[t], kNoChainEdge);
            EXPECT_EQ(general.edgeAt[t], kNoChainEdge);
        } else {
            EXPECT_EQ(fast.edgeAt[t], t);
            // Position 0, for example, holds edge 0 of the forward list but edge 7 of the backward
            // one.
            EXPECT_EQ(general.edgeAt[t], p - 2 - t);
        }
    }
    // The flips follow the signs from +1: -s*flip, and +1 after an inert edge.
    double flip = 1.0;
    // With these signs the flips come out as 1, 1, -1, 1, -1, 1, 1, 1, -1.
    for (std::uint64_t t = 0; t < p; ++t) {
        EXPECT_EQ(fast.flip[t], flip) << "position " << t;
        if (t + 1 < p) {
            flip = signByEdge[t] == 0 ? 1.0 : -static_cast<double>(signByEdge[t]) * flip;
        }
    }
    // Seven edges for nine features are refused here, although findChainLayout still accepts such
    // a list as a chain with a break.
    const std::vector<Edge> short_(inOrder.begin(), inOrder.end() - 1);
    EXPECT_FALSE(edgesInChainOrder(short_.data(), short_.size(), p));
    // No edges are in chain order only for a single feature, where p - 1 is 0; p = 0 must be
    // refused, not matched through wraparound.
    EXPECT_FALSE(edgesInChainOrder(nullptr, 0, 0));
    EXPECT_TRUE(edgesInChainOrder(nullptr, 0, 1));
}

}  // namespace
