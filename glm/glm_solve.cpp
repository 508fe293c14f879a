#include "glm_solve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "design_products.h"
#include "glm_loss.h"
#include "glm_penalty.h"
#include "host_hooks.h"
#include "working_storage.h"

namespace {

using Clock = std::chrono::steady_clock;

// A step is halved at most this often; a step of 2^-30 that still does not
// decrease the objective means x is optimal to rounding.
constexpr int kMaxHalvings = 30;

// What rounding may add to an objective evaluated at the same point twice.
constexpr double kRoundingAllowance = 8.0 * 2.220446049250313e-16;

// The working arrays of a call, allocated once and reused by every step.
struct GlmWorkspace {
    std::vector<double> design;    // method 'newton' only: n-by-p, the working design formed
    std::vector<double> response;  // n: sqrt(v)*(z - zCentre)
    std::vector<double> v;         // n working weights (then their square roots)
    std::vector<double> z;         // n working response
    std::vector<double> centre;    // p v-weighted column means of the design (with the intercept)
    std::vector<double> storedCentre;  // p: the same means of A's stored values
    std::vector<double> rowSquares;  // n: each row's sum of (a_ij/scale_j)^2
    std::vector<double> columns;     // n-by-3: v, v*(z - zCentre), v*(A*x)
    std::vector<double> products;    // p-by-3: A's stored values' products with them
    std::vector<double> aty;         // p: the working problem's W'y
    std::vector<double> startGram;   // p: W'W*x at the current x
    std::vector<double> lastGradient;  // p: the working sets' c - A'A*x at the driver's answer
    std::vector<double> eta;       // n: offset + a + A*x at the current point
    std::vector<double> ax;        // n: A*x
    std::vector<double> axNew;     // n: A*xNew
    std::vector<double> etaTrial;  // n
    std::vector<double> xNew;      // p: the quadratic model's solution
    std::vector<double> xTrial;    // p
    std::vector<double> edgeWeights;  // the caller's weights, fresh for each driver call
};

double offsetAt(const GlmModel& model, std::uint64_t i)
{
    return model.offset != nullptr ? model.offset[i] : 0.0;
}

// eta := offset + a + ax.
void formEta(const GlmModel& model, double a, const double* ax, std::uint64_t n, double* eta)
{
    for (std::uint64_t i = 0; i < n; ++i) {
        eta[i] = (offsetAt(model, i) + a) + ax[i];
    }
}

// The quadratic model's least-squares problem at eta, in the workspace: the
// response, the working design as a Design over the call's A (its rows
// weighted by sqrt(v) and, with the intercept, its columns centred by their
// v-weighted means; nothing n-by-p is formed), and the centres that recover
// a. Products of A's stored values with two or three vectors give what the
// driver would otherwise compute by passes of its own: the means, A'y of the
// working problem, and A'A*x at the current x (the working sets' first
// gradient, which only seeds W). Where the last step was a full one, x is
// the last model's certified answer and that model's gradient there, kept
// by the working sets (`previousGradient`), is this model's to first order
// in the step: it seeds W instead, and the third product is left out. The
// design's sum of squares follows from the rows' sums of squares, computed
// once per call. Returns zCentre (0 without the intercept).
double buildWorkingProblem(const GlmModel& model, const SolveProblem& problem,
                           const SolveParams& params, const double* x,
                           const double* previousGradient, GlmWorkspace& work,
                           SolveProblem& working)
{
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    const Design& A = problem.A;
    workingProblem(model, problem.y, work.eta.data(), n, work.v.data(), work.z.data());
    double weightSum = 0.0;
    double zCentre = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        weightSum += work.v[i];
        zCentre += work.v[i] * work.z[i];
    }
    zCentre = model.intercept ? zCentre / weightSum : 0.0;

    // The columns v, v*(z - zCentre) and v*(A*x), and A's stored values'
    // products with them.
    double* Y = work.columns.data();
    for (std::uint64_t i = 0; i < n; ++i) {
        const double v = work.v[i];
        Y[i] = v;
        Y[i + n] = v * (work.z[i] - zCentre);
        Y[i + 2 * n] = v * work.ax[i];
    }
    double* products = work.products.data();
    storedTransposedTimes(A, previousGradient != nullptr ? 2 : 3, Y, products);
    const double* atv = products;
    const double* atResponse = products + p;
    const double* atAx = products + 2 * p;

