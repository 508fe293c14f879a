function varargout = edgediff_version(varargin)
%EDGEDIFF_VERSION  The version of the plug-ins and how they were built.
%   EDGEDIFF_VERSION prints the release the plug-ins were built from, the
%   BLAS and LAPACK they call, the threads a call runs by the thread policy
%   and whether the low-rank route has CHOLMOD's sparse factor, e.g.
%
%       edgediff 0.1.0 (octave)
%       BLAS: OpenBLAS 0.3.21  USE64BITINT NO_LAPACKE DYNAMIC_ARCH NO_AFFINITY Haswell MAX_THREADS=64 (static, private to this binary, 64-bit integers); 4 threads
%       BLAS threads per call: 1 below 1e+06 entries of A, otherwise up to 4 (the 15 usable cores, those free now, at most the pool of 4); option threads sets a count
%       CHOLMOD: CHOLMOD 3.0.14 (shared library), the low-rank route's sparse factor
%
%   (in Octave, with OPENBLAS_NUM_THREADS=4, on a CPU whose OpenBLAS kernel
%   set is Haswell's).
%
%   V = EDGEDIFF_VERSION returns the version text ('0.1.0'), the text of
%   the VERSION file of the sources.
%
%   [V, BUILD] = EDGEDIFF_VERSION also returns a structure with the fields
%     version         the version text, as V
%     host            'octave' or 'matlab', the host the files were built for
%     blas            the BLAS and LAPACK and how they are linked. In Octave
%                     (and Python) a private static copy of the 64-bit-integer
%                     OpenBLAS, as it describes itself: version, kernel set of
%                     this CPU, thread limit. In MATLAB, MATLAB's own
%                     libmwblas and libmwlapack.
%     blasThreads     the threads that OpenBLAS copy runs (0 in MATLAB, whose
%                     BLAS follows maxNumCompThreads)
%     cholmod         true when CHOLMOD's sparse factor is built in (Octave:
%                     Debian's shared libcholmod); false in the MATLAB build,
%                     where the low-rank route of the four EDGEDIFF* plug-ins
%                     solves with the graph matrix by conjugate gradients
%     cholmodVersion  the version the loaded CHOLMOD reports ('' without it)
%     definitions     the compile definitions of the sources' BUILD_DEFINITIONS
%                     file this build was made with, separated by spaces (in
%                     Octave EDGEDIFF_BLAS_OPENBLAS EDGEDIFF_OPENBLAS_THREADS,
%                     whichever route built it; '' in MATLAB)
%     usableCpus      the cores this process may use now: its CPU affinity,
%                     lowered to the whole CPUs of its cgroup's CPU quota
%     blasPool        the most threads a call may use (OpenBLAS's count
%                     while no call runs: OPENBLAS_NUM_THREADS, else one per
%                     core); 0 in MATLAB
%     threadedWork    the entries of A (n*p) from which a call may use more
%                     than one thread (option threads in EDGEDIFF_OPTIONS)
%
%   The answer comes from a small MEX file built with the plug-ins, from
%   the same sources and the same libraries, by the same build (CMake or
%   build_mex).
%
%   See also EDGEDIFF, EDGEDIFF_OPTIONS, BUILD_MEX.

  edgediff_not_built(mfilename());  % runs only where the MEX file is missing
end
