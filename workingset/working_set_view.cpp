/*
 * Builds the feature-to-edge index and moves a solver's working vectors between full-problem
 * numbering and the compact numbering of the current W. forget sizes and zeroes the full vectors,
 * and must run before load or keep, which index them unchecked. load gathers the entries W needs,
 * and keep scatters the results back to the same places.
 */
#include "working_set_view.h"

#include <algorithm>

#include "working_storage.h"

void listEdgesByFeature(EdgeList edges, std::uint64_t nEdges, std::uint64_t p,
                        EdgesByFeature& out)
{
    // Counts go one slot up so that the running sum turns them into starts: with p = 3, edges
    // (0,1) and (1,2) give 0,1,2,1, then 0,1,3,4.
    out.offset.assign(p + 1, 0);
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        ++out.offset[edges[k].i + 1];
        if (edges[k].j != edges[k].i) {
            ++out.offset[edges[k].j + 1];
        }
    }
    for (std::uint64_t j = 0; j < p; ++j) {
        out.offset[j + 1] += out.offset[j];
    }
    out.edge.assign(out.offset[p], 0);
    // Write cursors, copied so that offset keeps the starts.
    std::vector<std::uint64_t> next(out.offset.begin(), out.offset.end() - 1);
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        out.edge[next[edges[k].i]++] = k;
        if (edges[k].j != edges[k].i) {
            out.edge[next[edges[k].j]++] = k;
        }
    }
}

void RestrictedStart::forget(std::uint64_t p, std::uint64_t nEdges, std::uint64_t rows)
{
    rowsPerEdge = rows;
    z.assign(p, 0.0);
    u.assign(p, 0.0);
    t.assign(matrixElementCount(rows, nEdges), 0.0);
    v.assign(matrixElementCount(rows, nEdges), 0.0);
}

void RestrictedStart::load(const WorkingSetView& view, double* zW, double* uW, double* tW,
                           double* vW) const
{
    for (std::size_t k = 0; k < view.features.size(); ++k) {
        zW[k] = z[view.features[k]];
        uW[k] = u[view.features[k]];
    }
    for (std::size_t e = 0; e < view.inside.size(); ++e) {
        for (std::uint64_t row = 0; row < rowsPerEdge; ++row) {
            // With 2 rows per edge and inside[0] = 5, rows 10 and 11 land in 0 and 1.
            tW[rowsPerEdge * e + row] = t[rowsPerEdge * view.inside[e] + row];
            vW[rowsPerEdge * e + row] = v[rowsPerEdge * view.inside[e] + row];
        }
    }
}

void RestrictedStart::keep(const WorkingSetView& view, const double* zW, const double* uW,
                           const double* tW, const double* vW)
{
    // Entries outside W keep their earlier values, ready if they enter later.
    for (std::size_t k = 0; k < view.features.size(); ++k) {
        z[view.features[k]] = zW[k];
        u[view.features[k]] = uW[k];
    }
    for (std::size_t e = 0; e < view.inside.size(); ++e) {
        for (std::uint64_t row = 0; row < rowsPerEdge; ++row) {
            t[rowsPerEdge * view.inside[e] + row] = tW[rowsPerEdge * e + row];
            v[rowsPerEdge * view.inside[e] + row] = vW[rowsPerEdge * e + row];
        }
    }
}