    // The working design centres A's stored columns by d: their v-weighted
    // means with the intercept, else A's own centring. In the design's own
    // coordinates the intercept's centres are (d - center)/scale.
    Design& design = working.A;
    design = A;
    design.identity = false;
    std::fill(work.centre.begin(), work.centre.end(), 0.0);
    if (model.intercept) {
        for (std::uint64_t j = 0; j < p; ++j) {
            work.storedCentre[j] = atv[j] / weightSum;
            work.centre[j] = (work.storedCentre[j] - A.centerOf(j)) / A.scaleOf(j);
        }
        design.center = work.storedCentre.data();
    }
    const auto centreOf = [&](std::uint64_t j) {
        return model.intercept ? work.storedCentre[j] : A.centerOf(j);
    };
    double responseSum = 0.0;
    double centreTimesX = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        responseSum += Y[i + n];
    }
    for (std::uint64_t j = 0; j < p; ++j) {
        centreTimesX += work.centre[j] * x[j];
    }
    // W'y = (A'(v*(z - zCentre)) - d*sum)/scale; W*x = sqrt(v)*(A*x - centreTimesX),
    // so W'W*x = (A'(v*Ax) - centreTimesX*A'v - d*sum(v*(Ax - centreTimesX)))/scale.
    double fittedSum = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        fittedSum += work.v[i] * (work.ax[i] - centreTimesX);
    }
    double squares = 0.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        squares += work.v[i] * work.rowSquares[i];
    }
    for (std::uint64_t j = 0; j < p; ++j) {
        const double d = centreOf(j);
        const double s = A.scaleOf(j);
        work.aty[j] = (atResponse[j] - d * responseSum) / s;
        work.startGram[j] = previousGradient != nullptr
                                ? work.aty[j] - previousGradient[j]
                                : ((atAx[j] - centreTimesX * atv[j]) - d * fittedSum) / s;
        squares += (d * d * weightSum - 2.0 * d * atv[j]) / (s * s);
    }
    design.squaredSum = std::max(0.0, squares);

    for (std::uint64_t i = 0; i < n; ++i) {
        const double root = std::sqrt(work.v[i]);
        work.v[i] = root;
        work.response[i] = root * (work.z[i] - zCentre);
    }
    design.rowWeight = work.v.data();
    working.aty = work.aty.data();
    working.startGram = work.startGram.data();
    if (!work.design.empty()) {
        // The Newton systems read the rows of a formed matrix (a dense A,
        // never centred or scaled by the call).
        for (std::uint64_t j = 0; j < p; ++j) {
            const double* column = A.dense + j * n;
            double* out = work.design.data() + j * n;
            const double centre = work.centre[j];
            for (std::uint64_t i = 0; i < n; ++i) {
                out[i] = work.v[i] * (column[i] - centre);
            }
        }
        design = denseDesign(work.design.data(), n, p);
        working.aty = nullptr;
        working.startGram = nullptr;
    }
    return zCentre;
}

// The figures of one inner solve added to the pair's report.
void addInnerReport(SolveReport& report, const SolveReport& inner)
{
    report.route = inner.route;
    report.iterations.insert(report.iterations.end(), inner.iterations.begin(),
                             inner.iterations.end());
    report.passes += inner.passes;
    report.residual = inner.residual;
    report.change = inner.change;
    report.limitedSolves += inner.limitedSolves;
    report.relPrimal = inner.relPrimal;
    report.relDual = inner.relDual;
    report.finalRho = inner.finalRho;
    report.gap = inner.gap;
    report.workingSetSize = inner.workingSetSize;
    report.workingSetRounds = inner.workingSetRounds;
    report.setupSeconds += inner.setupSeconds;
}

// How many more steps a settled loop on a working set takes while its
// inner solve's certificate fails.
constexpr std::uint64_t kUncertifiedRetries = 2;

// What stays the same through a call: the null model's deviance and the
// saturated loss, for the deviance explained.
struct DevianceScale {
    double nullDeviance;
    double saturated;
    double ratio(double loss) const
    {
        return nullDeviance > 0.0 ? 1.0 - 2.0 * (loss - saturated) / nullDeviance : 0.0;
    }
};

