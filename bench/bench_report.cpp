/*
 * Turns the finished measurements into a Markdown report on standard output. printReport runs one
 * function per section over the same read-only RunResults, and each section fills its own Table,
 * which works out the column widths only when it is printed. Times arrive in seconds and sizes in
 * bytes; the small formatting helpers convert them as the cells are made. The sections share no
 * other state, so their order affects the layout alone.
 */
#include "bench_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"

namespace {

// ------------------------------------------------------------ formatting --

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut off, since vsnprintf stops at the buffer's end and still
// terminates the string.
std::string format(const char* pattern, ...)
{
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return std::string(text);
}

// A Markdown table whose columns are padded, so it also reads in a terminal.
class Table {
public:
    // The header becomes row 0, which print relies on for the number of columns and for placing
    // the separator line.
    explicit Table(std::vector<std::string> header) : rows_{std::move(header)} {}
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

    void print() const
    {
        // The header fixes the column count: extra cells in a longer row are not printed and a
        // shorter row is filled with blanks. The minimum of 3 keeps narrow columns readable.
        std::vector<std::size_t> widths(rows_.front().size(), 3);
        for (const auto& row : rows_) {
            for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
                widths[c] = std::max(widths[c], displayWidth(row[c]));
            }
        }
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            printRow(rows_[r], widths);
            if (r == 0) {
                std::printf("|");
                for (std::size_t c = 0; c < widths.size(); ++c) {
                    // The 2 covers the blanks printRow puts on both sides of a cell, so a column
                    // of width 3 gets five dashes.
                    std::printf("%s|", std::string(widths[c] + 2, '-').c_str());
                }
                std::printf("\n");
            }
        }
        std::printf("\n");
    }

private:
    // Columns are counted in characters, not bytes (the headers use a few
    // non-ASCII symbols).
    static std::size_t displayWidth(const std::string& text)
    {
        std::size_t width = 0;
        for (unsigned char byte : text) {
            // In UTF-8 each byte after the first of a character has the form 10xxxxxx and is
            // skipped. The text p×p has four bytes but counts as 3. Combining or double-width
            // characters would still be counted as one each.
            width += ((byte & 0xC0) != 0x80) ? 1 : 0;
        }
        return width;
    }

    static void printRow(const std::vector<std::string>& row,
                         const std::vector<std::size_t>& widths)
    {
        std::printf("|");
        for (std::size_t c = 0; c < widths.size(); ++c) {
            const std::string cell = c < row.size() ? row[c] : std::string();
            // The padding is built by hand because a printf field width counts bytes and would
            // misalign cells with non-ASCII symbols. The subtraction cannot wrap, since print made
            // widths[c] at least as large as every cell in the column.
            std::printf(" %s%s |", cell.c_str(),
                        std::string(widths[c] - displayWidth(cell), ' ').c_str());
        }
        std::printf("\n");
    }

    std::vector<std::vector<std::string>> rows_;
};

// Drops decimals as the value grows, to keep about three significant digits: 0.25 s gives 250,
// 0.01234 s gives 12.3 and 0.0005 s gives 0.500. A negative time would fall through to three
// decimals whatever its size, so printSetUps removes the sign first.
std::string milliseconds(double seconds)
{
    const double ms = seconds * 1e3;
    if (ms >= 100) {
        return format("%.0f", ms);
    }
    if (ms >= 10) {
        return format("%.1f", ms);
    }
    if (ms >= 1) {
        return format("%.2f", ms);
    }
    return format("%.3f", ms);
}

// Uses binary units, so 1048576 bytes print as 1.0.
std::string mebibytes(double bytes)
{
    return format("%.1f", bytes / (1024.0 * 1024.0));
}

std::string ratio(double value)
{
    return format("%.2f", value);
}

// ------------------------------------------------------------- sections --

