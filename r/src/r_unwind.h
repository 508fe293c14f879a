// R API calls from C++ frames. An R function that fails (an allocation
// that does not fit, for one) leaves by longjmp, which would skip the
// destructors of every C++ object in between. rCall runs such a function
// under R_UnwindProtect: when R jumps, the jump is stopped, a RJump is thrown
// and unwinds the C++ frames normally, and the entry point, which holds no
// C++ object, continues R's jump with R_ContinueUnwind(token).
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include <utility>

// Thrown when an R function called through rCall jumped; the entry point
// catches it and continues the jump.
struct RJump {};

namespace rUnwindDetail {

template <typename F>
SEXP callBody(void* data)
{
    return (*static_cast<F*>(data))();
}

// Called by R_UnwindProtect after R's context of the call has ended; on a
// jump it throws, so that R_UnwindProtect does not continue the jump itself.
inline void afterCall(void*, Rboolean jump)
{
    if (jump) {
        throw RJump{};
    }
}

}  // namespace rUnwindDetail

// Runs `body` (returning a SEXP) with R errors turned into RJump. `token` is
// the protected continuation made by R_MakeUnwindCont in the entry point.
template <typename F>
SEXP rCall(SEXP token, F body)
{
    return R_UnwindProtect(&rUnwindDetail::callBody<F>, &body, &rUnwindDetail::afterCall,
                           nullptr, token);
}