// The outer steps of one λ pair on `problem` (params.nCols features) from
// x = column and a, until a stop is met, with the figures added to report
// (its status outerLimit on entry). work.ax and work.eta hold A*x and eta at
// that start on entry where pointKnown (the working sets keep them from the
// last round or pair), else they are formed. On return they are at the final
// point and `objective` is its penalised objective.
void outerSteps(const GlmModel& model, const GlmPenalty& penalty, GlmInnerDriver driver,
                const SolveProblem& problem, const SolveParams& params, const SolveRun& run,
                double lambda1, double lambda2, bool warmPair, const DevianceScale& deviance,
                bool retryUncertified, bool pointKnown, double* column, double& a,
                bool& gradientKnown, GlmWorkspace& work, SolveReport& report, double& objective)
{
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    const double tol = run.relTol > 0.0 ? run.relTol : params.tol;
    const bool quadratic = model.family == GlmFamily::gaussian;
    SolveParams innerParams = params;
    SolveRun innerRun = run;
    SolveProblem working{problem.A, work.response.data(), problem.edges, problem.penaltyFactor};
    working.gapFromTestProducts = true;
    const auto objectiveAt = [&](const double* xAt, const double* etaAt) {
        return glmLoss(model, problem.y, etaAt, n) +
               penaltyValue(penalty, xAt, problem.edges, params, lambda1, lambda2,
                            problem.penaltyFactor);
    };

    if (!pointKnown) {
        designTimesSparse(problem.A, column, work.ax.data());
        formEta(model, a, work.ax.data(), n, work.eta.data());
    }
    objective = objectiveAt(column, work.eta.data());
    double loss = glmLoss(model, problem.y, work.eta.data(), n);
    if (!std::isfinite(objective)) {
        report.status = SolveStatus::diverged;
    } else if (!quadratic && deviance.ratio(loss) > kSaturatedDevianceRatio) {
        // A warm start from a saturated pair: nothing is left to fit.
        report.status = SolveStatus::saturated;
    }

    bool settledBefore = false;
    bool previousNewton = false;
    double previousChange = HUGE_VAL;
    std::uint64_t uncertifiedRetries = 0;
    while (report.status == SolveStatus::outerLimit && report.outerIterations < kMaxOuterSteps) {
        stopIfInterrupted();
        const double zCentre = buildWorkingProblem(
            model, problem, params, column,
            gradientKnown ? work.lastGradient.data() : nullptr, work, working);
        std::fill(work.lastGradient.begin(), work.lastGradient.end(), NAN);
        working.lastGradient = work.lastGradient.data();
        gradientKnown = false;
        work.edgeWeights.assign(params.wt, params.wt + params.nEdges);
        innerParams.wt = work.edgeWeights.data();
        std::copy(column, column + p, work.xNew.begin());
        SolveReport inner;
        innerRun.reports = &inner;
        const LambdaPath one{&lambda1, &lambda2, 1};
        driver(working, one, work.xNew.data(), innerParams, innerRun);
        report.outerIterations += 1;
        addInnerReport(report, inner);
        if (inner.status == SolveStatus::factorizationFailed) {
            report.status = SolveStatus::factorizationFailed;
            break;
        }
        double aNew = 0.0;
        if (model.intercept) {
            double shift = 0.0;
            for (std::uint64_t j = 0; j < p; ++j) {
                shift += work.centre[j] * work.xNew[j];
            }
            aNew = zCentre - shift;
        }
        designTimesSparse(problem.A, work.xNew.data(), work.axNew.data());

        // The step from (x, a) to the model's solution, halved until the
        // objective does not increase. The Gaussian model is the loss
        // itself: its solution is taken as it is.
        double step = 1.0;
        double trialObjective = objective;
        double trialA = a;
        bool accepted = false;
        for (int halving = 0; halving <= kMaxHalvings; ++halving) {
            trialA = a + step * (aNew - a);
            for (std::uint64_t j = 0; j < p; ++j) {
                work.xTrial[j] = column[j] + step * (work.xNew[j] - column[j]);
            }
            for (std::uint64_t i = 0; i < n; ++i) {
                work.etaTrial[i] =
                    (offsetAt(model, i) + trialA) + (work.ax[i] + step * (work.axNew[i] - work.ax[i]));
            }
            trialObjective = objectiveAt(work.xTrial.data(), work.etaTrial.data());
            // Near the optimum the objective is flat to rounding: a step
            // that raises it by no more than rounding is taken, so that
            // the last Newton steps still settle the gradient.
            if (quadratic || trialObjective <= objective + kRoundingAllowance * std::fabs(objective)) {
                accepted = true;
                break;
            }
            step *= 0.5;
        }
        if (!accepted) {
            // No step decreases the objective: x is optimal to rounding.
            report.status = inner.status;
            break;
        }
        const double change =
            std::fabs(objective - trialObjective) / std::max(std::fabs(trialObjective), 1e-300);
        std::copy(work.xTrial.begin(), work.xTrial.end(), column);
        // A full step's x is the driver's answer, where its gradient is.
        gradientKnown = step == 1.0 && p > 0 && !std::isnan(work.lastGradient[0]);
        a = trialA;
        for (std::uint64_t i = 0; i < n; ++i) {
            work.ax[i] = work.ax[i] + step * (work.axNew[i] - work.ax[i]);
        }
        std::copy(work.etaTrial.begin(), work.etaTrial.end(), work.eta.begin());
        objective = trialObjective;
        loss = glmLoss(model, problem.y, work.eta.data(), n);
        report.objectiveTrace.push_back(objective);
        if (!quadratic && deviance.ratio(loss) > kSaturatedDevianceRatio) {
            report.status = SolveStatus::saturated;
        } else if (quadratic ||
                   (change <= tol &&
                    (settledBefore || change == 0.0 ||
                     (warmPair && step == 1.0 && previousNewton &&
                      previousChange <= std::sqrt(tol))))) {
            // Settled. Two settled steps in a row: the first one's change
            // bounds the Newton decrement, the second one settles the
            // gradient (the change of the objective alone is blind to a
            // gradient of the order of its square root). Or one, in
            // Newton's quadratic range along a path: in a pair started
            // from the previous pair's fit, two full steps in a row, the
            // one before with a change of at most sqrt(tol) (a decrement
            // of order sqrt(tol), so that the decrement left after this
            // step is of order tol or less) and this one within tol. (A
            // cold start keeps the second settled step: on ill-conditioned
            // data its first settled step's x still moves with the last
            // bits of the inner solve.) On working sets, a settled step
            // whose inner solve fell short of its certificate (at a tight
            // tolerance, by rounding) is followed by another, from the
            // settled x, a few times at most.
            if (retryUncertified && inner.status == SolveStatus::iterationLimit &&
                uncertifiedRetries < kUncertifiedRetries) {
                ++uncertifiedRetries;
            } else {
                report.status = inner.status;
            }
        }
        settledBefore = change <= tol;
        previousNewton = step == 1.0;
        previousChange = change;
    }
}

}  // namespace

