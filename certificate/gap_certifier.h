// What a method's stop asks of a certificate: the relative duality gap of
// the problem it minimises at its current point, with its own edge duals.
// DataGapCertifier (gap_check.h) computes it from the data.
#pragma once

class GapCertifier {
public:
    virtual ~GapCertifier() = default;
    // The relative duality gap at x (p values) with the candidate edge
    // duals theta (one per row of D).
    virtual double relativeGap(const double* x, const double* theta) = 0;
    // The same from A x (n values) and A'A x (p values) the caller has
    // computed already; by default they are computed again.
    virtual double relativeGapFrom(const double* x, const double* theta, const double* /*Ax*/,
                                   const double* /*AtAx*/)
    {
        return relativeGap(x, theta);
    }
};

