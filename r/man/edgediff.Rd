\name{edgediff}
\alias{edgediff}
\alias{edgediff_capcoef}
\alias{edgediff_capedge}
\alias{edgediff_capboth}
\alias{edgemax}
\alias{edgemag}
\alias{edgemag_capboth}
\alias{edgesolve}
\alias{edgesolvers}
\title{Sparse regression with penalties over the edges of a feature graph}
\description{
Seven solvers that estimate a sparse coefficient vector \eqn{x} for
\eqn{y \approx A x} by minimising \eqn{\frac12\|y - A x\|^2} plus a penalty on
the coefficients and a penalty over the edges of a weighted graph on the
features, for features that come with a network (genes and their
regulators, brain regions, related assets). The same compiled core, options
and numbers as the project's MATLAB/Octave plug-ins and Python module.
}
\usage{
edgediff(A, y, E, lambda1, lambda2, ..., info = FALSE)
edgediff_capcoef(A, y, E, lambda1, lambda2, ..., info = FALSE)
edgediff_capedge(A, y, E, lambda1, lambda2, ..., info = FALSE)
edgediff_capboth(A, y, E, lambda1, lambda2, ..., info = FALSE)
edgemax(A, y, E, lambda1, lambda2, ..., info = FALSE)
edgemag(A, y, E, lambda1, lambda2, ..., info = FALSE)
edgemag_capboth(A, y, E, lambda1, lambda2, ..., info = FALSE)
edgesolve(name, A, y, E, lambda1, lambda2, ..., info = FALSE)
edgesolvers()
}
\arguments{
\item{A}{the \eqn{n \times p}{n-by-p} matrix of samples, every value finite. A
  double matrix is read in place; an integer matrix, a data frame of numeric
  columns or a dense \code{Matrix} is converted once. A sparse numeric
  \code{Matrix} is never made dense: a \code{dgCMatrix} is read in place, a
  \code{dgTMatrix}, \code{dgRMatrix}, \code{Diagonal(p)} or a symmetric or
  triangular one is converted once to a \code{dgCMatrix} (duplicate triplets
  summed); pattern (\code{ngCMatrix}) and logical sparse matrices are refused.
  \code{Diagonal(p)} on a chain (\code{lambda1 = 0}, \code{aRelTol}) is TV
  denoising, one exact O(p) prox per lambda pair. Options \code{center} and
  \code{scale} (p values, a sparse A only) use \eqn{(A - center)/scale}
  column by column without forming it. Factor or character columns are
  refused (code them as numbers first, e.g. with \code{model.matrix}).}
\item{y}{the \eqn{n} responses, finite: a vector, or a matrix or data frame of one
  column. More values than rows of \code{A} (a transposed \code{A}, or several
  responses) are refused.}
\item{E}{the graph over the \eqn{p} coefficients: \code{NULL} (no edges); a
  numeric matrix of 1-based indices, \eqn{m \times 2}{m-by-2} (one edge per row,
  as R holds an edge list; a \eqn{2 \times 2}{2-by-2} matrix is read this way)
  or \eqn{2 \times m}{2-by-m} (one edge per column, the MEX form); an
  \pkg{igraph} graph on \eqn{p} vertices (its edge attribute \code{weight}, if
  any, gives the weights); or a \eqn{p \times p}{p-by-p} \pkg{Matrix} adjacency
  matrix, whose upper triangle is read (each stored non-zero \eqn{(i, j)},
  \eqn{i < j}, is an edge with that weight, so a symmetric matrix gives each
  edge once). With a graph or an adjacency matrix, \code{wt} must not be given.}
\item{lambda1, lambda2}{the weights of the coefficient and the edge penalty,
  finite and not negative, on the scale of the loss
  \eqn{\frac12\|y - A x\|^2}{0.5*||y - A x||^2}: sums over the samples, as the
  MEX plug-ins (\code{cv.edgediff} takes per-sample values, glmnet's scale). Two scalars give one solve and \code{x} a vector of
  length \eqn{p}; a vector of \eqn{L} values (the other a scalar or also \eqn{L}
  values) is a \eqn{\lambda}{lambda} path, solved on one set-up, and gives a
  \eqn{p \times L}{p-by-L} matrix.}
\item{...}{the options, by name (a name that is no option is ignored with a
  warning of class \code{edgediff_unknownOption} that suggests the option
  meant; \code{NULL} takes the default):
  \describe{
  \item{\code{rho}}{ADMM penalty parameter, positive and finite, or
    \code{"auto"} (the default): a start from the data's scale, adapted during
    each solve by residual balancing. A number fixes it; with no
    \code{aRelTol} that is the classic absolute stop (the MEX plug-ins'
    default \code{rho = 5} with \code{aTol}).}
  \item{\code{aRelTol}}{the relative ADMM stop, \code{1e-6} unless the call
    gives \code{rho}, \code{aTol} or \code{aRelTol}: each solve stops when its
    primal and dual residuals are below \code{aRelTol} relative to the iterates
    and multipliers they belong to, in any units of \code{A} and \code{y},
    and then only when a duality gap certifies that the objective is within
    \code{aRelTol} of its minimum (\code{info$gap}); \code{aTol} is then not read, \code{rho} defaults to \code{"auto"} and the
    working sets are on. \code{rho = 5} or an \code{aTol} gives the plug-ins'
    classic stop.}
  \item{\code{workingSet}}{\code{"auto"} (the default with \code{aRelTol}) solves on
    working sets of features, checked by an optimality certificate over all
    features; \code{"off"} solves with all features in every iteration.}
  \item{\code{method}}{under \code{aRelTol}: \code{"admm"}, \code{"newton"} (a
    semismooth Newton augmented Lagrangian method: a few Newton steps, each one
    factorisation, warm along a path; it stops on the same certified gap and
    does not use working sets) or \code{"auto"} (the default: the one of
    smaller estimated work; the ADMM for a lasso or a numeric \code{rho}).
    On working sets \code{"auto"} solves a restricted problem with no edge of
    non-zero weight inside it (a lasso, \code{lambda2 = 0}, weights 0, or edges
    that only leave the set) by cyclic coordinate descent (\code{info$solver}
    \code{"cd"}, its iterations coordinate sweeps) where \code{lambda1 > 0} and
    \code{solver} is \code{"auto"}; \code{"admm"} keeps the ADMM there.
    Without \code{aRelTol} the classic ADMM; \code{"newton"} is then refused.}
  \item{\code{aTol}}{ADMM tolerance of the classic absolute test (0.001, read
    when no \code{aRelTol} applies), not negative (\code{Inf} allowed).}
  \item{\code{aMaxIter}}{ADMM iterations at most (1000, or 10000 under \code{aRelTol}, the default of the R functions; truncated toward zero).}
  \item{\code{maxIter}, \code{tol}}{the outer (difference-of-convex) loop of the
    five DC solvers: passes at most (100) and its tolerance (0.001).}
  \item{\code{tau}}{cap level (0.15), read by the four capped solvers only.}
  \item{\code{wt}}{edge weights, one per edge (default all 1); the sign matters
    in the four \code{edgediff*} solvers.}
  \item{\code{x0}}{starting point, \eqn{p} values (default zeros).}
  \item{\code{verbose}}{\code{TRUE} prints progress on R's console while the call runs.}
  \item{\code{warmStart}}{(\code{TRUE}) on a path, pair \eqn{k} starts where pair
    \eqn{k - 1} ended; \code{FALSE} makes every column exactly the scalar call.}
  \item{\code{solver}}{\code{"auto"} (default), \code{"dense"} (the
    \eqn{p \times p}{p-by-p} system matrix) or \code{"lowrank"} (never forms it;
    for \eqn{p > n}).}
  \item{\code{threads}}{BLAS threads of the call: \code{"auto"} or 0 (the
    default) lets the thread policy choose (one thread below \eqn{10^6} entries
    of \code{A}, or \eqn{p^2} with \code{solver = "dense"} when larger; above, the cores this process may use by its CPU affinity and
    cgroup quota that other work leaves free, at most the pool of
    \code{OPENBLAS_NUM_THREADS}); a whole number \eqn{k} runs \eqn{k} threads,
    at most the usable cores and the pool. The setting before the call is
    restored afterwards. Results differ between thread counts only in the last
    bits.}
  \item{\code{family}}{the loss: \code{"gaussian"} (default,
    \eqn{\frac12\sum w_i (y_i - \eta_i)^2}{0.5 sum w_i (y_i - eta_i)^2}),
    \code{"binomial"} (\code{y} 0/1, a logical, or a factor of two levels whose
    second is coded 1; \eqn{\sum w_i(\log(1 + e^{\eta_i}) - y_i\eta_i)}{sum w_i (log(1 + exp(eta_i)) - y_i eta_i)})
    or \code{"poisson"} (counts; \eqn{\sum w_i(e^{\eta_i} - y_i\eta_i)}{sum w_i (exp(eta_i) - y_i eta_i)}),
    with \eqn{\eta = \mathrm{offset} + a + A x}{eta = offset + a + A x} and the
    solver's penalty; fitted by the standard outer loop of GLMs (a weighted
    least-squares problem per step, solved by the solver as always).}
  \item{\code{weights}}{\eqn{n} observation weights \eqn{\ge 0} (default all 1).}
  \item{\code{offset}}{\eqn{n} values added to \eqn{\eta}{eta} (default none).}
  \item{\code{penalty.factor}}{\eqn{p} factors \eqn{\ge 0} of each coefficient's
    \eqn{\lambda_1}{lambda1} term (default all 1; 0: not penalised), as glmnet's
    but not rescaled (\code{cv.edgediff} rescales them to sum to \eqn{p} as
    glmnet does). Also accepted as \code{penaltyFactor}.}
  \item{\code{intercept}}{(\code{FALSE}) fit an unpenalised intercept \eqn{a},
    returned as \code{info$intercept}.}
  }
  Any other named option is passed on by name in the same way (an unknown
  one is warned about, with the option meant).}
\item{info}{\code{TRUE} also returns the solver's report.}
\item{name}{for \code{edgesolve}, one of \code{edgesolvers()}.}
}
\details{
With \eqn{s_k = -1} for a positive weight (the edge pulls \eqn{x_i} and
\eqn{x_j} together), \eqn{+1} for a negative one, and \eqn{w_k} the absolute
weight of edge \eqn{k} joining \eqn{i} and \eqn{j}:
\tabular{lll}{
solver \tab coefficient term \tab edge term \cr
\code{edgediff} \tab \eqn{\lambda_1 \sum |x_i|} \tab \eqn{\lambda_2 \sum w_k |x_i + s_k x_j|} \cr
\code{edgediff_capcoef} \tab \eqn{(\lambda_1/\tau) \sum \min(|x_i|, \tau)} \tab as \code{edgediff} \cr
\code{edgediff_capedge} \tab \eqn{\lambda_1 \sum |x_i|} \tab \eqn{(\lambda_2/\tau) \sum w_k \min(|x_i + s_k x_j|, \tau)} \cr
\code{edgediff_capboth} \tab \eqn{(\lambda_1/\tau) \sum \min(|x_i|, \tau)} \tab \eqn{(\lambda_2/\tau) \sum w_k \min(|x_i + s_k x_j|, \tau)} \cr
\code{edgemax} \tab \eqn{\lambda_1 \sum |x_i|} \tab \eqn{\lambda_2 \sum w_k \max(|x_i|, |x_j|)} \cr
\code{edgemag} \tab \eqn{\lambda_1 \sum |x_i|} \tab \eqn{\lambda_2 \sum w_k ||x_i| - |x_j||} \cr
\code{edgemag_capboth} \tab \eqn{(\lambda_1/\tau) \sum \min(|x_i|, \tau)} \tab \eqn{(\lambda_2/\tau) \sum w_k \min(||x_i| - |x_j||, \tau)}
}
The capped penalties and \code{edgemag} are not convex: those solvers run a
difference-of-convex loop around ADMM, and their answer can depend on
\code{x0}. \code{edgediff} with \code{lambda2 = 0} is the lasso.

Errors are R conditions of class \code{edgediff_<reason>},
\code{"edgediff_error"}, \code{"error"} and \code{"condition"}, with the
reasons \code{invalidInput}, \code{invalidOption}, \code{outOfMemory} and
\code{internalError}; the message names the argument and, for a value, the
first offending position (1-based, \code{"A must be finite; A(3,2) is NaN"}),
and the condition carries \code{reason} and \code{identifier}
(\code{"edgediff:invalidInput"}, as the MEX error identifiers). The caller's
arrays are never written.

An answer that did not converge (a path point that ended at \code{aMaxIter}
iterations, at \code{maxIter} outer passes, or whose system matrix could not
be factorised) is still returned, with one warning per call of class
\code{"edgediff_convergence_warning"} (and \code{"edgediff_warning"},
\code{"warning"}) that counts the points by status and names the fix; its
\code{status} field holds every point's status. A converged answer is
silent.

Ctrl-C stops a running call within a fraction of a second: everything the
call took is released, then an interrupt condition of class
\code{edgediff_interrupted} (and \code{"interrupt"}) is signalled, which
\code{tryCatch(..., interrupt = )} receives; uncaught, the computation ends
as after any interrupt and the session goes on.

The package links a private copy of the 64-bit-integer OpenBLAS; it reads
\code{OPENBLAS_NUM_THREADS} when the package is loaded, which sizes its pool.
Each call then sets the threads it runs by the option \code{threads} and puts
the setting back. R's own BLAS is a different library and is not affected.
}
\value{
\code{x}: a vector of \eqn{p} coefficients (named by \code{colnames(A)}) for one
pair of \eqn{\lambda}{lambda}s, or a \eqn{p \times L}{p-by-L} matrix for a path.
With \code{info = TRUE}, \code{list(x, info)}, where \code{info} is a list (a
list of \eqn{L} lists for a path) with the fields \code{status}
(\code{"converged"}, \code{"iterationLimit"}, \code{"passLimit"} or
\code{"factorizationFailed"}), \code{solver} (the route taken, \code{"dense"}, \code{"lowrank"},
\code{"identity"}, \code{"chain"} or \code{"cd"}: coordinate descent on
edge-free working sets), \code{iterations} (ADMM iterations, coordinate sweeps
on the \code{"cd"} route, one per solve),
\code{passes} (DC passes, 0 for a convex solver), \code{objective},
\code{objectiveTrace}, \code{residual}, \code{change}, \code{setupSeconds} and
\code{solveSeconds}. With any of \code{family}, \code{weights}, \code{offset}
or \code{intercept} it also has \code{intercept}, \code{outerIterations} and
\code{devianceRatio} (the deviance explained), \code{objective} is the GLM's
penalised objective and \code{status} may also be \code{"saturated"} (the
deviance explained passed 0.999, e.g. binomial classes that separate: the fit
stops there, as glmnet stops its path), \code{"outerLimit"} or
\code{"diverged"} (the loss is not finite at the start). Data without a finite
fit with an intercept (one class only, no positive count) are an
\code{invalidInput} error. \code{edgesolvers()} gives the seven names;
\code{\link{edgediff_build_info}()} describes the build and the thread policy.
}
\seealso{\code{\link{cv.edgediff}} to choose \eqn{\lambda_1}, \eqn{\lambda_2} and \eqn{\tau}.}
\examples{
set.seed(1)
n <- 50; p <- 20
A <- matrix(rnorm(n * p), n, p)
x_true <- c(rep(1, 4), rep(-1, 4), rep(0, p - 8))
y <- drop(A \%*\% x_true) + 0.3 * rnorm(n)
E <- cbind(1:(p - 1), 2:p)              # a chain, one edge per row
wt <- ifelse(1:(p - 1) == 4, -1, 1)     # edge (4, 5) joins opposite signs
x <- edgediff(A, y, E, 2, 1, wt = wt)
round(x[1:10], 2)
fit <- edgediff_capboth(A, y, E, 2, 1, wt = wt, tau = 0.5, info = TRUE)
fit$info$status
path <- edgesolve("edgemax", A, y, E, c(8, 4, 2), 1)   # a lambda1 path
dim(path)
tryCatch(edgediff(A, y, E, -1, 1), edgediff_invalidInput = conditionMessage)
}
\keyword{regression}
