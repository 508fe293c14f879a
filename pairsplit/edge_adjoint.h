// The transposed pair operator, applied edge by edge.
#pragma once

#include <cstdint>

#include "edge_list.h"

// Adds scale * E'q to out (p values), E being the pair operator with pair
// scale 1: q holds 2*nEdges values, entry 2k for the difference row of edge k
// and 2k+1 for its sum row.
void addEdgeAdjoint(EdgeList edges, const double* q, double* out, std::uint64_t nEdges,
                    double scale, const double* w);
