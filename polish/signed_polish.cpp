#include "signed_polish.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "dense_products.h"
#include "design_products.h"


namespace {

std::atomic<bool> polishOn{true};

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// Where a coefficient without room in its box (a_i = |h_i|, e.g. a_i = 0 at
// lambda1 = 0) is 0, the certificate charges a dual violation there at
// |x_i| = 0, which bounds nothing: a polished point must satisfy those
// coordinates itself, to rounding of the terms they are formed from.
constexpr double kBoxlessTolerance = 1e-10;

// The pattern's zeros: coefficients within kPatternZero of the largest |z_i|
// (or of the problem's scale of x, if larger) and rows (D x)_k within it
// times w_k. A first-order iterate leaves values of
// that size where the minimiser has exact zeros; a true value that small
// would be read as 0, which the certificate then judges.
constexpr double kPatternZero = 1e-9;

// A dual beyond its bound by more than this share (rounding aside) marks a
// pattern to correct.
constexpr double kDualSlack = 1e-9;

double zeroLevel(const double* z, std::uint64_t p, double xScale = 0.0)
{
    double largest = xScale;
    for (std::uint64_t i = 0; i < p; ++i) {
        largest = std::max(largest, std::fabs(z[i]));
    }
    return kPatternZero * largest;
}

double clip(double value, double bound)
{
    return std::min(bound, std::max(-bound, value));
}

double signOf(double value)
{
    return value > 0.0 ? 1.0 : (value < 0.0 ? -1.0 : 0.0);
}

struct Root {
    std::uint64_t root;
    signed char parity;  // x_i = parity * x_root
};

// The root of i's group and i's parity against it, compressing the path.
Root findRoot(SignedPolish& polish, std::uint64_t i)
{
    std::uint64_t root = i;
    signed char parity = 1;
    while (polish.parent[root] != root) {
        parity = static_cast<signed char>(parity * polish.parity[root]);
        root = polish.parent[root];
    }
    std::uint64_t current = i;
    signed char currentParity = parity;
    while (polish.parent[current] != current) {
        const std::uint64_t next = polish.parent[current];
        const signed char nextParity =
            static_cast<signed char>(currentParity * polish.parity[current]);
        polish.parent[current] = root;
        polish.parity[current] = currentParity;
        current = next;
        currentParity = nextParity;
    }
    return {root, parity};
}

// Reads the groups: every row with t_k = 0 joins x_i = -s_k x_j; rows that
// make a coefficient 0 by themselves (sign 0, or a self-loop with s = +1)
// and cycles whose signs disagree force their group to 0.
void readGroups(SignedPolish& polish, const GapEdges& edges, const double* t, std::uint64_t p,
                double zero)
{
    polish.parent.resize(p);
    polish.parity.assign(p, 1);
    polish.size.assign(p, 1);
    polish.treeRow.assign(edges.nEdges, 0);
    polish.forced.clear();
    for (std::uint64_t i = 0; i < p; ++i) {
        polish.parent[i] = i;
    }
    for (std::uint64_t k = 0; k < edges.nEdges; ++k) {
        if (!(edges.weight[k] > 0.0) || std::fabs(t[k]) > zero * edges.weight[k]) {
            continue;
        }
        const std::uint64_t i = edges.edges[k].i;
        const std::uint64_t j = edges.edges[k].j;
        const std::int64_t s = edges.sign[k];
        if (i == j) {
            if (s != -1) {
                polish.forced.push_back(i);
            }
            continue;
        }
        if (s == 0) {
            polish.forced.push_back(i);
            continue;
        }
        const Root ri = findRoot(polish, i);
        const Root rj = findRoot(polish, j);
        // x_i = -s x_j, so x_rj = -s * parity_j * parity_i * x_ri.
        const signed char relative = static_cast<signed char>(-s * ri.parity * rj.parity);
        if (ri.root == rj.root) {
            if (relative != 1) {
                polish.forced.push_back(i);
            }
            continue;
        }
        std::uint64_t top = ri.root;
        std::uint64_t below = rj.root;
        if (polish.size[top] < polish.size[below]) {
            std::swap(top, below);
        }
        polish.parent[below] = top;
        polish.parity[below] = relative;
        polish.size[top] += polish.size[below];
        polish.treeRow[k] = 1;
    }
}

struct RowTerm {
    std::uint64_t g1 = kNone;
    double c1 = 0.0;
    std::uint64_t g2 = kNone;
    double c2 = 0.0;
    bool active() const { return (g1 != kNone && c1 != 0.0) || (g2 != kNone && c2 != 0.0); }
    double value(const double* beta) const
    {
        return (g1 != kNone ? c1 * beta[g1] : 0.0) + (g2 != kNone ? c2 * beta[g2] : 0.0);
    }
};

// Row k as a linear form in the groups' values.
RowTerm rowTerm(const SignedPolish& polish, const GapEdges& edges, std::uint64_t k)
{
    const std::uint64_t i = edges.edges[k].i;
    const std::uint64_t j = edges.edges[k].j;
    const double w = edges.weight[k];
    const double s = static_cast<double>(edges.sign[k]);
    RowTerm term;
    if (polish.group[i] != kNone) {
        term.g1 = polish.group[i];
        term.c1 = w * polish.parity[i];
    }
    if (polish.group[j] != kNone) {
        if (polish.group[j] == term.g1) {
            term.c1 += s * w * polish.parity[j];
        } else {
            term.g2 = polish.group[j];
            term.c2 = s * w * polish.parity[j];
        }
    }
    return term;
}

void addRow(const GapEdges& edges, std::uint64_t k, double theta, double* out)
{
    const double w = edges.weight[k];
    out[edges.edges[k].i] += w * theta;
    out[edges.edges[k].j] += static_cast<double>(edges.sign[k]) * w * theta;
}

// The fitting of the duals of rows at 0 outside the trees (fitFreeDuals):
// one pass, then up to kDualFitPasses passes between two builds of the trees'
// duals, at most kDualFitRounds times, each pass O(p + rows); a pass that
// lowers the summed violation by less than a share kDualFitStall of it ends a
// fit, and a fit after which the trees' worst violation is not below
// kDualFitGain times the one before ends the fitting for the try (the
// pattern is what is wrong). Each row's step
// is over-relaxed by kDualFitRelaxation: plain coordinate steps crawl where a
// dual must move along a long cycle (on random graphs with 3p edges, plain
// steps left most optimal patterns read without duals refused; over-relaxed
// by 1.5, none of those tried).
constexpr int kDualFitPasses = 4;
constexpr int kDualFitRounds = 16;
constexpr double kDualFitStall = 0.02;
constexpr double kDualFitGain = 0.9;
constexpr double kDualFitRelaxation = 1.5;
// The passes one try may spend on fitting, over all its rounds (a fit that
// helps but does not suffice would otherwise repeat in every round).
constexpr int kDualFitBudget = 64;

// The duals of the rows at 0 in x (rowSign 0: any value in [-b, b] is theirs)
// fitted so that every coefficient's condition lo_i <= g_i - (D'theta)_i <= hi_i
// holds as nearly as it can: passes of exact coordinate minimisation of the
// summed squared violations over theta within [-b, b], the other rows held at
// b*sign. A row's own problem is two weighted distances to intervals (one per
// end), convex in its dual: where the intervals meet, the point of their
// common part nearest the current value; else between them, by the weights;
// then the step from the current value over-relaxed and clipped to [-b, b].
// Starts from `start` (clipped; it may be `fitted` itself, to go on from the
// last fit) and makes up to `passes` passes (each taken from `budget`), fewer
// where every condition holds (to kDualSlack of its scale) or a pass stalls.
// The trees' duals built from the result then hold whatever the rows outside
// them leave, exactly: the fit need only bring those near.
// False, changing nothing, when no row at 0 lies outside the trees (the
// trees' duals alone are exact then) or the first pass stalls.
bool fitFreeDuals(const GapEdges& edges, const std::vector<unsigned char>& treeRow,
                  const std::vector<double>& rowSign, double b, const std::vector<double>& g,
                  const std::vector<double>& lo, const std::vector<double>& hi,
                  const double* start, int passes, int& budget, std::vector<double>& fitted)
{
    const std::uint64_t rows = edges.nEdges;
    const std::uint64_t p = g.size();
    const auto freeRow = [&](std::uint64_t k) {
        return rowSign[k] == 0.0 && edges.weight[k] > 0.0;
    };
    bool outside = false;
    for (std::uint64_t k = 0; k < rows && !outside; ++k) {
        outside = freeRow(k) && !treeRow[k];
    }
    if (!outside) {
        return false;
    }
    std::vector<double> theta(rows);
    std::vector<double> left(g.begin(), g.end());  // g - D'theta
    std::vector<double> scale(p, 0.0);             // |g_i| + the rows' largest terms
    for (std::uint64_t i = 0; i < p; ++i) {
        scale[i] = std::fabs(g[i]);
    }
    for (std::uint64_t k = 0; k < rows; ++k) {
        theta[k] = rowSign[k] != 0.0 ? b * rowSign[k] : clip(start[k], b);
        addRow(edges, k, -theta[k], left.data());
        const double w = std::fabs(edges.weight[k]) * b;
        scale[edges.edges[k].i] += w;
        scale[edges.edges[k].j] += w;
    }
    const auto violation = [&]() {
        double total = 0.0;
        bool holds = true;
        for (std::uint64_t i = 0; i < p; ++i) {
            const double beyond =
                left[i] > hi[i] ? left[i] - hi[i] : (left[i] < lo[i] ? lo[i] - left[i] : 0.0);
            total += beyond;
            holds = holds && !(beyond > kDualSlack * scale[i]);
        }
        return holds ? 0.0 : total;
    };
    // The interval of a row's dual d in which the condition at one end holds,
    // the end taking coef*d of it: lo <= rest - coef*d <= hi.
    struct Span {
        double weight = 0.0;  // coef^2
        double low = 0.0;
        double high = 0.0;
    };
    const auto span = [&](std::uint64_t i, double coef) {
        Span out;
        if (coef == 0.0) {
            return out;
        }
        out.weight = coef * coef;
        const double a = (left[i] - hi[i]) / coef;
        const double z = (left[i] - lo[i]) / coef;
        out.low = std::min(a, z);
        out.high = std::max(a, z);
        return out;
    };
    double before = violation();
    if (!(before > 0.0)) {
        return false;
    }
    bool moved = false;
    for (int pass = 0; pass < passes && budget > 0 && before > 0.0; ++pass) {
        --budget;
        std::vector<double> previous(theta);
        for (std::uint64_t k = 0; k < rows; ++k) {
            if (!freeRow(k)) {
                continue;
            }
            const std::uint64_t i = edges.edges[k].i;
            const std::uint64_t j = edges.edges[k].j;
            const double w = edges.weight[k];
            const double s = static_cast<double>(edges.sign[k]);
            addRow(edges, k, theta[k], left.data());  // the row taken out
            Span first;
            Span second;
            if (i == j) {
                first = span(i, w * (1.0 + s));
            } else {
                first = span(i, w);
                second = span(j, s * w);
            }
            double value = theta[k];
            if (second.weight == 0.0) {
                std::swap(first, second);
            }
            if (first.weight == 0.0) {
                if (second.weight > 0.0) {
                    value = std::min(second.high, std::max(second.low, value));
                }
            } else {
                const double low = std::max(first.low, second.low);
                const double high = std::min(first.high, second.high);
                if (low <= high) {
                    value = std::min(high, std::max(low, value));
                } else {
                    // Disjoint: the minimiser lies between the facing ends.
                    const bool firstBelow = first.high < second.low;
                    const double endFirst = firstBelow ? first.high : first.low;
                    const double endSecond = firstBelow ? second.low : second.high;
                    value = (first.weight * endFirst + second.weight * endSecond) /
                            (first.weight + second.weight);
                }
            }
            theta[k] = clip(theta[k] + kDualFitRelaxation * (value - theta[k]), b);
            addRow(edges, k, -theta[k], left.data());
        }
        const double after = violation();
        if (!(after < (1.0 - kDualFitStall) * before)) {
            if (!moved) {
                return false;
            }
            theta.swap(previous);  // the pass before it, whose violation is no larger
            break;
        }
        moved = true;
        before = after;
    }
    fitted.swap(theta);
    return true;
}

}  // namespace