void printMachine(const RunResults& results)
{
    const MachineFacts& m = results.machine;
    std::printf("### Machine and library\n\n");
    Table table({"item", "value"});
    table.add({"date", m.date});
    table.add({"CPU", m.cpu});
    table.add({"cores online / usable by this process",
               format("%ld / %d", m.coresOnline, m.coresUsable)});
    // The row is left out when no cache description was found.
    if (!m.lastLevelCache.empty()) {
        table.add({"last-level cache (cpu0)", m.lastLevelCache});
    }
    table.add({"BLAS/LAPACK", "static OpenBLAS: " + m.blasConfig});
    table.add({"OpenBLAS kernel set", m.blasCoreName});
    table.add({"BLAS threads used", format("%d (OpenBLAS would use %d without a setting)",
                                           m.blasThreads, m.blasThreadsUnset)});
    table.add({"compiler", m.compiler});
    table.add({"build type", m.buildType});
    table.add({"repetitions per figure",
               format("%d (median; short set-ups repeated more)", results.repetitions)});
    const double bandwidth = median(results.bandwidthSamples);
    // Both ends start at the median so that an empty sample list leaves them defined; min_element
    // on an empty range returns end(), which must not be dereferenced.
    double low = bandwidth, high = bandwidth;
    if (!results.bandwidthSamples.empty()) {
        low = *std::min_element(results.bandwidthSamples.begin(), results.bandwidthSamples.end());
        high = *std::max_element(results.bandwidthSamples.begin(), results.bandwidthSamples.end());
    }
    table.add({"read bandwidth, one core",
               format("%.1f GB/s (median of %zu passes over %s MiB; range %.1f–%.1f)",
                      bandwidth / 1e9, results.bandwidthSamples.size(),
                      mebibytes(static_cast<double>(results.bandwidthBytes)).c_str(), low / 1e9,
                      high / 1e9)});
    table.print();
}

void printSetUps(const RunResults& results)
{
    std::printf("### Figure 1: set-up against its own BLAS calls\n\n");
    Table table({"family", "n", "p", "edges", "set-up ms", "dgemm ms", "dpotrf ms", "ratio 1",
                 "fresh p×p zeros ms", "dgemv ms", "rest ms", "same zeros, huge pages ms"});
    for (const FamilyResult& r : results.families) {
        // What is left of the set-up after its separately timed parts. Those come from other runs,
        // so noise can push it below zero: 10 ms less 6, 2, 1.5 and 0.7 leaves -0.2, printed as
        // −0.200. The huge-page time is not subtracted, because it is an alternative to
        // freshMatrix and not a further part.
        const double rest = r.setUp - r.gemm - r.potrf - r.freshMatrix - r.gemv;
        table.add({familyName(r.family), format("%llu", (unsigned long long)r.size.n),
                   format("%llu", (unsigned long long)r.size.p),
                   format("%llu", (unsigned long long)r.nEdges), milliseconds(r.setUp),
                   milliseconds(r.gemm), milliseconds(r.potrf),
                   ratio(setUpRatio(r.setUp, r.gemm, r.potrf)), milliseconds(r.freshMatrix),
                   milliseconds(r.gemv),
                   rest >= 0 ? milliseconds(rest) : "−" + milliseconds(-rest),
                   r.hugePageMatrix >= 0 ? milliseconds(r.hugePageMatrix) : "n/a"});
    }
    table.print();
}

void printIterations(const RunResults& results)
{
    std::printf("### Figure 2: time per ADMM iteration against one dpotrs\n\n");
    Table table(
        {"plug-in", "n", "p", "iterations timed", "per iteration ms", "dpotrs ms", "ratio 2"});
    for (const PlugInResult& r : results.plugIns) {
        std::string timed = format("%llu", (unsigned long long)r.iterations);
        // For a DC plug-in the iteration count is per pass, so the cell shows both numbers, for
        // example 3 passes × 50.
        if (r.plugIn.differenceOfConvex) {
            timed = format("%llu passes × %llu", (unsigned long long)r.passes,
                           (unsigned long long)r.iterations);
        }
        // Marks rows where the solver did not make the requested number of iterations or passes,
        // since their per-iteration time may rest on different work.
        if (!r.countsAsAsked) {
            timed += " (count differed!)";
        }
        table.add({r.plugIn.name, format("%llu", (unsigned long long)r.size.n),
                   format("%llu", (unsigned long long)r.size.p), timed, milliseconds(r.iteration),
                   milliseconds(r.choleskySolve),
                   ratio(iterationRatio(r.iteration, r.choleskySolve))});
    }
    table.print();
}

