/*
 * Answers a version query with printed text or with host values, depending on how many outputs the
 * caller asks for. Control enters at runVersionGateway, which refuses inputs and hands over to
 * report; report refuses a third output, gathers the build record and the thread policy, then
 * prints them or fills plhs. A failure comes back as an error identifier, which the entry function
 * turns into a host error.
 */
#include "version_gateway.h"

#include <algorithm>
#include <string>

#include "build_info.h"
#include "thread_policy.h"

namespace {

// The host this file was compiled for (both builds define EDGEDIFF_HOST_OCTAVE
// for Octave; the MATLAB build defines nothing).
#if defined(EDGEDIFF_HOST_OCTAVE)
const char* const kHost = "octave";
#else
const char* const kHost = "matlab";
#endif

mxArray* buildStruct(const BuildInfo& info, const ThreadPolicyReport& policy)
{
    // These names must match the ones passed to mxSetField below: for a name the structure lacks,
    // mxSetField changes nothing and raises no error, so a misspelt field would stay empty. The
    // order here is the field order the user sees.
    static const char* const fields[] = {"version",     "host",        "blas",
                                         "blasThreads", "cholmod",     "cholmodVersion",
                                         "definitions", "usableCpus",  "blasPool",
                                         "threadedWork"};
    const int fieldCount = sizeof fields / sizeof fields[0];
    mxArray* build = mxCreateStructMatrix(1, 1, fieldCount, const_cast<const char**>(fields));
    mxSetField(build, 0, "version", mxCreateString(info.version.c_str()));
    mxSetField(build, 0, "host", mxCreateString(kHost));
    mxSetField(build, 0, "blas", mxCreateString(info.blas.c_str()));
    mxSetField(build, 0, "blasThreads", mxCreateDoubleScalar(info.blasThreads));
    mxSetField(build, 0, "cholmod", mxCreateLogicalScalar(info.cholmod));
    mxSetField(build, 0, "cholmodVersion", mxCreateString(info.cholmodVersion.c_str()));
    mxSetField(build, 0, "definitions", mxCreateString(info.definitions.c_str()));
    // The thread policy: the cores this process may use, the pool a call may
    // draw on (0: the BLAS is MATLAB's) and the entries of A from which a
    // call may use more than one thread.
    mxSetField(build, 0, "usableCpus", mxCreateDoubleScalar(policy.usableCpus));
    mxSetField(build, 0, "blasPool", mxCreateDoubleScalar(policy.pool));
    mxSetField(build, 0, "threadedWork", mxCreateDoubleScalar(policy.threadedWork));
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
    const ThreadPolicyReport policy = describeThreadPolicy();
    // Printing leaves plhs[0] unset, so the host shows no ans after the text.
    if (nlhs == 0) {
        std::string threads;
        // The count is shown only when positive: 1 gives "; 1 thread", 4 gives "; 4 threads", and
        // 0 leaves the BLAS name alone on its line.
        if (info.blasThreads > 0) {
            threads = "; " + std::to_string(info.blasThreads) + " thread" +
                      (info.blasThreads == 1 ? "" : "s");
        }
        const std::string cholmod =
            info.cholmod ? "CHOLMOD " + info.cholmodVersion +
                               " (shared library), the low-rank route's sparse factor"
                         : "not built in; the low-rank route solves with the graph matrix by "
                           "conjugate gradients";
        mexPrintf("edgediff %s (%s)\nBLAS: %s%s\n", info.version.c_str(), kHost,
                  info.blas.c_str(), threads.c_str());
        if (policy.pool > 0) {
            // The printed upper limit is the smaller of cores and pool: 16 usable cores with a
            // pool of 8 print "up to 8".
            mexPrintf("BLAS threads per call: 1 below %.3g entries of A, otherwise up to %d "
                      "(the %d usable cores, those free now, at most the pool of %d); option "
                      "threads sets a count\n",
                      policy.threadedWork, std::min(policy.usableCpus, policy.pool),
                      policy.usableCpus, policy.pool);
        } else {
            mexPrintf("BLAS threads: MATLAB's setting (maxNumCompThreads)\n");
        }
        mexPrintf("CHOLMOD: %s\n", cholmod.c_str());
        return nullptr;
    }
    plhs[0] = mxCreateString(info.version.c_str());
    if (nlhs == 2) {
        plhs[1] = buildStruct(info, policy);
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
    // Null means success. Otherwise the pointer is to a string literal, so it stays valid after
    // report's own strings are destroyed.
    const char* failure = report(nlhs, plhs);
    if (failure != nullptr) {
        // This text fits too many outputs, the one failure report returns; a further failure there
        // would need its own message.
        mexErrMsgIdAndTxt(failure, "edgediff_version gives at most 2 outputs (the version "
                                   "and the build structure); %d requested", nlhs);
    }
}
