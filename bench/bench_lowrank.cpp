/*
 * Compares the dense and the low-rank route of edgediff and edgemax and prints the results as
 * Markdown tables on stdout. runLowRankBench either acts as a child for one measurement or runs
 * the table functions in turn. wholeCalls, largeCalls and threadTable start this program again,
 * because peak memory and the BLAS thread count belong to a process, and read back one line of
 * numbers; growth and crossover call the solvers in this process. Every timed solve passes through
 * timeCall, which turns a solver report into a CallResult. The line formats of the children and
 * the sscanf calls that read them must stay in step.
 */
#include "bench_lowrank.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_blas.h"
#include "bench_memory.h"
#include "bench_problem.h"
#include "bench_timing.h"
#include "low_rank_solve.h"
#include "pair_system.h"
#include "route_cost.h"
#include "signed_diff_system.h"
#include "solve_pair_max.h"
#include "solve_signed_diff.h"


namespace {

// Progress goes to stderr, so it mixes neither with the tables on stdout nor with the lines a
// parent reads from its child. The separate declaration carries the attribute that lets the
// compiler check arguments against the format.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

// Formats into a std::string for use as a table cell. The result is cut at 511 characters, which
// is ample for a cell but not for arbitrary text such as a long path.
std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

void printRow(const std::vector<std::string>& cells)
{
    std::printf("|");
    for (const std::string& cell : cells) {
        std::printf(" %s |", cell.c_str());
    }
    std::printf("\n");
}

// Markdown needs a separator row with as many columns as the header, so it is derived from the
// same list of cells.
void printHeader(const std::vector<std::string>& cells)
{
    printRow(cells);
    std::printf("|");
    for (std::size_t k = 0; k < cells.size(); ++k) {
        std::printf("---|");
    }
    std::printf("\n");
}

std::string mib(double bytes)
{
    return text("%.0f", bytes / (1024.0 * 1024.0));
}

// ------------------------------------------------------------ problems ----

enum class Graph { random, hub };

// Wording for the progress notes only; the child's command line uses the shorter "hub" and
// "random", which callChild compares against.
const char* graphName(Graph graph)
{
    return graph == Graph::random ? "random" : "hub-and-spoke";
}

// A hub-and-spoke graph of 2p edges: the first p/100 coefficients are hubs;
// every other coefficient is joined to two hubs, and each hub to the next two
// hubs. Weights as in the random graphs: +-[0.5, 1.5), three in ten negative.
void addHubEdges(BenchProblem& problem)
{
    const std::uint64_t p = problem.p;
    // At least two hubs are needed: the choice of the second hub below takes a remainder by hubs -
    // 1, which must not be zero. With p = 5000 there are 50 hubs.
    const std::uint64_t hubs = std::max<std::uint64_t>(2, p / 100);
    // The fixed starting state makes the graph depend on p alone, so separate processes build the
    // same edges and weights.
    std::uint64_t state = 12345;
    auto uniform = [&state]() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits of the state, scaled by 2^-53, give a double in [0, 1) without rounding.
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    // Appends to the three arrays together, so that edge k and its two weights share the index k.
    // Both families get the same magnitude; only the signed one gets a sign. Each edge takes two
    // draws, magnitude first, so reordering them would change the graph's weights.
    auto add = [&](std::uint64_t i, std::uint64_t j) {
        problem.edges.push_back(Edge{i, j});
        const double magnitude = 0.5 + uniform();
        problem.signedWeights.push_back(uniform() < 0.3 ? -magnitude : magnitude);
        problem.pairWeights.push_back(magnitude);
    };
    for (std::uint64_t i = hubs; i < p; ++i) {
        // The second hub lies 1 to hubs - 1 places after the first, so the two always differ. With
        // 50 hubs, i = 50 gives first = 0 and second = (0 + 1 + 1 % 49) % 50 = 2, while i = 100
        // gives 0 and 3.
        const std::uint64_t first = i % hubs;
        const std::uint64_t second = (first + 1 + (i / hubs) % (hubs - 1)) % hubs;
        add(i, first);
        add(i, second);
    }
    // Two edges per hub join the 2 * (p - hubs) edges made above, which brings the total to
    // exactly 2p, the same number as in the random graphs.
    for (std::uint64_t h = 0; h < hubs; ++h) {
        add(h, (h + 1) % hubs);
        add(h, (h + 2) % hubs);
    }
}

// The same graph kind, n and p must give the same problem in every process: wholeCalls compares
// solutions that two separate children computed. The last argument therefore depends on p only.
// The hub graph asks for no random edges and adds its own afterwards.
BenchProblem makeProblem(Graph graph, std::uint64_t n, std::uint64_t p)
{
    if (graph == Graph::random) {
        return makeBenchProblem(n, p, 2 * p, 7000 + p);
    }
    BenchProblem problem = makeBenchProblem(n, p, 0, 9000 + p);
    addHubEdges(problem);
    return problem;
}

// Counts the data one call is given: the matrix, the right-hand side, and 24 bytes an edge for its
// two indices and a single weight. Only one of the two weight arrays is counted, since a call uses
// one family. For n = 1000, p = 100000 and 200000 edges this is about 805 MB, nearly all of it the
// matrix.
double inputBytes(const BenchProblem& problem)
{
    return 8.0 * static_cast<double>(problem.A.size() + problem.y.size()) +
           24.0 * static_cast<double>(problem.edges.size());
}

// "dense", "lowrank", "auto", or "lowrank-factor" / "lowrank-cg" (the
// low-rank route with the graph solve fixed).
SolverRoute parseRoute(const char* name)
{
    // The "-factor" and "-cg" names also change a setting that lies outside the returned value, so
    // the name has to be parsed before any set-up is built. Plain "lowrank" leaves that setting
    // alone, and a name not listed here means the automatic route.
    if (std::strcmp(name, "dense") == 0) {
        return SolverRoute::dense;
    }
    if (std::strcmp(name, "lowrank-factor") == 0) {
        setGraphSolveChoice(GraphSolveChoice::sparseFactor);
        return SolverRoute::lowRank;
    }
    if (std::strcmp(name, "lowrank-cg") == 0) {
        setGraphSolveChoice(GraphSolveChoice::conjugateGradient);
        return SolverRoute::lowRank;
    }
    if (std::strcmp(name, "lowrank") == 0) {
        return SolverRoute::lowRank;
    }
    return SolverRoute::automatic;
}

// ------------------------------------------------------------ one call ----

struct CallResult {
    // A result starts out as unmeasured, so every early return on a failure reports itself without
    // further work.
    bool measured = false;
    SolverRoute route = SolverRoute::dense;
    int method = -1;  // 0 sparse factor, 1 CG, -1 none
    // Times are in seconds; total is taken around the whole call, while setUp and solve come from
    // the solver's own report.
    double setUp = 0, solve = 0, total = 0;
    std::uint64_t iterations = 0;
    // In bytes. peak is the absolute resident peak and baseline the level at process start, so
    // users subtract one from the other.
    double peak = 0, baseline = 0, inputs = 0;
    double factorEntries = 0, graphEntries = 0;
    std::uint64_t cgSteps = 0;
    double objective = 0;
};

// One whole call of edgediff or edgemax, with the gateway's defaults unless
// aMaxIter/aTol say otherwise. Returns x in `x`.
CallResult timeCall(bool signedFamily, const BenchProblem& problem, SolverRoute route,
                    std::uint64_t aMaxIter, double aTol, std::vector<double>& x)
{
    // The solver works on a copy of the weights, so the same problem can be passed to several
    // calls in a row, as growth and crossover do.
    std::vector<double> weights = signedFamily ? problem.signedWeights : problem.pairWeights;
    const SolveParams params = benchParams(problem, weights, 100, aMaxIter, 0.001, aTol);
    const SolveProblem data{denseDesign(problem.A.data(), problem.n, problem.p), problem.y.data(),
                            problem.edges.data()};
    const double lambda1 = kLambda1, lambda2 = kLambda2;
    // The path has a single pair of lambdas, which is why x needs just p entries and why only the
    // first iteration count is read below.
    const LambdaPath path{&lambda1, &lambda2, 1};
    SolveReport report;
    SolveRun run;
    run.route = route;
    run.reports = &report;
    // Resizes and zeroes the caller's vector before the solver writes through its pointer; a
    // vector reused from an earlier call carries nothing over.
    x.assign(problem.p, 0.0);
    CallResult result;
    // The clock covers the solver call alone; copying the weights and building the parameters are
    // already done.
    result.total = timeOnce([&] {
        if (signedFamily) {
            solveSignedDiff(data, path, x.data(), params, run);
        } else {
            solvePairMax(data, path, x.data(), params, run);
        }
    });
    // Only a failed factorisation makes the call unusable. Any other status, such as stopping at
    // the iteration limit, still gives valid times.
    result.measured = report.status != SolveStatus::factorizationFailed;
    // The route is taken from the report and not from the argument, because for 'automatic' only
    // the report tells which one was used.
    result.route = report.route;
    result.setUp = report.setupSeconds;
    result.solve = report.solveSeconds;
    // The list of counts can be empty, so its first entry is not read unchecked.
    result.iterations = report.iterations.empty() ? 0 : report.iterations[0];
    result.objective = report.objective;
    return result;
}

// What the signed set-up builds for this problem and route (a separate
// set-up, after the timed call).
void describeSetUp(const BenchProblem& problem, SolverRoute route, CallResult& result)
{
    std::vector<double> weights = problem.signedWeights;
    const SolveParams params = benchParams(problem, weights, 100, 1000, 0.001, 0.001);
    SignedDiffSystem system;
    // If the set-up fails, or the description below is not available, method stays at -1 and the
    // table shows no graph solve.
    if (!buildSignedDiffSystem(problem.A.data(), problem.y.data(), problem.edges.data(), params,
                               system, route)) {
        return;
    }
    SignedLowRankDescription description;
    if (describeSignedLowRank(*system.solve, description)) {
        result.method = description.method == GraphSolveMethod::sparseFactor ? 0 : 1;
        result.factorEntries = static_cast<double>(description.factorEntries);
        result.graphEntries = static_cast<double>(description.graphEntries);
        // The CG steps of a solve from zero, as the set-up's are.
        std::vector<double> b(problem.p, 1.0);
        system.solve->solveInPlace(b.data());
        // The step count is read after the solve above, so the description is fetched a second
        // time.
        describeSignedLowRank(*system.solve, description);
        result.cgSteps = description.largestCgSteps;
    }
    releaseSignedDiffSystem(system);
}

// This function has internal linkage and is separate from the one of the same name in
// bench_child.cpp. readlink adds no terminator, so one byte of the buffer is kept for it.
std::string selfPath()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::string();
    }
    path[length] = '\0';
    return std::string(path);
}

