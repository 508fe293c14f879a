/*
 * Builds a sparse symmetric matrix from signed, weighted edges, checks its values and multiplies
 * vectors by it. Assembly lists each contribution as a (row, column, value) triple, orders the
 * triples with two counting sorts, then merges neighbours at the same position into compressed
 * rows. The check and the product only read those finished arrays.
 */
#include "graph_matrix.h"

#include <algorithm>
#include <cmath>

#include "working_storage.h"

namespace {

// One contribution to the matrix, in the order the dense set-up makes it.
struct Entry {
    std::uint64_t row;
    std::uint64_t col;
    double value;
};

// Stable counting sort of `entries` by the key `keyOf`, through `buffer`.
template <class Key>
void countingSort(std::vector<Entry>& entries, std::vector<Entry>& buffer, std::uint64_t keys,
                  Key keyOf)
{
    // Counts go one slot above their key, so the running sum leaves start[k] at the first position
    // for key k. Keys 2, 0, 2 with keys = 3 give start = {0, 1, 1, 3}, and the entries land at 1,
    // 0 and 2. Each key must be below `keys`.
    std::vector<std::uint64_t> start(keys + 1, 0);
    for (const Entry& entry : entries) {
        ++start[keyOf(entry) + 1];
    }
    for (std::uint64_t k = 0; k < keys; ++k) {
        start[k + 1] += start[k];
    }
    buffer.resize(entries.size());
    for (const Entry& entry : entries) {
        buffer[start[keyOf(entry)]++] = entry;
    }
    entries.swap(buffer);
}

}  // namespace

void assembleGraphMatrix(std::uint64_t p, EdgeList edges, std::uint64_t nEdges, const double* w,
                         const std::int64_t* edgeSign, double rho, GraphMatrix& matrix)
{
    std::vector<Entry> entries;
    entries.reserve(matrixElementCount(4, nEdges) + p);
    for (std::uint64_t i = 0; i < p; ++i) {
        entries.push_back({i, i, rho});
    }
    // An edge (0, 1) with w = 2, sign -1 and rho = 0.5 has e = 2: it puts -2 at (0, 1) and (1, 0),
    // and both diagonal entries become 0.5 + 2 = 2.5. Endpoints must be below p, as they serve as
    // sort keys.
    for (std::uint64_t k = 0; k < nEdges; ++k) {
        const std::uint64_t i = edges[k].i;
        const std::uint64_t j = edges[k].j;
        const double s = static_cast<double>(edgeSign[k]);
        const double e = (w[k] * rho) * w[k];
        entries.push_back({j, i, s * e});
        entries.push_back({i, j, s * e});
        entries.push_back({i, i, e});
        entries.push_back({j, j, e});
    }

    // By column, then by row, both stable: sorted by (row, column) with the
    // contributions to one entry still in the order they were made.
    std::vector<Entry> buffer;
    countingSort(entries, buffer, p, [](const Entry& entry) { return entry.col; });
    countingSort(entries, buffer, p, [](const Entry& entry) { return entry.row; });
    // Swapping with an empty vector releases the second copy of the triples before the result
    // arrays are allocated.
    std::vector<Entry>().swap(buffer);

    std::uint64_t stored = 0;
    for (std::size_t m = 0; m < entries.size(); ++m) {
        if (m == 0 || entries[m].row != entries[m - 1].row ||
            entries[m].col != entries[m - 1].col) {
            ++stored;
        }
    }

    matrix.order = p;
    matrix.rowStart.assign(p + 1, 0);
    matrix.column.assign(stored, 0);
    matrix.value.assign(stored, 0.0);
    matrix.diagonal.assign(p, 0.0);
    // Starts one before the first slot because the first triple always opens a new entry.
    std::int64_t next = -1;
    for (std::size_t m = 0; m < entries.size(); ++m) {
        const Entry& entry = entries[m];
        if (m == 0 || entry.row != entries[m - 1].row || entry.col != entries[m - 1].col) {
            ++next;
            matrix.column[next] = static_cast<std::int64_t>(entry.col);
            ++matrix.rowStart[entry.row + 1];
        }
        // 0 + first contribution, then the rest in order, as the dense
        // matrix accumulates them (the diagonal's first contribution is rho).
        matrix.value[next] = matrix.value[next] + entry.value;
    }
    // rowStart holds counts per row until here. Row i's end becomes final just before its scan,
    // and its start did so in the previous pass, so one loop can do both jobs.
    for (std::uint64_t i = 0; i < p; ++i) {
        matrix.rowStart[i + 1] += matrix.rowStart[i];
        for (std::int64_t m = matrix.rowStart[i]; m < matrix.rowStart[i + 1]; ++m) {
            if (matrix.column[m] == static_cast<std::int64_t>(i)) {
                matrix.diagonal[i] = matrix.value[m];
            }
        }
    }
}

bool graphMatrixUsable(const GraphMatrix& matrix)
{
    for (const double v : matrix.value) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    for (const double d : matrix.diagonal) {
        // Written as a negation so that a NaN is refused as well as zero and negative values.
        if (!(d > 0.0)) {
            return false;
        }
    }
    return true;
}

// y must not overlap x: rows are written while later rows still read x.
void multiplyGraphMatrix(const GraphMatrix& matrix, const double* x, double* y,
                         std::uint64_t width)
{
    const std::int64_t* start = matrix.rowStart.data();
    const std::int64_t* column = matrix.column.data();
    const double* value = matrix.value.data();
    if (width == 1) {
        for (std::uint64_t i = 0; i < matrix.order; ++i) {
            double sum = 0.0;
            for (std::int64_t m = start[i]; m < start[i + 1]; ++m) {
                sum += value[m] * x[column[m]];
            }
            y[i] = sum;
        }
        return;
    }
    for (std::uint64_t i = 0; i < matrix.order; ++i) {
        double* out = y + i * width;
        std::fill(out, out + width, 0.0);
        for (std::int64_t m = start[i]; m < start[i + 1]; ++m) {
            const double v = value[m];
            const double* in = x + static_cast<std::uint64_t>(column[m]) * width;
            for (std::uint64_t c = 0; c < width; ++c) {
                out[c] += v * in[c];
            }
        }
    }
}