namespace {

// The features of one pair's working set W (increasing): the start's
// support, the unpenalised features and those the sequential strong rule
// keeps, |g_j| >= strong*f_j with g the loss gradient at the start; never
// empty (the feature with the largest |g_j|/f_j when nothing else is kept).
void seedWorkingSet(const double* column, const double* gradient, const double* factor,
                    std::uint64_t p, double strong, std::vector<std::uint64_t>& features)
{
    features.clear();
    std::uint64_t best = 0;
    double bestRatio = -1.0;
    for (std::uint64_t j = 0; j < p; ++j) {
        const double f = factor != nullptr ? factor[j] : 1.0;
        const double g = std::fabs(gradient[j]);
        if (column[j] != 0.0 || f == 0.0 || !(g < strong * f)) {
            features.push_back(j);
        } else if (g / f > bestRatio) {
            bestRatio = g / f;
            best = j;
        }
    }
    if (features.empty() && p > 0) {
        features.push_back(best);
    }
}

// The features outside W (marked by inside) whose optimality condition at
// x_j = 0 fails, |g_j| > lambda1*f_j, largest excess first, at most `limit`
// of them, merged into W (kept increasing). Returns how many joined.
std::uint64_t addViolators(const double* gradient, const double* factor, double lambda1,
                           std::uint64_t p, std::uint64_t limit, const std::vector<char>& inside,
                           std::vector<std::pair<double, std::uint64_t>>& violators,
                           std::vector<std::uint64_t>& features)
{
    violators.clear();
    for (std::uint64_t j = 0; j < p; ++j) {
        if (inside[j] != 0) {
            continue;
        }
        const double f = factor != nullptr ? factor[j] : 1.0;
        const double excess = std::fabs(gradient[j]) - lambda1 * f;
        if (excess > 0.0 || std::isnan(excess)) {
            violators.emplace_back(std::isnan(excess) ? INFINITY : excess, j);
        }
    }
    if (violators.size() > limit) {
        const auto larger = [](const auto& u, const auto& v) { return u.first > v.first; };
        std::nth_element(violators.begin(), violators.begin() + static_cast<std::ptrdiff_t>(limit),
                         violators.end(), larger);
        violators.resize(limit);
    }
    for (const auto& violator : violators) {
        features.push_back(violator.second);
    }
    std::sort(features.begin(), features.end());
    return violators.size();
}

// g (p values) := the loss gradient A'(w*(mu - y)) at eta, through r (n values).
void lossGradient(const GlmModel& model, const Design& A, const double* y, const double* eta,
                  std::uint64_t n, double* r, double* g)
{
    for (std::uint64_t i = 0; i < n; ++i) {
        const double w = model.weights != nullptr ? model.weights[i] : 1.0;
        r[i] = w * (glmMean(model.family, eta[i]) - y[i]);
    }
    designTransposedTimes(A, r, g);
}

// Each round of a pair adds at most this many violators, or |W| when that
// is more, so that W at least doubles while many remain.
constexpr std::uint64_t kMinimumGrowth = 16;

}  // namespace