// Child: --lowrank-call <edgediff|edgemax> <random|hub> n p <route> aMaxIter aTol <x file>
int callChild(char** argv)
{
    // runLowRankBench has checked that there are ten arguments, so the indices up to 9 are valid.
    // Names are not checked: anything but "edgediff" means edgemax, and anything but "hub" means a
    // random graph.
    const bool signedFamily = std::strcmp(argv[2], "edgediff") == 0;
    const Graph graph = std::strcmp(argv[3], "hub") == 0 ? Graph::hub : Graph::random;
    const std::uint64_t n = std::strtoull(argv[4], nullptr, 10);
    const std::uint64_t p = std::strtoull(argv[5], nullptr, 10);
    const SolverRoute route = parseRoute(argv[6]);
    const std::uint64_t aMaxIter = std::strtoull(argv[7], nullptr, 10);
    const double aTol = std::atof(argv[8]);

    // The baseline is read before the problem is built, so peak minus baseline includes the
    // inputs. That is why largeCalls counts them in its budget.
    resetResidentPeak();
    const double baseline = static_cast<double>(residentBytes());
    const BenchProblem problem = makeProblem(graph, n, p);
    std::vector<double> x;
    CallResult result = timeCall(signedFamily, problem, route, aMaxIter, aTol, x);
    // The peak has to be read before describeSetUp, which builds a second system and could raise
    // it.
    result.peak = static_cast<double>(residentPeakBytes());
    result.baseline = baseline;
    result.inputs = inputBytes(problem);
    if (signedFamily && result.route == SolverRoute::lowRank) {
        describeSetUp(problem, SolverRoute::lowRank, result);
    }
    // A dash stands for no solution file; runCallChild passes it when its file name is empty.
    if (std::strcmp(argv[9], "-") != 0) {
        std::FILE* file = std::fopen(argv[9], "wb");
        if (file != nullptr) {
            std::fwrite(x.data(), sizeof(double), x.size(), file);
            std::fclose(file);
        }
    }
    // These 14 values match the sscanf in runCallChild one for one. The objective has 17
    // significant digits, enough to restore the same double. A failed factorisation is reported in
    // the first field, while the exit status stays 0.
    std::printf("call %d %d %.9g %.9g %.9g %llu %.9g %.9g %.9g %.9g %.9g %llu %d %.17g\n",
                result.measured ? 1 : 0, result.route == SolverRoute::lowRank ? 1 : 0,
                result.setUp, result.solve, result.total,
                static_cast<unsigned long long>(result.iterations), result.peak, result.baseline,
                result.inputs, result.factorEntries, result.graphEntries,
                static_cast<unsigned long long>(result.cgSteps), result.method, result.objective);
    return 0;
}

