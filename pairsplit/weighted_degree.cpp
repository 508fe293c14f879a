#include "weighted_degree.h"

void addWeightedDegree(EdgeList edges, double* d, std::uint64_t nEdges, const double* w)
{
    // Endpoints in storage order i_0, j_0, i_1, j_1, ...: a self-loop thus
    // adds w^2 twice to its one coefficient, and a repeated edge once per
    // listing.
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        const double square = w[k] * w[k];
        d[edges[k].i] = square + d[edges[k].i];
        d[edges[k].j] = square + d[edges[k].j];
    }
}
