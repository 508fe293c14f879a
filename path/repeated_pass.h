// The last pass of a difference-of-convex loop, kept so that a pass which
// would repeat it bit for bit is not solved again.
//
// Within one lambda pair, a pass solves a convex problem that its linear term
// c alone tells apart from the others: its ADMM starts cold and writes x before
// it reads it. Equal c (bit for bit) therefore gives the same x, iterations and
// residuals. The linear terms are piecewise constant in x (signs, and which
// values pass the cap), so once the passes stop moving x across a cap the next
// pass would repeat the last one exactly, confirmation passes included; the
// driver keeps the last result instead.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "admm_outcome.h"

class RepeatedPass {
public:
    explicit RepeatedPass(std::uint64_t p) : c_(p) {}

    // A new lambda pair: its weights differ, so no earlier pass can repeat.
    void forget() { known_ = false; }

    // True when c (p values) is bit for bit the linear term of the last pass.
    bool repeats(const double* c) const
    {
        if (!known_) {
            return false;
        }
        return c_.empty() || std::memcmp(c, c_.data(), c_.size() * sizeof(double)) == 0;
    }

    void remember(const double* c, const AdmmOutcome& outcome)
    {
        if (!c_.empty()) {
            std::memcpy(c_.data(), c, c_.size() * sizeof(double));
        }
        outcome_ = outcome;
        known_ = true;
    }

    // What the last pass's ADMM reported.
    const AdmmOutcome& outcome() const { return outcome_; }

private:
    std::vector<double> c_;
    AdmmOutcome outcome_;
    bool known_ = false;
};
