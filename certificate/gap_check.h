// The duality-gap certificate as a solve asks for it (gap_certifier.h): A x and c - A'A x from the data (two passes over the
// columns of A, the first over those where x is non-zero), then dualityGap.
#pragma once

#include <cstdint>
#include <vector>

#include "design.h"
#include "gap_certifier.h"
#include "duality_gap.h"

class DataGapCertifier : public GapCertifier {
public:
    // Room for problems with n rows and p features.
    DataGapCertifier(std::uint64_t n, std::uint64_t p);

    // The problem of the next certificates: A (problem.n-by-problem.p,
    // column-major), the problem and c, the solve's linear term; all are read
    // at each certificate and must outlive them.
    void set(const Design& A, const GapProblem& problem, const double* c);

    double relativeGap(const double* x, const double* theta) override;
    double relativeGapAt(const double* x, const double* Ax, const double* g,
                         const double* theta) override;

    // The last certificate.
    const GapResult& last() const { return last_; }

    const GapProblem& problem() const { return problem_; }

    // The design and the linear term of the problem set last.
    const Design& design() const { return A_; }
    const double* linearTerm() const { return c_; }

private:
    Design A_;
    GapProblem problem_;
    const double* c_ = nullptr;
    std::vector<double> Ax_;
    std::vector<double> g_;
    std::vector<double> scale_;
    std::vector<double> scratch_;
    std::vector<double> sizes_;
    GapResult last_;
};

// The problems of the two families, without shifts: the signed family's rows
// w_k*(e_i + s_k*e_j), the pair family's rowScale*w_k*(e_i -+ e_j).
GapProblem signedGapProblem(std::uint64_t n, std::uint64_t p, const double* y, double a,
                            double b, EdgeList edges, std::uint64_t nEdges, const double* w,
                            const std::int64_t* sign);
GapProblem pairGapProblem(std::uint64_t n, std::uint64_t p, const double* y, double a,
                          double b, EdgeList edges, std::uint64_t nEdges, const double* w,
                          double rowScale);

