// The certified relative stop through the call layer: on a table of problems
// every 'converged' answer at aRelTol t is within t of the minimum, against
// a reference computed here by another method (a closed form, coordinate
// descent for the lasso, or a tight classic solve), its reported gap bounds
// that distance, and its support and fused groups are the reference's where
// the reference's smallest coefficient and jump are well above t. Also the
// three faults of working sets and balancing: the warm rho kept by the
// restricted solves, aMaxIter over all rounds, and a least-squares problem
// whose primal residual is exactly 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "checked_call.h"
#include "call_test_values.h"
#include "test_console.h"
#include "test_problems.h"

namespace {

// Edge k is spread over two vectors: its endpoints are pairs[2k] and pairs[2k+1], its weight is
// weights[k]. The edge count is read from weights, so pairs must hold exactly two entries per
// weight. Adding edges through addEdge keeps the two in step.
struct Problem {
    std::uint64_t n = 0;
    std::uint64_t p = 0;
    std::vector<double> A;   // column-major
    std::vector<double> y;
    std::vector<std::int64_t> pairs;  // 0-based, two per edge
    std::vector<double> weights;

    void addEdge(std::uint64_t i, std::uint64_t j, double w)
    {
        pairs.push_back(static_cast<std::int64_t>(i));
        pairs.push_back(static_cast<std::int64_t>(j));
        weights.push_back(w);
    }
};

// The options of one call: aRelTol (0: the classic stop with rho and aTol).
struct Options {
    // A positive value makes solve() send aRelTol and leave out rho and aTol. At 0 it sends those
    // two and no aRelTol.
    double relTol = 0.0;
    double rho = 0.0;        // classic: the fixed rho
    double aTol = 1e-3;
    double aMaxIter = 1e6;
    // A null here, or in solver or method below, leaves that field out of the call altogether.
    const char* workingSet = nullptr;
    const char* solver = nullptr;
    const char* method = nullptr;
    bool warmStart = true;
};

// Column l of x, the entries from l*p on, and reports[l] both belong to the l-th pair (lambda1[l],
// lambda2[l]).
struct CallRun {
    std::vector<double> x;  // p-by-L
    std::vector<SolveReport> reports;
};

// Runs one call the way a host would: describe the arguments, look up the plug-in by name, check
// the arguments, then run the checked call. lambda1 and lambda2 are taken pairwise and must have
// the same length, because the outputs are sized from lambda1 alone.
CallRun solve(const char* name, const Problem& problem, const std::vector<double>& lambda1,
          const std::vector<double>& lambda2, const Options& options)
{
    // realMatrix stores a pointer to the vector's data, not a copy, so the scalar options need
    // named vectors that live until runCheckedCall has returned. A temporary passed to realMatrix
    // would leave the view dangling.
    std::vector<double> relTol{options.relTol};
    std::vector<double> rho{options.rho};
    std::vector<double> aTol{options.aTol};
    std::vector<double> iterations{options.aMaxIter};
    std::vector<double> warm{options.warmStart ? 1.0 : 0.0};
    CallArguments arguments;
    arguments.A = realMatrix(problem.A, problem.n, problem.p);
    arguments.y = realMatrix(problem.y, problem.n, 1);
    arguments.E.zeroBasedPairs = true;
    arguments.E.pairs = problem.pairs.data();
    // The number of edges comes from weights, not from half the size of pairs.
    arguments.E.nPairs = problem.weights.size();
    arguments.lambda1 = realMatrix(lambda1, 1, lambda1.size());
    arguments.lambda2 = realMatrix(lambda2, 1, lambda2.size());
    arguments.options.kind = OptionsView::Kind::structure;
    arguments.options.fields = {{"aMaxIter", realMatrix(iterations, 1, 1)},
                                {"warmStart", realMatrix(warm, 1, 1)}};
    // A problem without edges sends no wt field rather than an empty matrix.
    if (!problem.weights.empty()) {
        arguments.options.fields.push_back(
            {"wt", realMatrix(problem.weights, 1, problem.weights.size())});
    }
    // The two stopping rules are exclusive: the fields of one are sent and those of the other are
    // left out, so a case cannot mix a fixed rho with the relative stop.
    if (options.relTol > 0.0) {
        arguments.options.fields.push_back({"aRelTol", realMatrix(relTol, 1, 1)});
    } else {
        arguments.options.fields.push_back({"rho", realMatrix(rho, 1, 1)});
        arguments.options.fields.push_back({"aTol", realMatrix(aTol, 1, 1)});
    }
    if (options.method != nullptr) {
        arguments.options.fields.push_back({"method", text(options.method)});
    }
    if (options.workingSet != nullptr) {
        arguments.options.fields.push_back({"workingSet", text(options.workingSet)});
    }
    if (options.solver != nullptr) {
        arguments.options.fields.push_back({"solver", text(options.solver)});
    }
    const PluginTraits* plugin = findPlugin(name);
    EXPECT_NE(plugin, nullptr);
    CheckedCall call;
    checkCall(*plugin, arguments, call);
    CallRun run;
    // The caller owns the output buffers, and both must have their full size before the run, which
    // receives bare pointers: p values and one report per lambda pair.
    run.x.assign(problem.p * lambda1.size(), 0.0);
    run.reports.resize(lambda1.size());
    const CallOutcome outcome = runCheckedCall(call, run.x.data(), run.reports.data());
    // This is an EXPECT because GoogleTest's fatal assertions cannot be used in a function that
    // returns a value. A failed call is recorded and the run is still returned, so callers also
    // check the status in the report.
    EXPECT_TRUE(outcome.ok) << outcome.error.message;
    return run;
}

// Forms y - A*x by subtracting one column at a time, which follows the column-major storage.
std::vector<double> residualOf(const Problem& problem, const double* x)
{
    std::vector<double> r = problem.y;
    for (std::uint64_t j = 0; j < problem.p; ++j) {
        for (std::uint64_t i = 0; i < problem.n; ++i) {
            r[i] -= problem.A[i + j * problem.n] * x[j];
        }
    }
    return r;
}

// One edge's jump as the penalty sees it: |x_i - sign(w)*x_j| for
// edgediff, max(|x_i|, |x_j|) for edgemax.
double jumpOf(bool pairFamily, const Problem& problem, std::size_t k, const double* x)
{
    const double xi = x[problem.pairs[2 * k]];
    const double xj = x[problem.pairs[2 * k + 1]];
    if (pairFamily) {
        return std::max(std::fabs(xi), std::fabs(xj));
    }
    // The sign of the weight chooses which combination counts as fused. With x_i = 2 and x_j = -2,
    // a weight of -0.8 gives |2 - 2| = 0, a fused edge, while 1.2 gives |2 + 2| = 4. A weight of 0
    // gives |x_i|, which objectiveOf then multiplies by 0.
    const double w = problem.weights[k];
    return std::fabs(w > 0.0 ? xi - xj : (w < 0.0 ? xi + xj : xi));
}

// The objective, written out here.
double objectiveOf(bool pairFamily, const Problem& problem, const double* x, double lambda1,
                   double lambda2)
{
    const std::vector<double> r = residualOf(problem, x);
    double rss = 0.0;
    for (double value : r) {
        rss += value * value;
    }
    double l1 = 0.0;
    for (std::uint64_t j = 0; j < problem.p; ++j) {
        l1 += std::fabs(x[j]);
    }
    double edges = 0.0;
    for (std::size_t k = 0; k < problem.weights.size(); ++k) {
        // The magnitude of the weight scales the jump here; its sign has already been used inside
        // jumpOf and must not enter twice.
        edges += std::fabs(problem.weights[k]) * jumpOf(pairFamily, problem, k, x);
    }
    return 0.5 * rss + lambda1 * l1 + lambda2 * edges;
}

// The lasso by cyclic coordinate descent, to a change below 1e-15.
std::vector<double> lassoByCoordinateDescent(const Problem& problem, double lambda1)
{
    // Edges are ignored here, so the result is the minimum of the full objective only where the
    // edge term is absent. The loop keeps r equal to y - A*x throughout, which is why x = 0 goes
    // with r = y.
    std::vector<double> x(problem.p, 0.0);
    std::vector<double> r = problem.y;
    for (int sweep = 0; sweep < 100000; ++sweep) {
        double largest = 0.0;
        for (std::uint64_t j = 0; j < problem.p; ++j) {
            const double* column = problem.A.data() + j * problem.n;
            double norm = 0.0;
            double rho = 0.0;
            for (std::uint64_t i = 0; i < problem.n; ++i) {
                norm += column[i] * column[i];
                // Adding column[i]*x[j] back gives the residual without feature j, so rho is the
                // correlation of the column with what the other features leave unexplained.
                rho += column[i] * (r[i] + column[i] * x[j]);
            }
            // Soft thresholding is the exact minimiser in one coordinate. With lambda1 = 2 and
            // norm = 4, rho = 5 gives (5 - 2)/4 = 0.75, and a rho between -2 and 2 gives exactly
            // 0. A column of zeros has rho = 0 and takes the last branch, so it does not divide by
            // its zero norm as long as lambda1 is not negative.
            const double next =
                rho > lambda1 ? (rho - lambda1) / norm : (rho < -lambda1 ? (rho + lambda1) / norm : 0.0);
            const double step = next - x[j];
            // The residual is corrected by the change in x[j] instead of being recomputed, so r
            // and x[j] have to be updated together.
            if (step != 0.0) {
                for (std::uint64_t i = 0; i < problem.n; ++i) {
                    r[i] -= column[i] * step;
                }
                x[j] = next;
            }
            largest = std::max(largest, std::fabs(step));
        }
        // The test is on the largest step of a whole sweep, and it is absolute, not relative to
        // the size of x. The cap on sweeps ends the loop if rounding keeps the steps above it.
        if (largest < 1e-15) {
            break;
        }
    }
    return x;
}

// The seed fixes the data from run to run. The engine's sequence is set by the C++ standard but
// the normal distribution's algorithm is not, so another standard library may produce other
// numbers from the same seed.
std::vector<double> randomNormal(std::size_t count, unsigned seed)
{
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> v(count);
    for (double& value : v) {
        value = normal(engine);
    }
    return v;
}

// Builds y as A times a sparse truth plus noise of standard deviation 0.3. The noise uses seed +
// 1, so that it does not repeat the numbers in A. The problem comes back without edges; callers
// add their own.
Problem randomDesign(std::uint64_t n, std::uint64_t p, unsigned seed)
{
    Problem problem;
    problem.n = n;
    problem.p = p;
    problem.A = randomNormal(n * p, seed);
    std::vector<double> truth(p, 0.0);
    for (std::uint64_t j = 0; j < p; j += 4) {
        // Every fourth coefficient is non-zero and cycles through three sizes: j = 0, 4, 8 and 12
        // give 1.0, 1.25, 1.5 and 1.0.
        truth[j] = 1.0 + 0.25 * static_cast<double>(j % 3);
    }
    problem.y = randomNormal(n, seed + 1);
    for (double& value : problem.y) {
        value *= 0.3;
    }
    for (std::uint64_t j = 0; j < p; ++j) {
        for (std::uint64_t i = 0; i < n; ++i) {
            problem.y[i] += problem.A[i + j * n] * truth[j];
        }
    }
    return problem;
}

Problem identityDesign(const std::vector<double>& y)
{
    Problem problem;
    problem.n = y.size();
    problem.p = y.size();
    problem.A.assign(problem.n * problem.p, 0.0);
    for (std::uint64_t j = 0; j < problem.p; ++j) {
        problem.A[j + j * problem.n] = 1.0;
    }
    problem.y = y;
    return problem;
}

// Joins neighbouring features with p - 1 edges of weight 1, appended to the edges already there.
// Writing the bound as j + 1 < p keeps the unsigned arithmetic from wrapping at p = 0.
void addChain(Problem& problem)
{
    for (std::uint64_t j = 0; j + 1 < problem.p; ++j) {
        problem.addEdge(j, j + 1, 1.0);
    }
}

// The largest |A_j'y|. From this lambda1 on, x = 0 minimises the objective, so shares of it give
// penalties that suit the scale of the data. The cases use it to scale lambda2 too.
double lambdaMax(const Problem& problem)
{
    double largest = 0.0;
    for (std::uint64_t j = 0; j < problem.p; ++j) {
        double sum = 0.0;
        for (std::uint64_t i = 0; i < problem.n; ++i) {
            sum += problem.A[i + j * problem.n] * problem.y[i];
        }
        largest = std::max(largest, std::fabs(sum));
    }
    return largest;
}

// TV with A = I: the smallest lambda2 at which the answer is the constant
// mean(y), max_k |sum_{i <= k} (y_i - mean)|.
double fullFusion(const std::vector<double>& y)
{
    double mean = 0.0;
    for (double value : y) {
        mean += value / static_cast<double>(y.size());
    }
    double sum = 0.0;
    double largest = 0.0;
    // The last partial sum is left out because the deviations from the mean add up to 0. For y =
    // {0, 3, 6} the mean is 3, the partial sums are -3 and -3, and the result is 3.
    for (std::size_t k = 0; k + 1 < y.size(); ++k) {
        sum += y[k] - mean;
        largest = std::max(largest, std::fabs(sum));
    }
    return largest;
}

// Chooses how referenceOf finds the minimum. The first two values hold only for special problems:
// the constant mean needs A = I, no lambda1 and a lambda2 of at least fullFusion, and coordinate
// descent needs an objective without the edge term.
enum class Reference { closedFormMean, coordinateDescent, tightClassic };

// The problem is held by value, so a case stays usable after the block that built it ends.
// classicRho matters only when reference is tightClassic.
struct AccuracyCase {
    std::string label;
    const char* plugin;
    Problem problem;
    double lambda1;
    double lambda2;
    Reference reference;
    const char* solver;  // route, or null: auto
    double classicRho;   // the tight classic solve's rho
};

std::vector<AccuracyCase> accuracyCases()
{
    std::vector<AccuracyCase> cases;
    {
        Problem lasso = randomDesign(40, 16, 3);
        const double top = lambdaMax(lasso);
        // These cases have neither edges nor a lambda2, which is what lets coordinate descent
        // serve as their reference.
        for (double share : {0.3, 0.05}) {
            cases.push_back({"lasso at " + std::to_string(share) + " lambdaMax", "edgediff", lasso,
                             share * top, 0.0, Reference::coordinateDescent, nullptr, 40.0});
        }
    }
    {
        std::vector<double> y(40);
        for (std::size_t i = 0; i < y.size(); ++i) {
            y[i] = std::sin(static_cast<double>(i + 1)) + static_cast<double>(i + 1) / 20.0;
        }
        Problem tv = identityDesign(y);
        addChain(tv);
        // Full fusion is the border between the references: at a tenth of it the answer is not
        // constant and needs a numerical solve, while at 1.5 and 20 times it the answer is mean(y)
        // in every coordinate.
        const double fused = fullFusion(y);
        cases.push_back({"TV below full fusion", "edgediff", tv, 0.0, 0.1 * fused,
                         Reference::tightClassic, nullptr, 1.0});
        for (double times : {1.5, 20.0}) {
            cases.push_back({"TV at " + std::to_string(times) + "x full fusion", "edgediff", tv,
                             0.0, times * fused, Reference::closedFormMean, nullptr, 1.0});
        }
    }
    {
        Problem graph = randomDesign(40, 20, 5);
        std::mt19937_64 engine(9);
        std::uniform_int_distribution<std::uint64_t> feature(0, 19);
        for (int k = 0; k < 40; ++k) {
            const std::uint64_t i = feature(engine);
            const std::uint64_t j = feature(engine);
            // Draws with equal endpoints are dropped, so the graph can have fewer than 40 edges. A
            // pair drawn twice stays as two edges, and their penalties add up.
            if (i != j) {
                graph.addEdge(i, j, k % 3 == 0 ? -0.8 : 1.2);
            }
        }
        const double top = lambdaMax(graph);
        cases.push_back({"random graph, mixed signs", "edgediff", graph, 0.05 * top, 0.05 * top,
                         Reference::tightClassic, nullptr, 40.0});
        cases.push_back({"edgemax on the random graph", "edgemax", graph, 0.05 * top,
                         0.05 * top, Reference::tightClassic, nullptr, 40.0});
    }
    {
        Problem grid = randomDesign(50, 25, 7);
        for (std::uint64_t r = 0; r < 5; ++r) {
            for (std::uint64_t c = 0; c < 5; ++c) {
                // Feature 5*r + c sits at row r and column c, and is joined to its right and lower
                // neighbours. The bounds leave out edges past the border, which gives 20
                // horizontal and 20 vertical edges.
                if (c + 1 < 5) grid.addEdge(5 * r + c, 5 * r + c + 1, 1.0);
                if (r + 1 < 5) grid.addEdge(5 * r + c, 5 * (r + 1) + c, 1.0);
            }
        }
        const double top = lambdaMax(grid);
        cases.push_back({"5x5 grid graph", "edgediff", grid, 0.02 * top, 0.1 * top,
                         Reference::tightClassic, nullptr, 50.0});
    }
    {
        Problem groups = randomDesign(30, 12, 11);
        addChain(groups);
        // Closes the chain of 12 features into a ring, so the graph contains a cycle.
        groups.addEdge(0, 11, 1.0);
        const double top = lambdaMax(groups);
        for (double times : {10.0, 100.0}) {
            cases.push_back({"fused groups at lambda2 " + std::to_string(times) + " lambdaMax",
                             "edgediff", groups, 0.01 * top, times * top,
                             Reference::tightClassic, nullptr, 30.0});
        }
    }
    {
        // Columns 2k and 2k+1 nearly the same: A'A has a condition number near 1e8.
        Problem ill = randomDesign(30, 10, 13);
        const std::vector<double> noise = randomNormal(30 * 10, 14);
        for (std::uint64_t j = 1; j < 10; j += 2) {
            for (std::uint64_t i = 0; i < 30; ++i) {
                ill.A[i + j * 30] = ill.A[i + (j - 1) * 30] + 1e-4 * noise[i + j * 30];
            }
        }
        addChain(ill);
        const double top = lambdaMax(ill);
        cases.push_back({"ill-conditioned A", "edgediff", ill, 0.01 * top, 0.01 * top,
                         Reference::tightClassic, nullptr, 30.0});
    }
    {
        // With 15 rows and 30 columns A'A is singular. The same case runs through both named
        // routes, and referenceOf passes the route on, so the reference takes the same one as the
        // answer it is compared with.
        Problem wide = randomDesign(15, 30, 17);
        addChain(wide);
        const double top = lambdaMax(wide);
        for (const char* route : {"dense", "lowrank"}) {
            cases.push_back({std::string("wide problem, route ") + route, "edgediff", wide,
                             0.1 * top, 0.1 * top, Reference::tightClassic, route, 15.0});
            cases.push_back({std::string("wide problem, edgemax, route ") + route, "edgemax",
                             wide, 0.1 * top, 0.1 * top, Reference::tightClassic, route, 15.0});
        }
    }
    return cases;
}

std::vector<double> referenceOf(const AccuracyCase& c)
{
    switch (c.reference) {
    case Reference::closedFormMean: {
        double mean = 0.0;
        for (double value : c.problem.y) {
            mean += value / static_cast<double>(c.problem.y.size());
        }
        return std::vector<double>(c.problem.p, mean);
    }
    case Reference::coordinateDescent:
        return lassoByCoordinateDescent(c.problem, c.lambda1);
    case Reference::tightClassic:
        break;
    }
    // relTol stays at 0 in these options, which is what makes solve() send the fixed rho and aTol.
    // Setting it would turn the reference into another certified solve and the comparison would
    // lose its independence.
    Options classic;
    classic.rho = c.classicRho;
    // Where the edge term fuses, the classic test bounds the objective loosely
    // (1e-13 left the fused groups' reference 7e-11 above the minimum).
    classic.aTol = 1e-15;
    classic.aMaxIter = 3e6;
    classic.workingSet = "off";
    classic.solver = c.solver;
    const CallRun run = solve(c.plugin, c.problem, {c.lambda1}, {c.lambda2}, classic);
    EXPECT_EQ(run.reports[0].status, SolveStatus::converged) << c.label << ": the reference";
    return run.x;
}

// Each case gets one reference and then one certified solve per tolerance. Objectives of both
// answers are computed by objectiveOf, so the check does not rely on an objective value reported
// by the solver.
TEST(CertifiedStop, ConvergedAnswersAreWithinTheToleranceOfTheReference)
{
    clearConsole();
    for (const AccuracyCase& c : accuracyCases()) {
        const bool pairFamily = std::string(c.plugin) == "edgemax";
        const std::vector<double> reference = referenceOf(c);
        const double fReference =
            objectiveOf(pairFamily, c.problem, reference.data(), c.lambda1, c.lambda2);
        // The largest reference coefficient in magnitude sets the unit for the thresholds below,
        // so they do not depend on the scale of the data.
        double scale = 0.0;
        for (double value : reference) {
            scale = std::max(scale, std::fabs(value));
        }
        for (double t : {1e-6, 1e-8}) {
            SCOPED_TRACE(testing::Message() << c.label << " at aRelTol " << t);
            Options options;
            options.relTol = t;
            options.solver = c.solver;
            const CallRun run = solve(c.plugin, c.problem, {c.lambda1}, {c.lambda2}, options);
            const SolveReport& report = run.reports[0];
            ASSERT_EQ(report.status, SolveStatus::converged);
            const double f =
                objectiveOf(pairFamily, c.problem, run.x.data(), c.lambda1, c.lambda2);
            // The distance is relative to the reference minimum, which therefore has to be
            // positive.
            const double distance = (f - fReference) / fReference;
            // The reference is within about 1e-12 of the minimum: no answer
            // is below it by more.
            EXPECT_GE(distance, -1e-11);
            // The reported gap has to lie between the true distance and t. At t = 1e-6 and a
            // distance of 4e-7, a gap of 5e-7 passes, while 3e-7 would claim more accuracy than
            // the answer has. The 1e-11 allows for the reference's own error.
            EXPECT_LE(distance, t + 1e-11);
            EXPECT_LE(report.gap, t);
            EXPECT_GE(report.gap, distance - 1e-11);

            // Supports and fused groups, where the reference's smallest
            // non-zero coefficient or jump is far above t.
            double smallestCoefficient = INFINITY;
            // Reference values up to 1e-9 of scale count as zero. If none is above that, the
            // minimum stays infinite and the guard below lets the support check run.
            for (double value : reference) {
                if (std::fabs(value) > 1e-9 * scale) {
                    smallestCoefficient = std::min(smallestCoefficient, std::fabs(value));
                }
            }
            // The support is compared only where it is unambiguous: at t = 1e-6 and scale 1 the
            // smallest non-zero coefficient must exceed 1e-4. Without a lambda1 nothing pushes
            // single coefficients to 0, so those cases are skipped.
            if (smallestCoefficient > 100.0 * t * scale && c.lambda1 > 0.0) {
                for (std::uint64_t j = 0; j < c.problem.p; ++j) {
                    // A group fused at 0 is not thresholded coefficient by
                    // coefficient: its values sit at the accuracy's level.
                    EXPECT_EQ(std::fabs(run.x[j]) > t * scale,
                              std::fabs(reference[j]) > 1e-9 * scale)
                        << "feature " << j << " x " << run.x[j] << " reference " << reference[j] << " scale " << scale;
                }
            }
            double smallestJump = INFINITY;
            for (std::size_t k = 0; k < c.problem.weights.size(); ++k) {
                const double jump = jumpOf(false, c.problem, k, reference.data());
                if (jump > 1e-9 * scale) {
                    smallestJump = std::min(smallestJump, jump);
                }
            }
            // Fused groups are defined by the edgediff jump, so the edgemax cases skip this check.
            if (!pairFamily && smallestJump > 100.0 * t * scale) {
                for (std::size_t k = 0; k < c.problem.weights.size(); ++k) {
                    const bool referenceJumps =
                        jumpOf(false, c.problem, k, reference.data()) > 1e-9 * scale;
                    // A jump combines the errors of two coefficients, so its threshold is ten
                    // times the one used for the support. The guard above keeps real jumps at
                    // least ten times higher still.
                    const bool jumps = jumpOf(false, c.problem, k, run.x.data()) > 10.0 * t * scale;
                    EXPECT_EQ(jumps, referenceJumps) << "edge " << k;
                }
            }
        }
    }
    EXPECT_TRUE(consoleOutput().empty()) << consoleOutput();
}

// The five DC plug-ins certify each pass: a 'converged' pair's last pass has
// a gap of at most aRelTol, on working sets and without.
TEST(CertifiedStop, EachDcPassIsCertified)
{
    clearConsole();
    Problem graph = randomDesign(40, 20, 5);
    for (std::uint64_t j = 0; j + 1 < 20; ++j) {
        // One edge in four, starting with the first, has a negative weight, so these solves also
        // meet pairs that fuse at opposite signs.
        graph.addEdge(j, j + 1, j % 4 == 0 ? -1.0 : 1.0);
    }
    const double top = lambdaMax(graph);
    for (const char* name : {"edgediff_capcoef", "edgediff_capedge", "edgediff_capboth", "edgemag",
                             "edgemag_capboth"}) {
        for (const char* workingSet : {"auto", "off"}) {
            SCOPED_TRACE(testing::Message() << name << " workingSet " << workingSet);
            Options options;
            options.relTol = 1e-7;
            options.workingSet = workingSet;
            const CallRun run = solve(name, graph, {0.05 * top}, {0.05 * top}, options);
            const SolveReport& report = run.reports[0];
            // A fatal assertion leaves the whole test, so the remaining plug-ins and working-set
            // settings are not run after a first failure.
            ASSERT_EQ(report.status, SolveStatus::converged);
            EXPECT_LE(report.gap, 1e-7);
            EXPECT_GE(report.gap, 0.0);
        }
    }
    EXPECT_TRUE(consoleOutput().empty()) << consoleOutput();
}

// Least squares (lambda1 = lambda2 = 0, no edges): x = z exactly, so the
// primal residual is always 0 and balancing once left rho where it started
// (550 iterations here, more than 1000 on other data). It converges in a
// few dozen, to the normal equations' answer.
TEST(CertifiedStop, LeastSquaresConverges)
{
    clearConsole();
    Problem problem = randomDesign(30, 12, 21);
    problem.y = randomNormal(30, 22);  // no signal: the residual stays large
    Options options;
    options.relTol = 1e-6;
    // The low limit is the point of the test: a solve whose rho is badly scaled runs out of
    // iterations and fails the status check below.
    options.aMaxIter = 100;
    const CallRun run = solve("edgediff", problem, {0.0}, {0.0}, options);
    ASSERT_EQ(run.reports[0].status, SolveStatus::converged);
    // The normal equations by Gaussian elimination.
    const std::uint64_t p = problem.p;
    // An augmented matrix stored by rows, p + 1 entries each: the first p columns hold A'A and the
    // last holds A'y.
    std::vector<double> gram(p * (p + 1), 0.0);
    for (std::uint64_t a = 0; a < p; ++a) {
        for (std::uint64_t b = 0; b < p; ++b) {
            for (std::uint64_t i = 0; i < problem.n; ++i) {
                gram[a * (p + 1) + b] += problem.A[i + a * problem.n] * problem.A[i + b * problem.n];
            }
        }
        for (std::uint64_t i = 0; i < problem.n; ++i) {
            gram[a * (p + 1) + p] += problem.A[i + a * problem.n] * problem.y[i];
        }
    }
    // No pivoting is needed because A'A is positive definite when the columns of A are
    // independent, which keeps the pivots positive. The factor is read before the inner loop,
    // whose first step overwrites the entry it comes from.
    for (std::uint64_t k = 0; k < p; ++k) {
        for (std::uint64_t a = k + 1; a < p; ++a) {
            const double factor = gram[a * (p + 1) + k] / gram[k * (p + 1) + k];
            for (std::uint64_t b = k; b <= p; ++b) {
                gram[a * (p + 1) + b] -= factor * gram[k * (p + 1) + b];
            }
        }
    }
    std::vector<double> x(p, 0.0);
    // Back substitution from the last row up. The decrement inside the condition makes k run from
    // p - 1 to 0 without an unsigned index going below zero.
    for (std::uint64_t k = p; k-- > 0;) {
        double sum = gram[k * (p + 1) + p];
        for (std::uint64_t b = k + 1; b < p; ++b) {
            sum -= gram[k * (p + 1) + b] * x[b];
        }
        x[k] = sum / gram[k * (p + 1) + k];
    }
    const double f = objectiveOf(false, problem, run.x.data(), 0.0, 0.0);
    const double fStar = objectiveOf(false, problem, x.data(), 0.0, 0.0);
    // The division relies on a minimum above 0, which pure noise in 30 rows against 12 columns
    // provides.
    EXPECT_LE((f - fStar) / fStar, 1e-6);
    EXPECT_LE(run.reports[0].gap, 1e-6);
    EXPECT_TRUE(consoleOutput().empty()) << consoleOutput();
}

// Working sets of the ADMM: aMaxIter bounds the iterations of a solve over
// all its rounds, and a warm λ pair's restricted solves start at the rho the
// last pair ended with, as a whole-problem solve does.
TEST(CertifiedStop, WorkingSetsKeepTheIterationBudgetAndTheWarmRho)
{
    clearConsole();
    Problem wide = randomDesign(30, 200, 23);
    // The step of 2 makes disjoint pairs (0,1), (2,3) and so on, 100 edges in all, so the graph
    // falls into many small components.
    for (std::uint64_t j = 0; j + 1 < 200; j += 2) {
        wide.addEdge(j, j + 1, 1.0);
    }
    const double top = lambdaMax(wide);
    for (double budget : {5.0, 40.0}) {
        Options options;
        options.relTol = 1e-8;
        options.aMaxIter = budget;
        options.workingSet = "auto";
        options.method = "admm";
        const CallRun run = solve("edgediff", wide, {0.05 * top}, {0.05 * top}, options);
        const SolveReport& report = run.reports[0];
        // The report holds several counts, and the budget applies to their sum, not to the largest
        // of them.
        std::uint64_t iterations = 0;
        for (std::uint64_t count : report.iterations) {
            iterations += count;
        }
        EXPECT_LE(iterations, static_cast<std::uint64_t>(budget)) << budget;
        // Reaching the limit shows that the budget was what stopped the solve. An early
        // convergence would meet the bound above without testing it.
        EXPECT_EQ(report.status, SolveStatus::iterationLimit) << budget;
    }

    Options options;
    options.relTol = 1e-8;
    options.workingSet = "auto";
    options.method = "admm";
    const double lambda1 = 0.05 * top;
    // The same pair is given twice, so the second solve has nothing new to find and what it starts
    // from shows directly in its report.
    const CallRun run = solve("edgediff", wide, {lambda1, lambda1}, {lambda1, lambda1}, options);
    ASSERT_EQ(run.reports[0].status, SolveStatus::converged);
    ASSERT_GT(run.reports[0].workingSetRounds, 0u);
    // Sum of the squared entries of A divided by p, that is, the mean squared column norm.
    double columnScale = 0.0;
    for (double value : wide.A) {
        columnScale += value * value / static_cast<double>(wide.p);
    }
    ASSERT_NE(run.reports[0].finalRho, 10.0 * columnScale);  // rho moved in the first pair
    // The second pair starts at the first's answer, with its rho.
    EXPECT_EQ(run.reports[1].status, SolveStatus::converged);
    // Exact equality is intended: starting at the previous answer with the previous rho, the
    // second solve should have no reason to change it. The check that rho moved in the first pair
    // matters here, because otherwise a solve that restarted from the initial rho could pass too.
    EXPECT_EQ(run.reports[1].finalRho, run.reports[0].finalRho);
    EXPECT_LE(run.reports[1].iterations[0], run.reports[0].iterations[0]);
    EXPECT_TRUE(consoleOutput().empty()) << consoleOutput();
}

}  // namespace