CallResult runCallChild(const std::string& self, int threads, const char* plugIn, Graph graph,
                        std::uint64_t n, std::uint64_t p, const char* route,
                        std::uint64_t aMaxIter, double aTol, const std::string& xFile)
{
    CallResult result;
    // threads 0: the library's default (the variable unset).
    const std::string environment = threads > 0
                                        ? "OPENBLAS_NUM_THREADS=" + std::to_string(threads)
                                        : std::string("env -u OPENBLAS_NUM_THREADS");
    // "env -u" takes the variable out for the child alone; without it the child would inherit the
    // value 1 that runLowRankBench sets. The path is quoted because it may contain spaces. The
    // order of the words is the order in which callChild reads argv.
    const std::string command =
        environment + " '" + self + "' --lowrank-call " +
        plugIn + " " + (graph == Graph::hub ? "hub" : "random") + " " + std::to_string(n) + " " +
        std::to_string(p) + " " + route + " " + std::to_string(aMaxIter) + " " +
        text("%g", aTol) + " " + (xFile.empty() ? std::string("-") : xFile);
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        int measured = 0, lowRank = 0, method = -1;
        unsigned long long iterations = 0, steps = 0;
        // A line with another beginning fails at the literal word and changes nothing. Counts and
        // flags go through local variables because their types differ from the fields of the
        // result, and measured is set only when all 14 values were read.
        if (std::sscanf(line, "call %d %d %lf %lf %lf %llu %lf %lf %lf %lf %lf %llu %d %lf",
                        &measured, &lowRank, &result.setUp, &result.solve, &result.total,
                        &iterations, &result.peak, &result.baseline, &result.inputs,
                        &result.factorEntries, &result.graphEntries, &steps, &method,
                        &result.objective) == 14) {
            result.measured = measured == 1;
            result.route = lowRank ? SolverRoute::lowRank : SolverRoute::dense;
            result.iterations = iterations;
            result.cgSteps = steps;
            result.method = method;
        }
    }
    // A child that ended badly is not trusted even if its line arrived complete.
    if (pclose(pipe) != 0) {
        result.measured = false;
    }
    return result;
}