void solveGlm(const GlmModel& model, const GlmPenalty& penalty, GlmInnerDriver driver,
              const SolveProblem& problem, const LambdaPath& path, double* x,
              const SolveParams& params, const SolveRun& run)
{
    const std::uint64_t n = params.nRows;
    const std::uint64_t p = params.nCols;
    const bool quadratic = model.family == GlmFamily::gaussian;

    GlmWorkspace work;
    // Method 'newton' asked for by name (a dense A): its systems read the rows
    // of a formed matrix, so the working design is formed for it.
    const bool formed = run.method == SolveMethod::newton && !problem.A.sparse;
    if (formed) {
        work.design.resize(matrixElementCount(n, p));
    }
    work.storedCentre.resize(p);
    work.rowSquares.resize(n);
    storedRowSquares(problem.A, work.rowSquares.data());
    work.columns.resize(matrixElementCount(n, 3));
    work.products.resize(matrixElementCount(p, 3));
    work.aty.resize(p);
    work.startGram.resize(p);
    work.lastGradient.resize(p);
    bool gradientKnown = false;  // lastGradient is at the current x
    work.response.resize(n);
    work.v.resize(n);
    work.z.resize(n);
    work.centre.resize(p);
    work.eta.resize(n);
    work.ax.resize(n);
    work.axNew.resize(n);
    work.etaTrial.resize(n);
    work.xNew.resize(p);
    work.xTrial.resize(p);
    work.edgeWeights.reserve(std::max<std::uint64_t>(params.nEdges, 1));

    // The null model: the intercept alone (or nothing), for the deviance
    // explained and as the intercept's start.
    const double nullA = model.intercept ? nullIntercept(model, problem.y, n) : 0.0;
    const double saturated = saturatedLoss(model, problem.y, n);
    std::fill(work.ax.begin(), work.ax.end(), 0.0);
    formEta(model, nullA, work.ax.data(), n, work.eta.data());
    const DevianceScale deviance{
        2.0 * (glmLoss(model, problem.y, work.eta.data(), n) - saturated), saturated};

    // Pairs without an edge term, under the relative stop, solve their outer
    // steps on a working set W of features: each step then costs passes over
    // W's columns only, and one pass over all of A per round checks the
    // features outside W (glmnet's nesting). Capped coefficients (DC passes)
    // and a formed Newton design keep the steps on the whole design.
    bool edgeWeightsZero = true;
    for (std::uint64_t k = 0; k < params.nEdges; ++k) {
        edgeWeightsZero = edgeWeightsZero && params.wt[k] == 0.0;
    }
    const bool nestable = model.nested && !quadratic && run.relTol > 0.0 &&
                          !penalty.coefficientCapped && !formed && p > 0;
    std::vector<std::uint64_t> features;     // W, increasing
    std::vector<std::uint64_t> gathered;     // the features of `columns`
    bool columnsKnown = false;
    DesignColumns columns;
    Design restricted;
    std::vector<double> restrictedFactor;
    std::vector<double> restrictedX;
    std::vector<double> fullGradient;
    std::vector<double> fullResidual;
    std::vector<char> inside;
    std::vector<std::pair<double, std::uint64_t>> violators;
    if (nestable) {
        fullGradient.resize(p);
        fullResidual.resize(n);
        inside.assign(p, 0);
        restrictedX.resize(p);
    }

    bool gradientAtStart = false;  // fullGradient is at the next pair's warm start
    double a = nullA;
    for (std::uint64_t k = 0; k < path.count; ++k) {
        const auto pairStart = Clock::now();
        stopIfInterrupted();
        double* column = x + k * p;
        const bool warmPair = k > 0 && run.warmStart;
        if (warmPair) {
            std::copy(column - p, column, column);
        } else {
            a = nullA;
            gradientKnown = false;
        }
        const double lambda1 = path.lambda1[k];
        const double lambda2 = path.lambda2[k];
        SolveReport report;
        report.glm = true;
        report.status = SolveStatus::outerLimit;
        double objective = 0.0;
        const bool nested = nestable && (params.nEdges == 0 || lambda2 == 0.0 || edgeWeightsZero);
        if (!nested) {
            gradientAtStart = false;
            if (columnsKnown) {
                // The workspace's means and row sums are the whole design's again.
                storedRowSquares(problem.A, work.rowSquares.data());
                columnsKnown = false;
                gradientKnown = false;
            }
            outerSteps(model, penalty, driver, problem, params, run, lambda1, lambda2, warmPair,
                       deviance, false, false, column, a, gradientKnown, work, report,
                       objective);
        } else {
            // W from the loss gradient at the start: one pass over A, unless
            // the start is the last pair's answer, where its final check
            // left the gradient (and its steps A*x and eta). From here on
            // work.ax and work.eta follow the pair's point through its rounds.
            if (!(warmPair && gradientAtStart)) {
                designTimesSparse(problem.A, column, work.ax.data());
                formEta(model, a, work.ax.data(), n, work.eta.data());
                lossGradient(model, problem.A, problem.y, work.eta.data(), n,
                             fullResidual.data(), fullGradient.data());
            }
            gradientAtStart = false;
            const double previous = warmPair ? path.lambda1[k - 1] : lambda1;
            seedWorkingSet(column, fullGradient.data(), problem.penaltyFactor, p,
                           2.0 * lambda1 - previous, features);
            SolveParams restrictedParams = params;
            restrictedParams.nEdges = 0;
            bool resumed = false;
            std::uint64_t rounds = 0;
            while (true) {
                stopIfInterrupted();
                const std::uint64_t size = features.size();
                if (!columnsKnown || features != gathered) {
                    // W of every feature is A itself (no copy of A).
                    restricted =
                        size == p ? problem.A : gatherColumns(problem.A, features, columns);
                    storedRowSquares(restricted, work.rowSquares.data());
                    gathered = features;
                    columnsKnown = true;
                    gradientKnown = false;
                    if (problem.penaltyFactor != nullptr) {
                        restrictedFactor.resize(size);
                        for (std::uint64_t t = 0; t < size; ++t) {
                            restrictedFactor[t] = problem.penaltyFactor[features[t]];
                        }
                    }
                }
                for (std::uint64_t t = 0; t < size; ++t) {
                    restrictedX[t] = column[features[t]];
                }
                restrictedParams.nCols = size;
                const SolveProblem sub{restricted, problem.y, nullptr,
                                       problem.penaltyFactor != nullptr ? restrictedFactor.data()
                                                                        : nullptr};
                report.status = SolveStatus::outerLimit;
                outerSteps(model, penalty, driver, sub, restrictedParams, run, lambda1, 0.0,
                           warmPair || resumed, deviance, true, true, restrictedX.data(), a,
                           gradientKnown, work, report, objective);
                std::fill(column, column + p, 0.0);
                for (std::uint64_t t = 0; t < size; ++t) {
                    column[features[t]] = restrictedX[t];
                }
                rounds += 1;
                if (report.status != SolveStatus::converged) {
                    break;
                }
                // The whole problem's optimality condition at the answer: the
                // features outside W at 0 need |g_j| <= lambda1*f_j.
                lossGradient(model, problem.A, problem.y, work.eta.data(), n,
                             fullResidual.data(), fullGradient.data());
                for (const std::uint64_t j : features) {
                    inside[j] = 1;
                }
                const std::uint64_t added =
                    addViolators(fullGradient.data(), problem.penaltyFactor, lambda1, p,
                                 std::max(kMinimumGrowth, size), inside, violators, features);
                for (const std::uint64_t j : features) {
                    inside[j] = 0;
                }
                if (added == 0) {
                    gradientAtStart = true;  // at this pair's answer, the next one's start
                    break;
                }
                resumed = true;
            }
            report.workingSetSize = features.size();
            report.workingSetRounds = rounds;
        }
        if (!model.intercept) {
            a = 0.0;
        }
        // The objective, the deviance and the intercept of the final point.
        report.objective = objective;
        report.intercept = a;
        report.devianceRatio = deviance.ratio(glmLoss(model, problem.y, work.eta.data(), n));
        report.solveSeconds = std::chrono::duration<double>(Clock::now() - pairStart).count();
        if (run.reports != nullptr) {
            run.reports[k] = std::move(report);
        }
    }
}

