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

    // The same, where the caller has A x (n values) and g = c - A'A x (p
    // values) at x already, computed as the certificate would: a certifier
    // that forms them from the data may take them instead of its own two
    // passes over A. By default they are not used.
    virtual double relativeGapAt(const double* x, const double* /*Ax*/, const double* /*g*/,
                                 const double* theta)
    {
        return relativeGap(x, theta);
    }
};

