// The defaults of the scalar options, one table for all seven plug-ins. The
// help files in matlab/ quote these values and the Octave suite checks that
// they agree (it reads the `constexpr double <option> = <value>;` lines below,
// so keep that form).
#pragma once

namespace optionDefaults {

constexpr double maxIter = 100;     // outer (DC) passes
constexpr double rho = 5;           // ADMM penalty parameter
constexpr double tol = 0.001;       // outer relative tolerance
constexpr double tau = 0.15;        // cap level, capped plug-ins only
constexpr double aTol = 0.001;      // ADMM tolerance
constexpr double aMaxIter = 1000;   // ADMM iterations per solve
// Under aRelTol a solve stops only when its duality gap certifies it, which
// on fused or ill-conditioned problems takes a few thousand iterations.
constexpr double aMaxIterRelative = 10000;
// The relative ADMM stop is off unless aRelTol is given; this is the level
// rho = 'auto' alone takes, and the one edgecv and the estimator pass.
constexpr double aRelTol = 1e-6;
constexpr double verbose = 0;       // silent
constexpr double warmStart = 1;     // a λ path continues from the previous pair
// BLAS threads: 0 is 'auto', the thread policy (guard/thread_policy.h); a
// positive whole number asks for that many, capped at the usable cores.
constexpr double threads = 0;

// The solver route: 'auto' takes the cheaper of 'dense' and 'lowrank'.
constexpr const char* solver = "auto";

// The method under the relative stop: 'auto' picks the ADMM or the Newton
// route (signeddiff/signed_newton.cpp); without it always the ADMM.
constexpr const char* method = "auto";

// wt defaults to a weight of 1 on every edge and x0 to a start at zero; both
// are arrays and are applied where the arrays are made (checked_call.cpp).
constexpr double edgeWeight = 1;

}  // namespace optionDefaults