void printSolves(const RunResults& results)
{
    const double bandwidth = median(results.bandwidthSamples);
    std::printf("### Figure 3: one dpotrs against streaming the factor's triangle twice\n\n");
    Table table({"family", "p", "triangle ×2 MiB", "at bandwidth ms", "dpotrs ms", "ratio 3",
                 "triangle read ×2 (solve order) ms", "dpotrs / read", "2×dtrsv ms",
                 "dpotrs / 2×dtrsv"});
    for (const FamilyResult& r : results.families) {
        const double bytes = triangleBytesTwice(r.size.p);
        // The time the triangle's bytes would take at the measured bandwidth. Ratio 3 compares
        // dpotrs with this computed time, while the later dpotrs / read column compares it with an
        // actual timed pass over the factor.
        const double streamTime = triangleStreamSeconds(r.size.p, bandwidth);
        table.add({familyName(r.family), format("%llu", (unsigned long long)r.size.p),
                   mebibytes(bytes), milliseconds(streamTime), milliseconds(r.choleskySolve),
                   ratio(r.choleskySolve / streamTime), milliseconds(r.triangleStream),
                   ratio(r.choleskySolve / r.triangleStream), milliseconds(r.triangularPair),
                   ratio(r.choleskySolve / r.triangularPair)});
    }
    table.print();
}

void printMemory(const RunResults& results)
{
    std::printf("### Figure 4: peak memory of one call against 8·p² + 8·n·p bytes\n\n");
    Table table({"plug-in", "n", "p", "budget MiB", "inputs MiB", "heap MiB", "outside heap MiB",
                 "peak MiB", "ratio 4", "over budget MiB", "later call peak MiB", "later ratio"});
    bool allReset = true;
    for (const PlugInResult& r : results.plugIns) {
        const PeakMemory& m = r.memory;
        // Plug-in results without a memory measurement have no row here and do not affect the note
        // below the table.
        if (!m.measured) {
            continue;
        }
        // A single failed reset is enough to keep this false for the rest of the loop.
        allReset = allReset && m.peakReset;
        const double budget = memoryBudget(r.size);
        const double peak = peakBytes(m);
        // The peak of a later call is put together from the inputs and that call's resident
        // growth, so it can be set against the same budget as the first call.
        const double later = m.inputs + m.residentLater;
        // The outside-heap cell is the resident figure less the counted heap: 50 MiB resident with
        // 40 MiB from operator new leaves 10 MiB.
        table.add({r.plugIn.name, format("%llu", (unsigned long long)r.size.n),
                   format("%llu", (unsigned long long)r.size.p), mebibytes(budget),
                   mebibytes(m.inputs), mebibytes(m.heapFirst),
                   mebibytes(m.residentFirst - m.heapFirst), mebibytes(peak), ratio(peak / budget),
                   mebibytes(peak - budget), mebibytes(later), ratio(later / budget)});
    }
    table.print();
    if (!allReset) {
        std::printf(
            "(The kernel did not let the program lower its resident high-water mark before a "
            "call; those peaks may be overstated.)\n\n");
    }
}

