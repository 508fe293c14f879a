#include "version_gateway.h"

#include <string>

#include "build_info.h"

namespace {

// The host this file was compiled for (both builds define EDGEDIFF_HOST_OCTAVE
// for Octave; the MATLAB build defines nothing).
#if defined(EDGEDIFF_HOST_OCTAVE)
const char* const kHost = "octave";
#else
const char* const kHost = "matlab";
#endif

mxArray* buildStruct(const BuildInfo& info)
{
    static const char* const fields[] = {"version", "host", "blas", "blasThreads", "cholmod",
                                         "cholmodVersion", "definitions"};
    const int fieldCount = sizeof fields / sizeof fields[0];
    mxArray* build = mxCreateStructMatrix(1, 1, fieldCount, const_cast<const char**>(fields));
    mxSetField(build, 0, "version", mxCreateString(info.version.c_str()));
    mxSetField(build, 0, "host", mxCreateString(kHost));
    mxSetField(build, 0, "blas", mxCreateString(info.blas.c_str()));
    mxSetField(build, 0, "blasThreads", mxCreateDoubleScalar(info.blasThreads));
    mxSetField(build, 0, "cholmod", mxCreateLogicalScalar(info.cholmod));
    mxSetField(build, 0, "cholmodVersion", mxCreateString(info.cholmodVersion.c_str()));
    mxSetField(build, 0, "definitions", mxCreateString(info.definitions.c_str()));
    return build;
}

// Everything but raising an error, so that the frame that raises one holds no
// C++ object (mexErrMsgIdAndTxt does not return).
const char* report(int nlhs, mxArray* plhs[])
{
    if (nlhs > 2) {
        return "edgediff_version:tooManyOutputs";
    }
    const BuildInfo info = describeBuild();
    if (nlhs == 0) {
        std::string threads;
        if (info.blasThreads > 0) {
            threads = "; " + std::to_string(info.blasThreads) + " thread" +
                      (info.blasThreads == 1 ? "" : "s");
        }
        const std::string cholmod =
            info.cholmod ? "CHOLMOD " + info.cholmodVersion +
                               " (shared library), the low-rank route's sparse factor"
                         : "not built in; the low-rank route solves with the graph matrix by "
                           "conjugate gradients";
        mexPrintf("edgediff %s (%s)\nBLAS: %s%s\nCHOLMOD: %s\n", info.version.c_str(), kHost,
                  info.blas.c_str(), threads.c_str(), cholmod.c_str());
        return nullptr;
    }
    plhs[0] = mxCreateString(info.version.c_str());
    if (nlhs == 2) {
        plhs[1] = buildStruct(info);
    }
    return nullptr;
}

}  // namespace

void runVersionGateway(int nlhs, mxArray* plhs[], int nrhs, const mxArray*[])
{
    if (nrhs > 0) {
        mexErrMsgIdAndTxt("edgediff_version:tooManyInputs",
                          "edgediff_version takes no input; got %d", nrhs);
    }
    const char* failure = report(nlhs, plhs);
    if (failure != nullptr) {
        mexErrMsgIdAndTxt(failure, "edgediff_version gives at most 2 outputs (the version "
                                   "and the build structure); %d requested", nlhs);
    }
}