void setPatternPolish(bool enabled)
{
    polishOn.store(enabled);
}

bool patternPolishEnabled()
{
    return polishOn.load();
}

std::uint64_t signedPatternKey(const double* z, std::uint64_t p, const double* t,
                               std::uint64_t rows)
{
    const double zero = zeroLevel(z, p);
    std::uint64_t key = 1469598103934665603ull;
    const auto mix = [&key](std::uint64_t value) {
        key ^= value;
        key *= 1099511628211ull;
    };
    for (std::uint64_t i = 0; i < p; ++i) {
        mix(z[i] > zero ? 1u : (z[i] < -zero ? 2u : 3u));
    }
    for (std::uint64_t k = 0; k < rows; ++k) {
        mix(std::fabs(t[k]) <= zero ? 5u : 7u);
    }
    return key;
}

namespace {

// The restricted system of the last solve of a try, kept for the next: a
// group of the next solve that is a union of whole groups of this one, each
// with one relative sign, has as its column of A B that sum of their columns,
// and its Gram entries against other such groups are sums of these entries.
// A step (a group joining the zeros, a row fusing two groups) changes only
// such groups; a mend adds a few new ones.
struct GramCache {
    bool valid = false;
    std::uint64_t r = 0;
    std::vector<std::uint64_t> group;   // per feature: its group, or none
    std::vector<signed char> parity;    // x_i = parity_i * beta_group(i)
    std::vector<std::uint64_t> size;    // per group: its members
    std::vector<double> columns;        // n-by-r: A B
    std::vector<double> gram;           // r-by-r, both triangles: (A B)'(A B)
};

// A B and its Gram matrix (the upper triangle of polish.system; the cache
// gets both) for the groups in polish.group and polish.parity: from the
// cache where it allows, else the groups' columns of A and one dsyrk (the
// first solve of a try, and a solve where over half the groups are new).
// Returns the work in flops (the columns formed, the Gram entries computed).
double formGram(const Design& A, std::uint64_t r, SignedPolish& polish, GramCache& cache)
{
    const std::uint64_t n = A.n;
    const std::uint64_t p = A.p;
    const double perColumn = p > 0 ? static_cast<double>(A.nonZeros()) / static_cast<double>(p)
                                   : 0.0;
    // Which new groups are unions of whole cached groups, with one sign each.
    std::vector<unsigned char> fresh(r, cache.valid ? 0 : 1);
    std::vector<std::uint64_t> target(cache.r, kNone);
    std::vector<double> factor(cache.r, 0.0);
    if (cache.valid) {
        std::vector<std::uint64_t> taken(cache.r, 0);
        for (std::uint64_t i = 0; i < p; ++i) {
            const std::uint64_t g = polish.group[i];
            if (g == kNone) {
                continue;
            }
            const std::uint64_t h = cache.group[i];
            if (h == kNone) {
                fresh[g] = 1;
                continue;
            }
            const double relative = static_cast<double>(polish.parity[i] * cache.parity[i]);
            if (target[h] == kNone) {
                target[h] = g;
                factor[h] = relative;
            } else if (target[h] != g || factor[h] != relative) {
                fresh[g] = 1;
                fresh[target[h]] = 1;
            }
            ++taken[h];
        }
        for (std::uint64_t h = 0; h < cache.r; ++h) {
            if (target[h] != kNone && taken[h] != cache.size[h]) {
                fresh[target[h]] = 1;
            }
        }
    }
    std::uint64_t newCount = 0;
    for (std::uint64_t g = 0; g < r; ++g) {
        newCount += fresh[g];
    }
    const bool whole = 2 * newCount > r;
    double work = 0.0;

    // A B: a new group sums its members' signed columns of A (in one pass
    // over them; kNone >= r: a feature whose column is not read), any other
    // its cached groups' columns.
    polish.columns.resize(n * r);
    std::vector<double>& signs = polish.work;
    signs.resize(p);
    std::vector<std::uint64_t> listed(p, kNone);
    std::uint64_t read = 0;
    for (std::uint64_t i = 0; i < p; ++i) {
        signs[i] = polish.parity[i];
        const std::uint64_t g = polish.group[i];
        if (g != kNone && (whole || fresh[g])) {
            listed[i] = g;
            ++read;
        }
    }
    designTimesGroups(A, listed.data(), signs.data(), r, polish.columns.data());
    work += perColumn * static_cast<double>(read);
    if (!whole) {
        for (std::uint64_t h = 0; h < cache.r; ++h) {
            const std::uint64_t g = target[h];
            if (g == kNone || fresh[g]) {
                continue;
            }
            const double f = factor[h];
            const double* from = cache.columns.data() + h * n;
            double* to = polish.columns.data() + g * n;
            for (std::uint64_t row = 0; row < n; ++row) {
                to[row] += f * from[row];
            }
            work += static_cast<double>(n);
        }
    }

    polish.system.assign(r * r, 0.0);
    if (whole) {
        gramUpper(polish.columns.data(), n, r, polish.system.data());
        work += static_cast<double>(n) * static_cast<double>(r) * static_cast<double>(r);
    } else {
        // Entries between two cached-sum groups: sums of cached entries.
        for (std::uint64_t h2 = 0; h2 < cache.r; ++h2) {
            const std::uint64_t g2 = target[h2];
            if (g2 == kNone || fresh[g2]) {
                continue;
            }
            for (std::uint64_t h1 = 0; h1 < cache.r; ++h1) {
                const std::uint64_t g1 = target[h1];
                if (g1 == kNone || fresh[g1] || g1 > g2) {
                    continue;
                }
                polish.system[g1 + g2 * r] +=
                    factor[h1] * factor[h2] * cache.gram[h1 + h2 * cache.r];
            }
        }
        work += static_cast<double>(cache.r) * static_cast<double>(cache.r);
        // A new group's column of entries: (A B)' times its column.
        std::vector<double> products(r);
        for (std::uint64_t g = 0; g < r; ++g) {
            if (!fresh[g]) {
                continue;
            }
            multiplyTransposed(polish.columns.data(), n, r, polish.columns.data() + g * n,
                               products.data());
            for (std::uint64_t other = 0; other < r; ++other) {
                if (other <= g) {
                    polish.system[other + g * r] = products[other];
                } else {
                    polish.system[g + other * r] = products[other];
                }
            }
            work += static_cast<double>(n) * static_cast<double>(r);
        }
    }

    cache.valid = true;
    cache.r = r;
    cache.group.assign(polish.group.begin(), polish.group.end());
    cache.parity.assign(polish.parity.begin(), polish.parity.end());
    cache.size.assign(r, 0);
    for (std::uint64_t i = 0; i < p; ++i) {
        if (polish.group[i] != kNone) {
            ++cache.size[polish.group[i]];
        }
    }
    cache.columns.assign(polish.columns.begin(), polish.columns.end());
    cache.gram.resize(r * r);
    for (std::uint64_t col = 0; col < r; ++col) {
        for (std::uint64_t row = 0; row <= col; ++row) {
            cache.gram[row + col * r] = polish.system[row + col * r];
            cache.gram[col + row * r] = polish.system[row + col * r];
        }
    }
    return work;
}

// The work of one restricted solve besides its system (formGram): the
// factorisation of the r-by-r system, then g = c - A'A x (a product with A
// each way) and the passes over the coefficients and rows.
double solveWork(const Design& A, std::uint64_t r, std::uint64_t rows)
{
    const double p = static_cast<double>(A.p);
    const double entries = static_cast<double>(A.nonZeros());
    const double groups = static_cast<double>(r);
    return groups * groups * groups / 3.0 + 2.0 * entries + 16.0 * (p + static_cast<double>(rows));
}

// One try, with the mend of a group at 0 whose members' duals together cannot
// hold it there chosen by wholeGroups: the whole group leaves 0 as one block
// (true), or its root alone (false). movedGroup says whether the first was
// used. The try makes up to `rounds` rounds; the solves of rounds from
// `freeRounds` on are paid from extraBudget (flops, shared by the tries of
// one call): one is made only while the last solve's work is within it.
bool polishWithMend(DataGapCertifier& certifier, const double* z, const double* t,
                    const double* v, double relTol, SignedPolish& polish, std::uint64_t rounds,
                    std::uint64_t freeRounds, double& extraBudget, bool wholeGroups,
                    bool& movedGroup)
{
    const GapProblem& problem = certifier.problem();
    const GapEdges& edges = problem.edges;
    const Design& A = certifier.design();
    const double* c = certifier.linearTerm();
    const std::uint64_t n = problem.n;
    const std::uint64_t p = problem.p;
    const std::uint64_t rows = edges.nEdges;
    const double b = problem.b;
    polish.gap = NAN;
    polish.groups = 0;
    if (edges.family != GapFamily::signedDifference || c == nullptr ||
        (rows > 0 && edges.sign == nullptr)) {
        return false;
    }

    // The groups, their signs and values as the iterate has them, then the
    // restricted problem solved exactly.
    const double zero = zeroLevel(z, p, polish.xScale);
    std::vector<double> zRead(z, z + p);
    std::vector<double> tRead(t, t + rows);
    std::vector<double> groupSign;
    std::vector<double> rowSign;
    std::uint64_t r = 0;
    std::vector<double>& beta = polish.beta;
    std::vector<double> g;       // c - A'A x
    std::vector<double> gScale;  // |c| + |A'A x|
    // The point the corrections step from, consistent with the pattern read:
    // first the iterate itself (its groups' means), then each step's point
    // and each accepted restricted solution.
    std::vector<double> oldX(z, z + p);
    std::vector<double> oldBeta;
    std::vector<double> groupReach;  // per group: the share of the step where it reaches 0
    std::vector<double> rowReach;    // per row: likewise
    bool fitting = true;  // whether fitting the free rows' duals has helped this try
    int fitBudget = kDualFitBudget;  // the passes of fitFreeDuals left to this try
    const std::uint64_t stepLimit = rounds > 1 ? kPolishSteps : 0;
    std::uint64_t steps = 0;
    double lastWork = 0.0;  // the work of the last restricted solve
    GramCache gram;
    // Whether the budget allows one more solve after the last one.
    const auto affordable = [&](std::uint64_t nextRound) {
        return nextRound < freeRounds || lastWork <= extraBudget;
    };
    for (std::uint64_t round = 0; round < rounds;) {
        readGroups(polish, edges, tRead.data(), p, zero);
        std::vector<double>& sum = polish.work;  // per root: sum of parity_i * z_i
        sum.assign(p, 0.0);
        polish.group.assign(p, kNone);
        std::vector<std::uint64_t>& zeros = polish.size;  // reused: per root, members at 0
        std::fill(zeros.begin(), zeros.end(), 0);
        std::vector<std::uint64_t> members(p, 0);
        for (std::uint64_t i = 0; i < p; ++i) {
            const Root found = findRoot(polish, i);
            ++members[found.root];
            if (std::fabs(zRead[i]) <= zero) {
                ++zeros[found.root];
            } else {
                sum[found.root] += found.parity * zRead[i];
            }
        }
        for (const std::uint64_t i : polish.forced) {
            zeros[findRoot(polish, i).root] = members[findRoot(polish, i).root];
        }
        // A group is non-zero when most of its members are.
        r = 0;
        groupSign.clear();
        for (std::uint64_t i = 0; i < p; ++i) {
            if (polish.parent[i] == i && 2 * zeros[i] < members[i] && sum[i] != 0.0) {
                polish.group[i] = r++;
                groupSign.push_back(signOf(sum[i]));
            }
        }
        if (r > n || r > kPolishMaxGroups) {
            return false;  // A B has more columns than rows: no unique minimiser on the pattern
        }
        polish.groups = r;
        for (std::uint64_t i = 0; i < p; ++i) {
            polish.group[i] = polish.group[findRoot(polish, i).root];
        }
        lastWork = solveWork(A, r, rows);

        // The restricted problem in beta: x_i = parity_i * beta_g(i), so
        // 0.5 beta'(B'A'AB)beta - (B'c)'beta + sum_g sign_g beta_g sum_{i in g} a_i
        //   + b * sum of the other rows' sign_k * (row k as a form in beta).
        beta.assign(r, 0.0);
        for (std::uint64_t i = 0; i < p; ++i) {
            const std::uint64_t at = polish.group[i];
            if (at != kNone) {
                beta[at] += polish.parity[i] * c[i] -
                            groupSign[at] * gapCoefficientWeight(problem, i);
            }
        }
        rowSign.assign(rows, 0.0);
        for (std::uint64_t k = 0; k < rows; ++k) {
            if (std::fabs(tRead[k]) <= zero * edges.weight[k]) {
                continue;
            }
            const RowTerm term = rowTerm(polish, edges, k);
            if (!term.active()) {
                continue;
            }
            rowSign[k] = signOf(tRead[k]);
            if (term.g1 != kNone) {
                beta[term.g1] -= b * rowSign[k] * term.c1;
            }
            if (term.g2 != kNone) {
                beta[term.g2] -= b * rowSign[k] * term.c2;
            }
        }
        if (r > 0) {
            lastWork += formGram(A, r, polish, gram);
            if (!solvePositiveDefinite(polish.system.data(), r, beta.data())) {
                return false;
            }
        }
        if (round >= freeRounds) {
            extraBudget -= lastWork;
        }
        // The pattern holds only if the solution keeps its signs. Where it
        // does not, the point moves from the old one towards the restricted
        // solution only as far as the first sign reaches 0 (the smallest
        // share alpha of the segment), and that item alone joins the zeros
        // (a group) or the fused rows (a row) for the next solve. Inside one
        // sign pattern the objective is the restricted one, convex and
        // smooth, so it falls along the segment and no pattern comes back;
        // reading every crossing item at 0 at once instead made a subtree
        // split and a crossing sign follow each other round after round.
        // A group whose value is negligible (rounding of a right-hand side
        // near 0, as at lambda1 = lambda_max) is read as 0 too; an item
        // already at 0 (or beyond) at the old point reaches 0 at alpha = 0.
        double negligible = polish.xScale;
        for (std::uint64_t g = 0; g < r; ++g) {
            negligible = std::max(negligible, std::fabs(beta[g]));
        }
        negligible *= kPatternZero;
        oldBeta.assign(r, 0.0);
        {
            std::vector<double> count(r, 0.0);
            for (std::uint64_t i = 0; i < p; ++i) {
                const std::uint64_t at = polish.group[i];
                if (at != kNone) {
                    oldBeta[at] += polish.parity[i] * oldX[i];
                    count[at] += 1.0;
                }
            }
            for (std::uint64_t g = 0; g < r; ++g) {
                oldBeta[g] /= count[g];
            }
        }
        const double never = std::numeric_limits<double>::infinity();
        const auto reach = [](double before, double after) {
            // The share of the segment where a value going from `before` to
            // `after` (after <= 0 or negligible) reaches 0.
            return before > 0.0 && before > after ? std::min(1.0, before / (before - after))
                                                  : (before > 0.0 ? 1.0 : 0.0);
        };
        double alpha = never;
        groupReach.assign(r, never);
        for (std::uint64_t g = 0; g < r; ++g) {
            if (!(groupSign[g] * beta[g] > negligible)) {
                groupReach[g] = reach(groupSign[g] * oldBeta[g], groupSign[g] * beta[g]);
                alpha = std::min(alpha, groupReach[g]);
            }
        }
        rowReach.assign(rows, never);
        for (std::uint64_t k = 0; k < rows; ++k) {
            if (rowSign[k] == 0.0) {
                continue;
            }
            const RowTerm term = rowTerm(polish, edges, k);
            const double after = rowSign[k] * term.value(beta.data());
            if (after < 0.0) {
                rowReach[k] = reach(rowSign[k] * term.value(oldBeta.data()), after);
                alpha = std::min(alpha, rowReach[k]);
            }
        }
        if (alpha != never) {
            if (steps == stepLimit || !affordable(round)) {
                return false;
            }
            ++steps;
            // Items reaching 0 at the same share (to rounding) join together.
            const double first = alpha + 1e-9 * alpha + 1e-15;
            std::vector<unsigned char> zeroGroup(r, 0);
            for (std::uint64_t g = 0; g < r; ++g) {
                zeroGroup[g] = groupReach[g] <= first ? 1 : 0;
            }
            for (std::uint64_t k = 0; k < rows; ++k) {
                if (rowReach[k] <= first) {
                    tRead[k] = 0.0;
                }
            }
            for (std::uint64_t i = 0; i < p; ++i) {
                const std::uint64_t at = polish.group[i];
                if (at == kNone || zeroGroup[at]) {
                    oldX[i] = 0.0;
                    if (at != kNone) {
                        zRead[i] = 0.0;
                    }
                } else {
                    oldX[i] = polish.parity[i] *
                              (oldBeta[at] + alpha * (beta[at] - oldBeta[at]));
                }
            }
            continue;
        }

        polish.x.assign(p, 0.0);
        for (std::uint64_t i = 0; i < p; ++i) {
            if (polish.group[i] != kNone) {
                polish.x[i] = polish.parity[i] * beta[polish.group[i]];
            }
        }
        oldX = polish.x;
        // g = c - A'A x.
        polish.Ax.resize(n);
        g.resize(p);
        gScale.resize(p);
        designTimesSparse(A, polish.x.data(), polish.Ax.data());
        designTransposedTimes(A, polish.Ax.data(), g.data());
        for (std::uint64_t i = 0; i < p; ++i) {
            gScale[i] = std::fabs(c[i]) + std::fabs(g[i]);
            g[i] = c[i] - g[i];
        }

        // Each coefficient's dual: a_i*sign(x_i) in a non-zero group, anything
        // in [-a_i, a_i] at 0.
        std::vector<double> sigmaLo(p);
        std::vector<double> sigmaHi(p);
        for (std::uint64_t i = 0; i < p; ++i) {
            const double a = gapCoefficientWeight(problem, i);
            if (polish.group[i] != kNone) {
                sigmaLo[i] = sigmaHi[i] = a * polish.parity[i] * groupSign[polish.group[i]];
            } else {
                sigmaLo[i] = -a;
                sigmaHi[i] = a;
            }
        }
        // Each group's tree in breadth-first order from its root.
        std::vector<std::uint64_t> start(p + 1, 0);
        for (std::uint64_t k = 0; k < rows; ++k) {
            if (polish.treeRow[k]) {
                ++start[edges.edges[k].i + 1];
                ++start[edges.edges[k].j + 1];
            }
        }
        for (std::uint64_t i = 0; i < p; ++i) {
            start[i + 1] += start[i];
        }
        std::vector<std::uint64_t> adjacent(start[p]);
        {
            std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
            for (std::uint64_t k = 0; k < rows; ++k) {
                if (polish.treeRow[k]) {
                    adjacent[fill[edges.edges[k].i]++] = k;
                    adjacent[fill[edges.edges[k].j]++] = k;
                }
            }
        }
        std::vector<std::uint64_t> order;
        order.reserve(p);
        std::vector<std::uint64_t> upRow(p, kNone);
        std::vector<unsigned char> seen(p, 0);
        for (std::uint64_t root = 0; root < p; ++root) {
            if (polish.parent[root] != root) {
                continue;
            }
            std::size_t head = order.size();
            order.push_back(root);
            seen[root] = 1;
            while (head < order.size()) {
                const std::uint64_t node = order[head++];
                for (std::uint64_t e = start[node]; e < start[node + 1]; ++e) {
                    const std::uint64_t k = adjacent[e];
                    const std::uint64_t other =
                        edges.edges[k].i == node ? edges.edges[k].j : edges.edges[k].i;
                    if (!seen[other]) {
                        seen[other] = 1;
                        upRow[other] = k;
                        order.push_back(other);
                    }
                }
            }
        }
        // The edge duals: b*sign on the rows that are not 0, the iterate's
        // (clipped) on the rows outside the groups' spanning trees; the tree rows
        // then take what each coefficient's condition g_i - (D'theta)_i = sigma_i
        // leaves, from the leaves to the root of each group. Where that leaves a
        // dual beyond its bound and some rows at 0 lie outside the trees (the
        // cycles of a graph, rows joining two coefficients at 0), their duals
        // may be what is wrong rather than the pattern (an iterate of a smaller
        // problem, or a point alone, brings none for them): they are fitted
        // (fitFreeDuals) and the trees' duals built again from them.
        std::vector<double>& residual = polish.work;  // g - D'theta(non-tree) - sigma
        std::vector<double> estimate;                 // g - D' clip(v), or the fitted left-over
        std::vector<double> fitted;                   // per row: the fitted duals
        const double* preferred = v;                  // the duals the values stay near
        std::vector<double> childLo(p);  // sum of the tree children's coef*theta
        std::vector<double> childHi(p);
        std::vector<double> thetaLo(rows);
        std::vector<double> thetaHi(rows);
        std::vector<double> rawLo(rows);  // the same before the bounds clip them
        std::vector<double> rawHi(rows);
        const double level = zero > 0.0 ? zero / kPatternZero : 1.0;
        // Per group (by its root): the worst violation, where it is and the
        // sign C's value or its row's jump takes.
        std::vector<double> worstExcess(p);
        std::vector<std::uint64_t> worstNode(p);
        std::vector<double> worstSign(p);
        std::vector<double> previousFit;              // the fit before the last
        double lastWorst = 0.0;                       // the worst violation before the last fit
        bool restoring = false;
        for (int fits = 0;; ++fits) {
            polish.theta.assign(rows, 0.0);
            residual.assign(g.begin(), g.end());
            estimate.assign(g.begin(), g.end());
            for (std::uint64_t k = 0; k < rows; ++k) {
                const double fromIterate = clip(preferred[k], b);
                addRow(edges, k, -fromIterate, estimate.data());
                if (polish.treeRow[k]) {
                    continue;
                }
                polish.theta[k] = rowSign[k] != 0.0 ? b * rowSign[k] : fromIterate;
                addRow(edges, k, -polish.theta[k], residual.data());
            }
            // The condition at node C: residual_C - sum over its tree rows of
            // coef*theta = sigma_C. From the leaves up, the interval of the
            // parent row's theta for which C's subtree has duals within their
            // bounds (a projection of a box-constrained flow: an interval);
            // where it misses [-b, b], or a root's interval misses 0, the
            // pattern is wrong there, by that much.
            childLo.assign(p, 0.0);
            childHi.assign(p, 0.0);
            thetaLo.assign(rows, 0.0);
            thetaHi.assign(rows, 0.0);
            rawLo.assign(rows, 0.0);
            rawHi.assign(rows, 0.0);
            worstExcess.assign(p, kDualSlack);
            worstNode.assign(p, kNone);
            worstSign.assign(p, 0.0);
            for (std::size_t m = order.size(); m-- > 0;) {
                const std::uint64_t node = order[m];
                const std::uint64_t k = upRow[node];
                const double lo = residual[node] - sigmaHi[node] - childHi[node];
                const double hi = residual[node] - sigmaLo[node] - childLo[node];
                if (k == kNone) {
                    if (polish.group[node] == kNone) {
                        const double bound = std::max(sigmaHi[node], kDualSlack * gScale[node]);
                        const double excess =
                            lo > 0.0 ? lo / bound : (hi < 0.0 ? -hi / bound : 0.0);
                        if (bound > 0.0 && excess > worstExcess[node]) {
                            worstExcess[node] = excess;
                            worstNode[node] = node;
                            worstSign[node] = lo > 0.0 ? 1.0 : -1.0;
                        }
                    }
                    continue;
                }
                const double w = edges.weight[k];
                const double s = static_cast<double>(edges.sign[k]);
                const bool atI = edges.edges[k].i == node;
                const double here = atI ? w : s * w;
                const double there = atI ? s * w : w;
                const std::uint64_t other = atI ? edges.edges[k].j : edges.edges[k].i;
                double tl = std::min(lo / here, hi / here);
                double th = std::max(lo / here, hi / here);
                const double excess = tl > b ? tl / b - 1.0 : (th < -b ? -th / b - 1.0 : 0.0);
                const std::uint64_t root = polish.parent[node];
                if (excess > worstExcess[root]) {
                    worstExcess[root] = excess;
                    worstNode[root] = node;
                    worstSign[root] = tl > b ? signOf(here) : -signOf(here);
                }
                rawLo[k] = tl;
                rawHi[k] = th;
                tl = std::min(b, std::max(-b, tl));
                th = std::min(b, std::max(-b, th));
                thetaLo[k] = tl;
                thetaHi[k] = th;
                childLo[other] += std::min(there * tl, there * th);
                childHi[other] += std::max(there * tl, there * th);
            }
            if (restoring) {
                break;
            }
            double worst = 0.0;
            for (std::uint64_t root = 0; root < p; ++root) {
                if (worstNode[root] != kNone) {
                    worst = std::max(worst, worstExcess[root]);
                }
            }
            if (worst == 0.0) {
                break;
            }
            if (fits > 0 && !(worst < kDualFitGain * lastWorst)) {
                // The fit did not help (the pattern is what is wrong): the
                // duals before it again, for the mends; a try whose first fit
                // did not help makes no more.
                fitting = fitting && fits > 1;
                preferred = fits > 1 ? previousFit.data() : v;
                restoring = true;
                continue;
            }
            if (!fitting || fits == kDualFitRounds) {
                break;
            }
            if (fits > 0) {
                previousFit = fitted;
            }
            if (!fitFreeDuals(edges, polish.treeRow, rowSign, b, g, sigmaLo, sigmaHi, preferred,
                              fits == 0 ? 1 : kDualFitPasses, fitBudget, fitted)) {
                break;
            }
            lastWorst = worst;
            preferred = fitted.data();
        }
        // From the roots down: each node's sigma and its children's theta
        // within their intervals, summing to what its condition asks, each
        // as near the iterate's as that allows (a warm start continues from
        // them): every item starts at the iterate's value clipped to its
        // interval, then the items move towards their ends, in turn, until
        // the sum is met.
        polish.sigma.assign(p, 0.0);
        std::vector<std::uint64_t> children;
        std::vector<double> low;
        std::vector<double> high;
        std::vector<double> value;
        for (const std::uint64_t node : order) {
            const std::uint64_t k = upRow[node];
            double target = residual[node];
            if (k != kNone) {
                const double here =
                    edges.edges[k].i == node ? edges.weight[k]
                                             : static_cast<double>(edges.sign[k]) * edges.weight[k];
                target -= here * polish.theta[k];
            }
            children.clear();
            low.assign(1, sigmaLo[node]);
            high.assign(1, sigmaHi[node]);
            value.assign(1, clip(estimate[node], gapCoefficientWeight(problem, node)));
            for (std::uint64_t e = start[node]; e < start[node + 1]; ++e) {
                const std::uint64_t child = adjacent[e];
                const std::uint64_t other =
                    edges.edges[child].i == node ? edges.edges[child].j : edges.edges[child].i;
                if (upRow[other] != child) {
                    continue;  // the row to the parent
                }
                const double coef = edges.edges[child].i == node
                                        ? edges.weight[child]
                                        : static_cast<double>(edges.sign[child]) *
                                              edges.weight[child];
                children.push_back(child);
                low.push_back(std::min(coef * thetaLo[child], coef * thetaHi[child]));
                high.push_back(std::max(coef * thetaLo[child], coef * thetaHi[child]));
                value.push_back(coef * clip(preferred[child], b));
            }
            double sum = 0.0;
            for (std::size_t m = 0; m < value.size(); ++m) {
                value[m] = std::min(high[m], std::max(low[m], value[m]));
                sum += value[m];
            }
            double missing = target - sum;
            for (std::size_t m = 0; m < value.size() && missing != 0.0; ++m) {
                const double moved = missing > 0.0 ? std::min(missing, high[m] - value[m])
                                                   : std::max(missing, low[m] - value[m]);
                value[m] += moved;
                missing -= moved;
            }
            polish.sigma[node] = value[0];
            for (std::size_t m = 0; m < children.size(); ++m) {
                const std::uint64_t child = children[m];
                const double coef = edges.edges[child].i == node
                                        ? edges.weight[child]
                                        : static_cast<double>(edges.sign[child]) *
                                              edges.weight[child];
                polish.theta[child] = value[m + 1] / coef;
            }
        }

        // Mend the worst violation for the next round: a jump at the node's
        // row to its parent (the sign of the dual it needs). In a non-zero
        // group the node's subtree becomes a group of its own; in a group at
        // 0 a block leaves 0 from the node down, fused as it was (from the
        // root where the node is the root; its extent below): its members'
        // duals together cannot hold it at 0, and a member leaving alone
        // would cross back to 0 in the next round's solve.
        bool fits = true;
        std::vector<double> leaving(p, 0.0);  // per feature: the sign it leaves 0 with
        bool blocks = false;
        for (std::uint64_t root = 0; root < p; ++root) {
            const std::uint64_t node = worstNode[root];
            if (node == kNone) {
                continue;
            }
            fits = false;
            const double sign = worstSign[root];
            const std::uint64_t k = upRow[node];
            if (k != kNone) {
                const double here = edges.edges[k].i == node
                                        ? 1.0
                                        : static_cast<double>(edges.sign[k]);
                tRead[k] = sign * here * (level * edges.weight[k] + 1.0);
                if (polish.group[node] == kNone) {
                    leaving[node] = sign;
                    blocks = true;
                }
            } else if (wholeGroups) {
                leaving[node] = sign;
                blocks = true;
                movedGroup = true;
            } else {
                zRead[node] = sign * level;
                for (std::uint64_t e = start[node]; e < start[node + 1]; ++e) {
                    const std::uint64_t row = adjacent[e];
                    const double coef =
                        edges.edges[row].i == node ? 1.0 : static_cast<double>(edges.sign[row]);
                    tRead[row] = sign * coef * (level * edges.weight[row] + 1.0);
                }
            }
        }
        if (blocks) {
            // The block is the part of the subtree whose duals the violation
            // sums: from the node down, a child joins it unless the child's
            // row dual was held at its bound on the side the sum needs (its
            // own subtree can give no more); that row jumps instead, the
            // child staying at 0. The whole subtree was the block before,
            // and where a saturated child's subtree pulled the other way the
            // block went back to 0 in the next solve, round after round.
            // Breadth-first order puts each parent before its children.
            for (const std::uint64_t node : order) {
                const double sign = leaving[node];
                if (sign == 0.0) {
                    continue;
                }
                zRead[node] = sign * level;
                for (std::uint64_t e = start[node]; e < start[node + 1]; ++e) {
                    const std::uint64_t row = adjacent[e];
                    const bool atI = edges.edges[row].i == node;
                    const std::uint64_t child = atI ? edges.edges[row].j : edges.edges[row].i;
                    if (upRow[child] != row || leaving[child] != 0.0) {
                        continue;  // the row to the parent, or a child already leaving
                    }
                    const double coef = atI ? 1.0 : static_cast<double>(edges.sign[row]);
                    const bool upper = sign * coef > 0.0;
                    const bool saturated = upper ? rawHi[row] > b : rawLo[row] < -b;
                    if (saturated) {
                        tRead[row] = sign * coef * (level * edges.weight[row] + 1.0);
                    } else {
                        leaving[child] = sign * polish.parity[node] * polish.parity[child];
                    }
                }
            }
        }
        if (fits || round + 1 == rounds || !affordable(round + 1)) {
            break;
        }
        ++round;
    }

    // Coordinates without room must hold their condition on their own.
    std::vector<double> adjointSize(p, 0.0);
    std::vector<double> check(g.begin(), g.end());
    for (std::uint64_t k = 0; k < rows; ++k) {
        const double theta = clip(polish.theta[k], b);
        addRow(edges, k, -theta, check.data());
        const double w = edges.weight[k];
        adjointSize[edges.edges[k].i] += std::fabs(w * theta);
        adjointSize[edges.edges[k].j] += std::fabs(w * theta);
    }
    for (std::uint64_t i = 0; i < p; ++i) {
        const double a = gapCoefficientWeight(problem, i);
        const double h = problem.coefficientShift != nullptr ? problem.coefficientShift[i] : 0.0;
        const double tolerance = kBoxlessTolerance * (gScale[i] + adjointSize[i]);
        if (a - std::fabs(h) > tolerance) {
            continue;
        }
        const double target = polish.x[i] != 0.0 ? a * signOf(polish.x[i]) : clip(check[i], a);
        if (!(std::fabs(check[i] - target) <= tolerance)) {
            return false;
        }
    }

    polish.gap = certifier.relativeGap(polish.x.data(), polish.theta.data());
    if (!(polish.gap <= relTol)) {
        return false;
    }
    polish.t.assign(rows, 0.0);
    for (std::uint64_t k = 0; k < rows; ++k) {
        const double s = static_cast<double>(edges.sign[k]);
        polish.t[k] = (polish.x[edges.edges[k].i] + s * polish.x[edges.edges[k].j]) *
                      edges.weight[k];
        polish.theta[k] = clip(polish.theta[k], b);
    }
    double defect = 0.0;
    double multiplier = 0.0;
    for (std::uint64_t i = 0; i < p; ++i) {
        polish.sigma[i] = clip(check[i], gapCoefficientWeight(problem, i));
        defect += (check[i] - polish.sigma[i]) * (check[i] - polish.sigma[i]);
        multiplier += (g[i] - (check[i] - polish.sigma[i])) * (g[i] - (check[i] - polish.sigma[i]));
    }
    polish.stationarity = std::sqrt(defect);
    polish.multiplierNorm = std::sqrt(multiplier);
    return true;
}

}  // namespace

