// Weighted degree of each coefficient: d_i = sum of w_k^2 over every endpoint
// entry of the edge list equal to i.
#pragma once

#include <cstdint>

#include "edge_list.h"

// Adds to d (p values) in place, walking the 2*nEdges endpoints in storage order.
void addWeightedDegree(EdgeList edges, double* d, std::uint64_t nEdges, const double* w);