// Reads the raw doubles that callChild wrote, in the machine's own layout, so writer and reader
// must run on the same kind of machine. A file with fewer than count values gives an empty vector.
std::vector<double> readDoubles(const std::string& path, std::uint64_t count)
{
    std::vector<double> values(count, 0.0);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr) {
        if (std::fread(values.data(), sizeof(double), count, file) != count) {
            values.clear();
        }
        std::fclose(file);
    }
    return values;
}

// The Euclidean norm of a - b over that of b, so the reference solution goes second. For a = (3,
// 4.5) and b = (3, 4) it is sqrt(0.25 / 25) = 0.1. If b is all zeros the absolute norm is
// returned, which avoids dividing by zero.
double relativeDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double difference = 0, size = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        difference += (a[i] - b[i]) * (a[i] - b[i]);
        size += b[i] * b[i];
    }
    return size > 0 ? std::sqrt(difference / size) : std::sqrt(difference);
}

// The method is known only where describeSetUp ran, that is for edgediff; an edgemax call by the
// low-rank route gets the plain label.
const char* routeLabel(const CallResult& r)
{
    if (r.route == SolverRoute::dense) {
        return "dense";
    }
    return r.method == 0 ? "lowrank (sparse factor)"
                         : (r.method == 1 ? "lowrank (CG)" : "lowrank");
}

// --------------------------------------------------------------- parts ----

// "1 BLAS thread", or the library's default count for 0.
std::string threadLabel(int threads)
{
    // 0 has the same meaning as in runCallChild. The number shown is the count of processors
    // online, not one that the library reported.
    if (threads == 0) {
        return text("the library's default BLAS threads, %ld on this machine",
                    sysconf(_SC_NPROCESSORS_ONLN));
    }
    return text("%d BLAS thread%s", threads, threads == 1 ? "" : "s");
}

