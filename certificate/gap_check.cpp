/*
 * Certifies a point x by forming from the data what dualityGap needs: A x, then A'A x, then g = c
 * - A'A x with a size for its rounding. The constructor gives only room, so set must run before a
 * certificate is asked for. The work arrays belong to the object and are overwritten by each
 * certificate, and the result is kept in last_. The two free functions build the unshifted
 * problems that set takes.
 */
#include "gap_check.h"

#include <algorithm>
#include <cmath>

#include "design_products.h"

DataGapCertifier::DataGapCertifier(std::uint64_t n, std::uint64_t p) : Ax_(n), g_(p), scale_(p), scratch_(p), sizes_(p)
{
}

void DataGapCertifier::set(const Design& A, const GapProblem& problem, const double* c)
{
    A_ = A;
    problem_ = problem;
    c_ = c;
    // The arrays only grow, so they may be longer than the current problem; loops must run to
    // problem_.p, not to the array's size.
    Ax_.resize(std::max(Ax_.size(), static_cast<std::size_t>(problem.n)));
    g_.resize(std::max(g_.size(), static_cast<std::size_t>(problem.p)));
    scale_.resize(g_.size());
    scratch_.resize(g_.size());
    sizes_.resize(g_.size());
}

double DataGapCertifier::relativeGap(const double* x, const double* theta)
{
    const std::uint64_t p = problem_.p;
    designTimesSparse(A_, x, Ax_.data());
    designTransposedTimes(A_, Ax_.data(), g_.data());
    for (std::uint64_t j = 0; j < p; ++j) {
        // Read g_ while it still holds A'A x, before the next line overwrites it. With c_j = 5 and
        // A'A x = 5, g is 0 but the scale is 10.
        scale_[j] = std::fabs(c_[j]) + std::fabs(g_[j]);
        g_[j] = c_[j] - g_[j];
    }
    GapPoint point;
    point.x = x;
    point.Ax = Ax_.data();
    point.g = g_.data();
    point.theta = theta;
    point.gScale = scale_.data();
    last_ = dualityGap(problem_, point, scratch_.data(), sizes_.data());
    return last_.relative;
}

double DataGapCertifier::relativeGapAt(const double* x, const double* Ax, const double* g,
                                       const double* theta)
{
    const std::uint64_t p = problem_.p;
    for (std::uint64_t j = 0; j < p; ++j) {
        // c - g gives back A'A x without a pass over A: c_j = 5 and g_j = 2 give 3, so a scale of
        // 8.
        scale_[j] = std::fabs(c_[j]) + std::fabs(c_[j] - g[j]);
    }
    GapPoint point;
    point.x = x;
    point.Ax = Ax;
    point.g = g;
    point.theta = theta;
    point.gScale = scale_.data();
    last_ = dualityGap(problem_, point, scratch_.data(), sizes_.data());
    return last_.relative;
}

GapProblem signedGapProblem(std::uint64_t n, std::uint64_t p, const double* y, double a,
                            double b, EdgeList edges, std::uint64_t nEdges, const double* w,
                            const std::int64_t* sign)
{
    GapProblem problem;
    problem.n = n;
    problem.p = p;
    problem.y = y;
    problem.a = a;
    problem.b = b;
    problem.edges.family = GapFamily::signedDifference;
    problem.edges.edges = edges;
    problem.edges.nEdges = nEdges;
    problem.edges.weight = w;
    problem.edges.sign = sign;
    return problem;
}

// Two rows per edge: theta for this problem needs 2*nEdges values.
GapProblem pairGapProblem(std::uint64_t n, std::uint64_t p, const double* y, double a,
                          double b, EdgeList edges, std::uint64_t nEdges, const double* w,
                          double rowScale)
{
    GapProblem problem;
    problem.n = n;
    problem.p = p;
    problem.y = y;
    problem.a = a;
    problem.b = b;
    problem.edges.family = GapFamily::pairSplit;
    problem.edges.edges = edges;
    problem.edges.nEdges = nEdges;
    problem.edges.weight = w;
    problem.edges.rowScale = rowScale;
    return problem;
}
