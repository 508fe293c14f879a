// edgediff_bench_factorisation: what polling for Ctrl-C in the set-up costs.
// For each p, the dense system matrix A'A + 5I (n = 50) is factorised by one
// dpotrf and by the blocked factorisation that polls between blocks
// (linsys/dense/blocked_cholesky.h), and A'A is formed by one dgemm and by the
// polled column pieces (linsys/dense/polled_products.h). Prints one Markdown table
// row per size: the times (best of two), the polls, the largest difference
// relative to the largest entry and whether the bits agree. The thread count
// is OpenBLAS's (OPENBLAS_NUM_THREADS).
//
// Usage: edgediff_bench_factorisation [p ...]    (default: 2000 4000 8000)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "bench_blas.h"
#include "blocked_cholesky.h"
#include "host_hooks.h"
#include "polled_products.h"

namespace {

std::atomic<long> g_polls{0};

double bestSeconds(const std::function<void()>& prepare, const std::function<void()>& run)
{
    double best = 1e300;
    for (int rep = 0; rep < 2; ++rep) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                            start).count());
    }
    return best;
}

// Largest |a - b| over the upper triangle, relative to the largest |b|, and
// whether the triangles agree bit for bit.
double upperDifference(const std::vector<double>& a, const std::vector<double>& b,
                       std::uint64_t p, bool& sameBits)
{
    double largest = 0.0;
    double scale = 0.0;
    sameBits = true;
    for (std::uint64_t j = 0; j < p; ++j) {
        for (std::uint64_t i = 0; i <= j; ++i) {
            const double x = a[i + j * p];
            const double y = b[i + j * p];
            largest = std::max(largest, std::fabs(x - y));
            scale = std::max(scale, std::fabs(y));
            sameBits = sameBits && std::memcmp(&x, &y, sizeof x) == 0;
        }
    }
    return scale > 0 ? largest / scale : largest;
}

}  // namespace

void hostPrint(const char* text)
{
    std::fputs(text, stderr);
}

// Counts the polls; nothing interrupts a benchmark.
bool hostInterruptPending()
{
    g_polls.fetch_add(1, std::memory_order_relaxed);
    return false;
}

int main(int argc, char** argv)
{
    std::vector<std::uint64_t> sizes;
    for (int k = 1; k < argc; ++k) {
        sizes.push_back(std::strtoull(argv[k], nullptr, 10));
    }
    if (sizes.empty()) {
        sizes = {2000, 4000, 8000};
    }
    std::printf("BLAS threads: %d\n\n", openblas_get_num_threads());
    std::printf("| p | dgemm A'A s | polled pieces s | polls | same bits | dpotrf s | blocked s | "
                "polls | blocked / dpotrf | largest difference | same bits |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    const std::uint64_t n = 50;
    for (const std::uint64_t p : sizes) {
        std::vector<double> a(n * p);
        for (std::size_t k = 0; k < a.size(); ++k) {
            a[k] = std::sin(0.37 * static_cast<double>(k) + 0.1);
        }
        const blas_int rows = static_cast<blas_int>(n);
        const blas_int cols = static_cast<blas_int>(p);
        const double one = 1.0;
        std::vector<double> base(p * p, 0.0);
        std::vector<double> whole;
        std::vector<double> pieces;
        const double gemm = bestSeconds([&] { whole = base; }, [&] {
            dgemm("T", "N", &cols, &cols, &rows, &one, a.data(), &rows, a.data(), &rows, &one,
                  whole.data(), &cols, 1, 1);
        });
        g_polls = 0;
        const double polledGemmSeconds = bestSeconds([&] { pieces = base; }, [&] {
            polledGemm("T", p, p, n, 1.0, a.data(), n, a.data(), n, 1.0, pieces.data(), p);
        });
        const long gemmPolls = g_polls.load() / 2;
        bool gemmSameBits = false;
        upperDifference(pieces, whole, p, gemmSameBits);
        for (std::uint64_t i = 0; i < p; ++i) {
            base[i + i * p] = 5.0;
        }
        dgemm("T", "N", &cols, &cols, &rows, &one, a.data(), &rows, a.data(), &rows, &one,
              base.data(), &cols, 1, 1);
        std::vector<double> single;
        std::vector<double> blocked;
        const double potrf = bestSeconds([&] { single = base; }, [&] {
            blas_int info = 0;
            dpotrf("U", &cols, single.data(), &cols, &info, 1);
        });
        g_polls = 0;
        const double blockedSeconds = bestSeconds([&] { blocked = base; }, [&] {
            std::int64_t info = 0;
            blockedCholesky(blocked.data(), p, info);
        });
        const long choleskyPolls = g_polls.load() / 2;
        bool sameBits = false;
        const double difference = upperDifference(blocked, single, p, sameBits);
        std::printf("| %llu | %.3f | %.3f | %ld | %s | %.3f | %.3f | %ld | %.3f | %.1e | %s |\n",
                    static_cast<unsigned long long>(p), gemm, polledGemmSeconds, gemmPolls,
                    gemmSameBits ? "yes" : "no", potrf,
                    blockedSeconds, choleskyPolls, blockedSeconds / potrf, difference,
                    sameBits ? "yes" : "no");
        std::fflush(stdout);
    }
    return 0;
}
