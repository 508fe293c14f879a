\name{edgediff_build_info}
\alias{edgediff_build_info}
\title{What the installed package was built from and with}
\description{
The build record of the package's compiled part, the same record the
MATLAB/Octave plug-ins (\code{edgediff_version}) and the Python module
(\code{edgediff.build_info()}) report.
}
\usage{
edgediff_build_info()
}
\value{
A list: \code{version} (the release the sources carry), \code{host}
(\code{"r"}), \code{blas} (the private static 64-bit-integer OpenBLAS linked
into the package, as it describes itself: version, kernel set of this CPU,
thread limit), \code{blasThreads} (the threads it runs now), \code{cholmod}
(\code{TRUE}: the low-rank route has CHOLMOD's sparse factor),
\code{cholmodVersion} (as the loaded library reports it) and
\code{definitions} (the compile definitions of the sources' file
BUILD_DEFINITIONS the package was built with, separated by spaces), and the
thread policy of the option \code{threads}: \code{usableCpus} (the cores this
process may use now, by its CPU affinity and cgroup CPU quota),
\code{blasPool} (the most threads a call may use: OpenBLAS's count while no
call runs) and \code{threadedWork} (the entries of \code{A} from which a call
may use more than one thread).
}
\examples{
edgediff_build_info()$version
}