// Whole calls with default options at p = 8000, n = 200, 2p random edges.
void wholeCalls(const std::string& self, std::uint64_t n, std::uint64_t p, int threads)
{
    std::printf("### Whole calls, dense against low rank (n = %llu, p = %llu, %llu random edges, "
                "default options, %s)\n\n",
                (unsigned long long)n, (unsigned long long)p, (unsigned long long)(2 * p),
                threadLabel(threads).c_str());
    printHeader({"plug-in", "dense s (set-up + iterations)", "low rank s (set-up + iterations)",
                 "ratio dense / low rank", "ADMM iterations dense / low rank",
                 "‖x_lowrank − x_dense‖ / ‖x_dense‖", "low-rank route"});
    // mkdtemp replaces the X's in place, so the name must be a writable array and not a pointer to
    // a literal.
    char dir[] = "/tmp/edgediff_lowrank_XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return;
    }
    for (const char* plugIn : {"edgediff", "edgemax"}) {
        const std::string denseFile = std::string(dir) + "/dense.bin";
        const std::string lowFile = std::string(dir) + "/lowrank.bin";
        note("whole call: %s dense n=%llu p=%llu\n", plugIn, (unsigned long long)n,
             (unsigned long long)p);
        // Both routes get the same problem, iteration limit and tolerance, so the times and
        // solutions can be compared directly.
        const CallResult dense =
            runCallChild(self, threads, plugIn, Graph::random, n, p, "dense", 1000, 0.001, denseFile);
        note("whole call: %s low rank\n", plugIn);
        const CallResult low =
            runCallChild(self, threads, plugIn, Graph::random, n, p, "lowrank", 1000, 0.001, lowFile);
        // The files are read before they are removed, and the dense solution is the reference.
        // Removal comes ahead of the failure check, so a failed pair leaves nothing for the next
        // plug-in or for rmdir, which deletes only an empty directory.
        const double difference =
            relativeDifference(readDoubles(lowFile, p), readDoubles(denseFile, p));
        std::remove(denseFile.c_str());
        std::remove(lowFile.c_str());
        if (!dense.measured || !low.measured) {
            printRow({plugIn, "failed", "failed", "", "", "", ""});
            continue;
        }
        printRow({plugIn, text("%.2f (%.2f + %.2f)", dense.total, dense.setUp, dense.solve),
                  text("%.3f (%.3f + %.3f)", low.total, low.setUp, low.solve),
                  text("%.1f", dense.total / low.total),
                  text("%llu / %llu", (unsigned long long)dense.iterations,
                       (unsigned long long)low.iterations),
                  text("%.1e", difference), routeLabel(low)});
    }
    rmdir(dir);
    std::printf("\n");
}

// Large problems by the automatic route, with peak memory.
void largeCalls(const std::string& self, Graph graph, std::uint64_t n, std::uint64_t p,
                int threads)
{
    std::printf("### %s graph of %llu edges, n = %llu, p = %llu, route 'auto' (%s)\n\n",
                graph == Graph::hub ? "Hub-and-spoke" : "Random", (unsigned long long)(2 * p),
                (unsigned long long)n, (unsigned long long)p, threadLabel(threads).c_str());
    printHeader({"plug-in", "route taken", "call s", "set-up s", "ms per iteration",
                 "ADMM iterations", "peak RSS MiB (above start)", "budget MiB",
                 "peak / budget", "graph solve"});
    for (const char* plugIn : {"edgediff", "edgemax"}) {
        note("large call: %s %s n=%llu p=%llu\n", plugIn, graphName(graph),
             (unsigned long long)n, (unsigned long long)p);
        // The empty file name tells the child not to store its solution, as nothing is compared
        // here.
        const CallResult r = runCallChild(self, threads, plugIn, graph, n, p, "auto", 1000,
                                          0.001, std::string());
        if (!r.measured) {
            printRow({plugIn, "failed"});
            continue;
        }
        // inputs + one more n-by-p array + the sparse factor (values and
        // indices, 16 bytes an entry).
        const double budget = r.inputs + 8.0 * static_cast<double>(n) * static_cast<double>(p) +
                              16.0 * r.factorEntries;
        // What the process gained since its start, inputs included, which makes it comparable with
        // the budget.
        const double peak = r.peak - r.baseline;
        std::string graphSolve = "none (diagonal)";
        if (r.method == 0) {
            graphSolve = text("sparse factor, nnz(L) = %.0f", r.factorEntries);
        } else if (r.method == 1) {
            graphSolve = text("CG, %llu steps from zero, nnz(S) = %.0f",
                              (unsigned long long)r.cgSteps, r.graphEntries);
        }
        printRow({plugIn, routeLabel(r), text("%.1f", r.total), text("%.1f", r.setUp),
                  text("%.1f", 1000.0 * r.solve / std::max<double>(1.0, r.iterations)),
                  text("%llu", (unsigned long long)r.iterations),
                  text("%s (%s)", mib(peak).c_str(), mib(r.peak).c_str()), mib(budget),
                  text("%.2f", peak / budget), graphSolve});
    }
    std::printf("\n");
}