void printGrowth(const RunResults& results)
{
    std::printf("### Figure 5: growth exponents in p (n = p/5 … p/4, about 4·p edges)\n\n");
    Table table({"quantity", "fitted exponent", "between successive sizes"});
    // sizes and values must have equal length and pair up by index. The neighbours compared are
    // neighbours in the order of the results, which the loops below keep.
    auto addRow = [&](const std::string& label, const std::vector<double>& sizes,
                      const std::vector<double>& values) {
        std::string local;
        for (std::size_t k = 1; k < sizes.size(); ++k) {
            // The exponent between two neighbouring sizes: if p goes from 500 to 1000 and the time
            // from 1 to 8, log 8 / log 2 gives 3.00. Values must be positive and neighbouring
            // sizes different. With one size the loop does not run and the cell stays empty.
            local += (k > 1 ? ", " : "") + format("%.2f", std::log(values[k] / values[k - 1]) /
                                                              std::log(sizes[k] / sizes[k - 1]));
        }
        table.add({label, format("%.2f", logLogSlope(sizes, values)), local});
    };
    for (Family family : benchFamilies()) {
        std::vector<double> sizes, setUps, solves;
        for (const FamilyResult& r : results.families) {
            // Results of both families are in one list, so each family's sizes are picked out
            // before fitting; mixing them would fit one line through two different curves.
            if (r.family == family) {
                sizes.push_back(static_cast<double>(r.size.p));
                setUps.push_back(r.setUp);
                solves.push_back(r.choleskySolve);
            }
        }
        addRow(std::string("set-up, ") + familyName(family), sizes, setUps);
        addRow(std::string("dpotrs, ") + familyName(family), sizes, solves);
    }
    for (const PlugIn& plugIn : benchPlugIns()) {
        std::vector<double> sizes, iterations;
        for (const PlugInResult& r : results.plugIns) {
            // The name is a char pointer, so strcmp compares the text and not the address.
            // Iteration times of zero or less are dropped because their logarithm is not finite.
            if (std::strcmp(r.plugIn.name, plugIn.name) == 0 && r.iteration > 0) {
                sizes.push_back(static_cast<double>(r.size.p));
                iterations.push_back(r.iteration);
            }
        }
        addRow(std::string("per iteration, ") + plugIn.name, sizes, iterations);
    }
    table.print();
}

void printThreadCheck(const RunResults& results)
{
    if (!results.threadCheck.run) {
        return;
    }
    const std::vector<ThreadTimes>& threadTimes = results.threadCheck.times;
    const ProblemSize size = results.threadCheck.size;
    std::printf(
        "### BLAS threads: 1 against 2 (n = %llu, p = %llu; two processes per count, averaged)\n\n",
        (unsigned long long)size.n, (unsigned long long)size.p);
    Table table({"BLAS threads", "set-up ms", "dgemm ms", "dpotrf ms", "ratio 1", "dpotrs ms",
                 "edgediff iteration ms", "ratio 2"});
    for (std::size_t k = 0; k < threadTimes.size(); ++k) {
        const ThreadTimes& t = threadTimes[k];
        // Entry k belongs to k + 1 threads. The label is taken from k, so skipping an unmeasured
        // entry does not shift the labels of the others.
        if (!t.measured) {
            continue;
        }
        table.add({format("%zu", k + 1), milliseconds(t.setUp), milliseconds(t.gemm),
                   milliseconds(t.potrf), ratio(setUpRatio(t.setUp, t.gemm, t.potrf)),
                   milliseconds(t.choleskySolve), milliseconds(t.iteration),
                   ratio(iterationRatio(t.iteration, t.choleskySolve))});
    }
    table.print();
    // Two threads should bring dgemm well below the time of one. With 10 ms on one thread,
    // anything above 8 ms on two prints the note. Both entries must be measured, or the comparison
    // would have no meaning.
    if (threadTimes.size() == 2 && threadTimes[0].measured && threadTimes[1].measured &&
        threadTimes[1].gemm > 0.8 * threadTimes[0].gemm) {
        std::printf(
            "(dgemm was not faster with 2 threads: the second core was probably busy with other "
            "work during this check.)\n\n");
    }
}

