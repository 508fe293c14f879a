#include "edge_adjoint.h"

void addEdgeAdjoint(EdgeList edges, const double* q, double* out, std::uint64_t nEdges,
                    double scale, const double* w)
{
    // Column i of edge k holds +w in both rows, column j holds -w in the
    // difference row and +w in the sum row. For a self-loop both additions
    // land on the same entry; the sum-row term goes first.
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        const double difference = q[2 * k];
        const double sum = q[2 * k + 1];
        const std::uint64_t i = edges[k].i;
        const std::uint64_t j = edges[k].j;
        out[i] = ((sum + difference) * scale) * w[k] + out[i];
        out[j] = ((sum - difference) * scale) * w[k] + out[j];
    }
}