// Growth in p at fixed n by the low-rank route, 200 iterations a call.
void growth(std::uint64_t n, const std::vector<std::uint64_t>& sizes)
{
    const std::uint64_t iterations = 200;
    std::printf("### Growth in p, low-rank route (n = %llu, 2p random edges, %llu ADMM "
                "iterations a call, 1 BLAS thread)\n\n",
                (unsigned long long)n, (unsigned long long)iterations);
    printHeader({"p", "edgediff set-up s", "edgediff ms/iteration", "edgediff call s",
                 "edgemax set-up s", "edgemax ms/iteration", "edgemax call s"});
    std::vector<double> ps, signedCall, pairCall, signedIteration, pairIteration, signedSetUp,
        pairSetUp;
    for (const std::uint64_t p : sizes) {
        note("growth: n=%llu p=%llu\n", (unsigned long long)n, (unsigned long long)p);
        const BenchProblem problem = makeProblem(Graph::random, n, p);
        std::vector<double> x;
        // The per-iteration times divide by the requested 200 and not by the reported count. That
        // relies on the call running to its limit, hence the tolerance of 0.0.
        const CallResult s = timeCall(true, problem, SolverRoute::lowRank, iterations, 0.0, x);
        const CallResult q = timeCall(false, problem, SolverRoute::lowRank, iterations, 0.0, x);
        ps.push_back(static_cast<double>(p));
        signedCall.push_back(s.total);
        pairCall.push_back(q.total);
        signedIteration.push_back(s.solve / iterations);
        pairIteration.push_back(q.solve / iterations);
        signedSetUp.push_back(s.setUp);
        pairSetUp.push_back(q.setUp);
        printRow({text("%llu", (unsigned long long)p), text("%.3f", s.setUp),
                  text("%.3f", 1000.0 * s.solve / iterations), text("%.2f", s.total),
                  text("%.3f", q.setUp), text("%.3f", 1000.0 * q.solve / iterations),
                  text("%.2f", q.total)});
    }
    // Prints the fitted exponents e in time ~ p^e, leaving out the sizes before 'first'; an
    // exponent of 1 means that doubling p doubles the time. The vectors must appear in the column
    // order of the header: set-up, iteration, call, first for edgediff and then for edgemax.
    auto exponents = [&](const char* label, std::size_t first) {
        auto tail = [first](const std::vector<double>& v) {
            return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(first), v.end());
        };
        const std::vector<double> q = tail(ps);
        printRow({label, text("%.2f", logLogSlope(q, tail(signedSetUp))),
                  text("%.2f", logLogSlope(q, tail(signedIteration))),
                  text("%.2f", logLogSlope(q, tail(signedCall))),
                  text("%.2f", logLogSlope(q, tail(pairSetUp))),
                  text("%.2f", logLogSlope(q, tail(pairIteration))),
                  text("%.2f", logLogSlope(q, tail(pairCall)))});
    };
    exponents("exponent, all sizes", 0);
    // Z (8np bytes) is larger than the 32 MiB last-level cache from p = 32000 on
    // at n = 200; the exponent there is the one of large problems.
    std::size_t first = 0;
    // At n = 200, p = 16000 gives 25.6 million bytes, below the limit of 41.9 million, and p =
    // 32000 gives 51.2 million, so the fit starts there. The first condition keeps at least two
    // points for a slope: in the quick run no size reaches the limit, and the fit uses p = 2000
    // and 4000.
    while (first + 2 < ps.size() && 8.0 * static_cast<double>(n) * ps[first] < 40.0 * 1024 * 1024) {
        ++first;
    }
    exponents(text("exponent, p ≥ %.0f", ps[first]).c_str(), first);
    std::printf("\n");
}

// Where 'auto' switches: the smallest p > n (searched in steps of n/20) at
// which the cost model prefers the low-rank route, for each family.
std::uint64_t pairCrossover(std::uint64_t n)
{
    // Only the cost estimate is evaluated; nothing is solved. The answer is exact to one step: for
    // n = 50 the candidates are 51, 53, 55 and so on. The loop has no upper bound and ends only
    // once the model prefers the low-rank route.
    for (std::uint64_t p = n + 1;; p += std::max<std::uint64_t>(1, n / 20)) {
        RouteCostInputs inputs;
        inputs.n = n;
        inputs.p = p;
        const RouteCosts costs = estimateRouteCosts(inputs);
        if (costs.lowRankDiagonal < costs.dense) {
            return p;
        }
    }
}

std::uint64_t signedCrossover(std::uint64_t n)
{
    for (std::uint64_t p = n + 1;; p += std::max<std::uint64_t>(1, n / 20)) {
        // The plan depends on the graph itself, so each candidate p needs its own edges. The
        // matrix is not used here, so the problem is made with a single row, and the real n goes
        // to planSignedLowRank below.
        const BenchProblem problem = makeBenchProblem(1, p, 2 * p, 7000 + p);
        std::vector<double> weights = problem.signedWeights;
        std::vector<std::int64_t> signs(weights.size());
        for (std::size_t k = 0; k < weights.size(); ++k) {
            // The planner takes magnitudes and signs apart: a weight of -0.8 becomes sign 1 and
            // 0.8, and a weight of 0.8 becomes sign -1 and 0.8. The sign has to be taken before
            // the weight is overwritten.
            signs[k] = weights[k] < 0 ? 1 : -1;
            weights[k] = std::fabs(weights[k]);
        }
        SignedLowRankPlan plan;
        planSignedLowRank(n, p, problem.edges.data(), problem.edges.size(), weights.data(),
                          signs.data(), 5.0, plan);
        // The low-rank route may use either graph solve, so the cheaper of the two is set against
        // the dense cost.
        if (std::min(plan.costs.lowRankFactor, plan.costs.lowRankCg) < plan.costs.dense) {
            return p;
        }
    }
}

