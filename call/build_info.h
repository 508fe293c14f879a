// What a built plug-in or module is: the release it was built from, the BLAS
// it calls and whether the low-rank route has CHOLMOD's sparse factor. Every
// host reports the same record (edgediff_version in MATLAB and Octave,
// edgediff.build_info() in Python, edgediff_build_info() in R), filled from the code that was compiled
// and the libraries it runs with, not from a table kept by hand.
#pragma once

#include <string>

struct BuildInfo {
    std::string version;  // the VERSION file's text, e.g. "0.1.0"
    std::string blas;     // the BLAS/LAPACK, with how it is linked
    int blasThreads = 0;  // its thread count now (0 where the BLAS does not say)
    bool cholmod = false; // the sparse factor is in; otherwise CG alone
    std::string cholmodVersion;  // as the loaded library reports it, e.g. "3.0.14"
    // The names of BUILD_DEFINITIONS this binary was compiled with, in the
    // file's order, separated by spaces ("" for the MATLAB build).
    std::string definitions;
};

BuildInfo describeBuild();