void printTargets(const RunResults& results)
{
    const double fewMebibytes = 4.0 * 1024 * 1024;
    // Ratios of positive times start from 0, but the excess can be negative for every plug-in when
    // all stay under the budget, so it starts far below any real value.
    double worst1 = 0, worst2 = 0, worst4 = 0, worstExcess = -1e300;
    std::string where1, where2, where4;
    for (const FamilyResult& r : results.families) {
        const double value = setUpRatio(r.setUp, r.gemm, r.potrf);
        if (value > worst1) {
            worst1 = value;
            where1 = format("%s, p = %llu", familyName(r.family), (unsigned long long)r.size.p);
        }
    }
    bool memoryMet = true;
    bool anyMemory = false;
    for (const PlugInResult& r : results.plugIns) {
        const double value = iterationRatio(r.iteration, r.choleskySolve);
        // Smaller sizes appear in figure 2 but are not judged here. If none qualifies, where2
        // stays empty, and that selects the n/a row further down.
        if (r.size.p >= 2000 && value > worst2) {
            worst2 = value;
            where2 = format("%s, p = %llu", r.plugIn.name, (unsigned long long)r.size.p);
        }
        if (r.memory.measured) {
            anyMemory = true;
            const double budget = memoryBudget(r.size);
            const double peak = peakBytes(r.memory);
            if (peak / budget > worst4) {
                worst4 = peak / budget;
                where4 = format("%s, p = %llu", r.plugIn.name, (unsigned long long)r.size.p);
            }
            // The excess is taken over 1.10 times the budget, without the 4 MiB allowance. With a
            // budget of 100 MiB and a peak of 112 MiB the ratio is 1.12 and the excess 2 MiB, yet
            // the target is met because the limit is 114 MiB.
            worstExcess = std::max(worstExcess, peak - 1.10 * budget);
            // Tested for each plug-in on its own, because the allowance is absolute: the largest
            // ratio may belong to a small problem that still fits within the 4 MiB.
            memoryMet = memoryMet && (peak <= 1.10 * budget + fewMebibytes);
        }
    }
    std::printf("### Targets\n\n");
    Table table({"figure", "target", "worst measured", "where", "verdict"});
    // The verdict uses the unrounded value, so 1.104 is shown as 1.10 but counts as missed.
    table.add({"1 set-up / its BLAS calls", "≤ 1.10", ratio(worst1), where1,
               worst1 <= 1.10 ? "met" : "missed"});
    if (where2.empty()) {
        table.add({"2 iteration / dpotrs, p ≥ 2000", "≤ 1.25", "n/a", "no size with p ≥ 2000 run",
                   "n/a"});
    } else {
        table.add({"2 iteration / dpotrs, p ≥ 2000", "≤ 1.25", ratio(worst2), where2,
                   worst2 <= 1.25 ? "met" : "missed"});
    }
    // Without any memory measurement the row is left out, as worst4 and worstExcess would still
    // hold their starting values. The excess in the cell can come from a different plug-in or size
    // than the one named for the ratio.
    if (anyMemory) {
        table.add({"4 peak memory / budget", "≤ 1.10 + 4 MiB", ratio(worst4),
                   where4 + format(" (largest excess over 1.10·budget: %s MiB)",
                                   mebibytes(worstExcess).c_str()),
                   memoryMet ? "met" : "missed"});
    }
    table.print();
}

void printRunTime(const RunResults& results)
{
    std::printf("Run time of the benchmark program: %.0f s.\n", results.runSeconds);
}

}  // namespace

void printReport(const RunResults& results)
{
    // The sections in the order they are printed. A new benchmark adds its
    // records to RunResults (bench_results.h), its measurement to the
    // sequence in bench_main.cpp, and a section here.
    using Section = void (*)(const RunResults&);
    // Plain function pointers are enough because every section has the same signature and needs
    // nothing beyond the results.
    const Section sections[] = {
        printMachine,     // machine and library
        printSetUps,      // figure 1
        printIterations,  // figure 2
        printSolves,      // figure 3
        printMemory,      // figure 4
        printGrowth,      // figure 5
        printThreadCheck, // 1 against 2 BLAS threads
        printTargets,     // figures 1, 2 and 4 against their targets
        printRunTime,
    };
    for (const Section section : sections) {
        section(results);
    }
}