void crossover(const std::vector<std::uint64_t>& rows)
{
    const std::uint64_t iterations = static_cast<std::uint64_t>(kTypicalIterations);
    std::printf("### Where 'auto' switches to the low-rank route (random graph of 2p edges; "
                "calls of %llu ADMM iterations, 1 BLAS thread)\n\n",
                (unsigned long long)iterations);
    printHeader({"n", "family", "switch at p", "p", "dense call s", "low-rank call s",
                 "faster", "auto takes"});
    for (const std::uint64_t n : rows) {
        for (const bool signedFamily : {true, false}) {
            const std::uint64_t at = signedFamily ? signedCrossover(n) : pairCrossover(n);
            note("crossover: n=%llu %s switches at p=%llu\n", (unsigned long long)n,
                 signedFamily ? "signed" : "pair", (unsigned long long)at);
            // p = n (where 'auto' stays dense by rule), the switch, and beyond.
            const std::uint64_t beyond =
                std::max<std::uint64_t>(at + 1, static_cast<std::uint64_t>(1.5 * at));
            for (const std::uint64_t p : {n, at, beyond}) {
                const BenchProblem problem = makeProblem(Graph::random, n, p);
                std::vector<double> x;
                const CallResult dense =
                    timeCall(signedFamily, problem, SolverRoute::dense, iterations, 0.0, x);
                const CallResult low =
                    timeCall(signedFamily, problem, SolverRoute::lowRank, iterations, 0.0, x);
                // This call is there only to learn which route 'auto' picks, so its iteration
                // limit is 0 and its times are not used.
                const CallResult automatic =
                    timeCall(signedFamily, problem, SolverRoute::automatic, 0, 0.0, x);
                printRow({text("%llu", (unsigned long long)n),
                          signedFamily ? "signed difference" : "pair split",
                          text("%llu", (unsigned long long)at), text("%llu", (unsigned long long)p),
                          text("%.3f", dense.total), text("%.3f", low.total),
                          dense.total < low.total ? "dense" : "low rank",
                          automatic.route == SolverRoute::lowRank ? "low rank" : "dense"});
            }
        }
    }
    std::printf("\n");
}

// Child: --lowrank-threads n p. Both routes' set-ups and iterations for both
// families with the thread count this process was started with.
int threadsChild(char** argv)
{
    const std::uint64_t n = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t p = std::strtoull(argv[3], nullptr, 10);
    const std::uint64_t iterations = 100;
    const BenchProblem problem = makeProblem(Graph::random, n, p);
    std::vector<double> x;
    const int threads = openblas_get_num_threads();
    // The line is printed in pieces and ends after the loops. It holds the thread count and eight
    // numbers: for edgediff and then edgemax, dense before low rank, each with set-up and time per
    // iteration. threadTable relies on this order.
    std::printf("threads %d", threads);
    for (const bool signedFamily : {true, false}) {
        for (const SolverRoute route : {SolverRoute::dense, SolverRoute::lowRank}) {
            std::vector<double> setUps, perIteration;
            timeCall(signedFamily, problem, route, iterations, 0.0, x);  // warm-up
            for (int rep = 0; rep < 3; ++rep) {
                const CallResult r = timeCall(signedFamily, problem, route, iterations, 0.0, x);
                setUps.push_back(r.setUp);
                perIteration.push_back(r.solve / iterations);
            }
            std::printf(" %.9g %.9g", median(setUps), median(perIteration));
        }
    }
    std::printf("\n");
    return 0;
}

void threadTable(const std::string& self, std::uint64_t n, std::uint64_t p)
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("### BLAS threads (n = %llu, p = %llu, random graph of 2p edges; median of 3 "
                "calls of 100 ADMM iterations; %ld cores online)\n\n",
                (unsigned long long)n, (unsigned long long)p, online);
    printHeader({"OPENBLAS_NUM_THREADS", "edgediff dense set-up s", "edgediff dense ms/it",
                 "edgediff low-rank set-up s", "edgediff low-rank ms/it", "edgemax dense set-up s",
                 "edgemax dense ms/it", "edgemax low-rank set-up s", "edgemax low-rank ms/it"});
    for (const int threads : {1, 2, 4, 8}) {
        // The counts rise, so the first one above the number of processors online ends the table.
        if (threads > online) {
            break;
        }
        note("threads: %d\n", threads);
        const std::string command = "OPENBLAS_NUM_THREADS=" + std::to_string(threads) + " '" +
                                    self + "' --lowrank-threads " + std::to_string(n) + " " +
                                    std::to_string(p);
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            continue;
        }
        char line[1024];
        double t[8] = {0};
        int reported = 0;
        bool parsed = false;
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            // The flag follows the last line read, so the child's figures must be the last thing
            // it prints on stdout.
            parsed = std::sscanf(line, "threads %d %lf %lf %lf %lf %lf %lf %lf %lf", &reported,
                                 &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6], &t[7]) == 9;
        }
        pclose(pipe);
        if (!parsed) {
            continue;
        }
        // Even entries are set-up times in seconds; odd ones are seconds per iteration, shown in
        // milliseconds. The library's own count is printed beside the requested one, so a
        // difference can be seen in the table.
        printRow({text("%d (library reports %d)", threads, reported), text("%.3f", t[0]),
                  text("%.2f", 1000 * t[1]), text("%.3f", t[2]), text("%.2f", 1000 * t[3]),
                  text("%.3f", t[4]), text("%.2f", 1000 * t[5]), text("%.3f", t[6]),
                  text("%.2f", 1000 * t[7])});
    }
    std::printf("\n");
}

}  // namespace

