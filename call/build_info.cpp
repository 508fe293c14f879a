#include "build_info.h"

#include "blas_address_space.h"
#include "graph_cholesky.h"

// The version comes from the VERSION file through the build (CMake and
// build_mex both pass it as -DEDGEDIFF_VERSION=<text>); its text is a
// preprocessing number such as 0.1.0 or 0.2.0rc1, so it is quoted here.
#if !defined(EDGEDIFF_VERSION)
#error "EDGEDIFF_VERSION is not defined: build through CMake or matlab/build_mex.m"
#endif
#define EDGEDIFF_QUOTE_(text) #text
#define EDGEDIFF_QUOTE(text) EDGEDIFF_QUOTE_(text)

// EDGEDIFF_BLAS_OPENBLAS: the static 64-bit-integer OpenBLAS is linked in
// (guard/CMakeLists.txt, and build_mex for Octave); its own entry points say
// which build it is and how many threads it runs. Otherwise the MATLAB build,
// which calls MATLAB's BLAS and LAPACK.
#if defined(EDGEDIFF_BLAS_OPENBLAS)
extern "C" char* openblas_get_config(void);
extern "C" int openblas_get_num_threads(void);
#endif

BuildInfo describeBuild()
{
    BuildInfo info;
    info.version = EDGEDIFF_QUOTE(EDGEDIFF_VERSION);
#if defined(EDGEDIFF_BLAS_OPENBLAS)
    info.blas = std::string(openblas_get_config()) +
                " (static, private to this binary, 64-bit integers)";
    info.blasThreads = openblas_get_num_threads();
#else
    info.blas = "MATLAB's libmwblas and libmwlapack (64-bit integers)";
#endif
    // Each name as the code that acts on it was compiled: the BLAS record
    // here, the pool's sizing in guard/blas_address_space.cpp.
#if defined(EDGEDIFF_BLAS_OPENBLAS)
    info.definitions = "EDGEDIFF_BLAS_OPENBLAS";
#endif
    if (blasPoolFitsAddressSpace()) {
        info.definitions += std::string(info.definitions.empty() ? "" : " ") +
                            "EDGEDIFF_OPENBLAS_THREADS";
    }
    int version[3] = {0, 0, 0};
    info.cholmod = sparseFactorLibraryVersion(version);
    if (info.cholmod) {
        info.cholmodVersion = std::to_string(version[0]) + "." + std::to_string(version[1]) +
                              "." + std::to_string(version[2]);
    }
    return info;
}