bool polishSignedPattern(DataGapCertifier& certifier, const double* z, const double* t,
                         const double* v, double relTol, SignedPolish& polish,
                         std::uint64_t rounds)
{
    // A group at 0 that must leave it most often leaves as one block (on a
    // gene network's fused paths, a lone member leaving went back to 0 in
    // the next round's solve, round after round); where only some of its
    // members leave, the try with its root alone is made after the first
    // fails.
    const bool budgeted = rounds == kPolishBudgeted;
    const std::uint64_t most = budgeted ? kPolishMostRounds : rounds;
    const std::uint64_t freeRounds = budgeted ? kPolishRounds : rounds;
    double extraBudget =
        budgeted ? kPolishBudgetPasses * static_cast<double>(certifier.design().nonZeros()) : 0.0;
    bool movedGroup = false;
    if (polishWithMend(certifier, z, t, v, relTol, polish, most, freeRounds, extraBudget, true,
                       movedGroup)) {
        return true;
    }
    return movedGroup && polishWithMend(certifier, z, t, v, relTol, polish, most, freeRounds,
                                        extraBudget, false, movedGroup);
}

double polishedPointNorm(const SignedPolish& polish)
{
    double norm = 0.0;
    for (const double value : polish.x) {
        norm += value * value;
    }
    for (const double value : polish.t) {
        norm += value * value;
    }
    return std::sqrt(norm);
}

bool polishSignedPoint(DataGapCertifier& certifier, const double* x, double relTol,
                       SignedPolish& polish)
{
    const GapEdges& edges = certifier.problem().edges;
    if (edges.family != GapFamily::signedDifference ||
        (edges.nEdges > 0 && edges.sign == nullptr)) {
        return false;
    }
    std::vector<double> t(edges.nEdges);
    for (std::uint64_t k = 0; k < edges.nEdges; ++k) {
        const double s = static_cast<double>(edges.sign[k]);
        t[k] = (x[edges.edges[k].i] + s * x[edges.edges[k].j]) * edges.weight[k];
    }
    const std::vector<double> v(edges.nEdges, 0.0);
    return polishSignedPattern(certifier, x, t.data(), v.data(), relTol, polish);
}