// Compares only the first nine characters, so the child options count as low-rank calls as well
// and reach runLowRankBench.
bool isLowRankBenchCall(int argc, char** argv)
{
    return argc >= 2 && std::strncmp(argv[1], "--lowrank", 9) == 0;
}

// The single-call and child forms are handled first and return; otherwise a child would start the
// tables, and with them more children. A form is recognised by its name together with its exact
// argument count, and everything else runs the tables.
int runLowRankBench(int argc, char** argv)
{
    // --lowrank-one <edgediff|edgemax> <random|hub> n p <route>: one call,
    // its line printed (for trying sizes by hand).
    if (argc == 7 && std::strcmp(argv[1], "--lowrank-one") == 0) {
        const std::string self = selfPath();
        // A thread count already in the environment is passed on to the child; without one the
        // call runs with one thread.
        const int threads = std::getenv("OPENBLAS_NUM_THREADS") != nullptr
                                ? std::atoi(std::getenv("OPENBLAS_NUM_THREADS"))
                                : 1;
        const CallResult r = runCallChild(
            self, threads, argv[2], std::strcmp(argv[3], "hub") == 0 ? Graph::hub : Graph::random,
            std::strtoull(argv[4], nullptr, 10), std::strtoull(argv[5], nullptr, 10), argv[6],
            1000, 0.001, std::string());
        std::printf("%s: total %.3f s, set-up %.3f s, %llu iterations, %.3f ms/iteration, peak "
                    "%s MiB above start, nnz(L) %.0f, CG steps %llu, objective %.12g\n",
                    routeLabel(r), r.total, r.setUp, (unsigned long long)r.iterations,
                    1000 * r.solve / std::max<double>(1, r.iterations),
                    mib(r.peak - r.baseline).c_str(), r.factorEntries,
                    (unsigned long long)r.cgSteps, r.objective);
        return r.measured ? 0 : 1;
    }
    if (argc == 10 && std::strcmp(argv[1], "--lowrank-call") == 0) {
        return callChild(argv);
    }
    if (argc == 4 && std::strcmp(argv[1], "--lowrank-threads") == 0) {
        return threadsChild(argv);
    }
    // The switch is looked for only as the second argument, after the --lowrank option.
    const bool quick = argc >= 3 && std::strcmp(argv[2], "--quick") == 0;
    const std::string self = selfPath();
    // Several tables start children through this path, so nothing is run without it.
    if (self.empty()) {
        note("cannot find the program's own path\n");
        return 1;
    }
    // The timings run with one BLAS thread unless a part says otherwise.
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    const double started = secondsNow();
    // The quick run goes through the same table functions with sizes small enough for a trial, so
    // a change to any table can be checked without the full run.
    if (quick) {
        wholeCalls(self, 50, 800, 1);
        largeCalls(self, Graph::hub, 100, 5000, 1);
        largeCalls(self, Graph::random, 50, 2000, 0);
        growth(50, {500, 1000, 2000, 4000});
        crossover({50});
        threadTable(self, 100, 400);
    } else {
        wholeCalls(self, 200, 8000, 1);
        wholeCalls(self, 200, 8000, 0);
        largeCalls(self, Graph::hub, 1000, 100000, 1);
        largeCalls(self, Graph::hub, 1000, 100000, 0);
        largeCalls(self, Graph::random, 500, 20000, 1);
        largeCalls(self, Graph::random, 500, 20000, 0);
        growth(200, {4000, 8000, 16000, 32000, 64000, 128000});
        crossover({50, 200, 1000});
        threadTable(self, 1000, 4000);
    }
    std::printf("Run time of the low-rank benchmark: %.0f s.\n", secondsNow() - started);
    return 0;
}
