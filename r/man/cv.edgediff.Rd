\name{cv.edgediff}
\alias{cv.edgediff}
\alias{print.cv.edgediff}
\alias{plot.cv.edgediff}
\alias{coef.cv.edgediff}
\alias{predict.cv.edgediff}
\title{Cross-validation of lambda1, lambda2 and tau, as cv.glmnet}
\description{
K-fold cross-validation of a solver over a \eqn{\lambda_1}{lambda1} path, a
few \eqn{\lambda_2}{lambda2} curves and, for the capped penalties, a few cap
levels \eqn{\tau}{tau}, with the choices \code{lambda.min} and
\code{lambda.1se} and the fits on all data, on the original scale.
}
\usage{
cv.edgediff(A, y, E = NULL, penalty = "edgediff", lambda = NULL, nlambda = 25,
            lambda.min.ratio = NULL, lambda2 = NULL, ratio = NULL, tau = NULL,
            nfolds = 10, foldid = NULL, standardize = TRUE, intercept = TRUE,
            parallel = FALSE, trace.it = FALSE, family = "gaussian", weights = NULL,
            offset = NULL, penalty.factor = NULL, type.measure = "default", ...)
\method{print}{cv.edgediff}(x, digits = max(3, getOption("digits") - 3), ...)
\method{plot}{cv.edgediff}(x, type = c("cv", "path"), top = 20, ...)
\method{coef}{cv.edgediff}(object, s = c("lambda.1se", "lambda.min"), ...)
\method{predict}{cv.edgediff}(object, newx, s = c("lambda.1se", "lambda.min"),
        type = c("link", "response", "class", "coefficients", "nonzero"),
        newoffset = NULL, ...)
}
\arguments{
\item{A, y, E}{as for \code{\link{edgediff}}.}
\item{penalty}{the solver, one of \code{edgesolvers()}.}
\item{lambda}{the \eqn{\lambda_1}{lambda1} grid, on glmnet's per-sample scale
  (see Details); by default \code{nlambda} values from \eqn{\lambda_{max}}{lambda_max}
  down to \code{lambda.min.ratio} times it (1e-3 when \eqn{n > p}, else 1e-2),
  where \eqn{\lambda_{max} = \max_j |A_s^T y_c| / n}{lambda_max = max|t(As) yc|/n}
  on the standardised data is the smallest value at which the lasso is zero;
  times \eqn{\tau}{tau} for the penalties with a capped coefficient term.}
\item{nlambda, lambda.min.ratio}{see \code{lambda}: a whole number of at least 1,
  and a number in (0, 1).}
\item{lambda2}{fixed values of \eqn{\lambda_2}{lambda2} (per sample), each a curve.}
\item{ratio}{values of \eqn{\lambda_2/\lambda_1}{lambda2/lambda1}, each a curve
  (default \code{c(0, 0.3, 1, 3, 10)}, or 0 without edges). Give \code{lambda2}
  or \code{ratio}, not both.}
\item{tau}{cap levels of the capped penalties, on the scale of the
  standardised coefficients (default \code{c(0.1, 0.3, 1) * sd(y) / sqrt(n)}; a
  constant \code{y} makes these 0, so it needs \code{tau} given).}
\item{nfolds, foldid}{the number of folds (assigned as \code{cv.glmnet} does,
  \code{sample(rep(seq(nfolds), length.out = n))}) or the fold of each row.}
\item{standardize}{\code{TRUE} or \code{FALSE}: scale each column to unit (population) standard deviation
  before fitting, as glmnet; the edge penalty then acts on the scaled
  coefficients. The coefficients are returned on the original scale. A sparse
  \code{A} stays sparse: its centring and scaling are folded into the solver's
  products (options \code{center} and \code{scale}), glmnet's implicit
  centring.}
\item{intercept}{\code{TRUE} or \code{FALSE}: centre the columns and \code{y} and fit an intercept.
  Centring and scaling are computed on each training fold alone.}
\item{parallel}{\code{FALSE}; a cluster of package \pkg{parallel}; or
  \code{TRUE}: the folds run through the \pkg{foreach} backend the user
  registered (e.g. \code{doParallel::registerDoParallel}) or else on the
  cluster registered with \code{parallel::setDefaultCluster} (with a warning
  and serially when neither is). The fits of parallel folds run one BLAS
  thread each unless \code{threads} is given in \code{...}.}
\item{trace.it}{\code{TRUE} prints a line when the fits on all data are done and
  one as each fold ends, with the time elapsed and an estimate of the time
  left (the mean time of a fold so far), as glmnet's \code{trace.it}; with the
  folds in parallel, one line when they are all done.}
\item{...}{the solver's options (\code{rho}, \code{aRelTol}, \code{aTol}, \code{wt},
  ...), passed to every fit. By default every fit is solved to
  \code{aRelTol = 1e-6} with an adaptive \code{rho} and working sets; for the
  classic absolute test give \code{aTol} (\code{rho} then defaults to the mean
  squared column norm of the data fitted, \eqn{n} for standardised columns).
  \code{x0} is given on the original scale, \eqn{p} values. \code{info}, and the
  arguments every fit sets itself (\code{A}, \code{y}, \code{E}, \code{lambda1},
  \code{lambda2}), are refused here. Fits that did not converge give
  one warning of class \code{"edgediff_convergence_warning"} for the whole
  cross-validation (\code{cv$fit$status} holds the status of each fit on
  all data). \code{verbose = TRUE} is \code{cv.edgediff}'s own: a line per
  path point of each fit, with its \eqn{\lambda}{lambda}s per sample, its
  status, ADMM iterations and non-zeros.}
\item{x, object}{a \code{"cv.edgediff"} object.}
\item{digits}{digits to print.}
\item{type}{for \code{plot}, \code{"cv"}: the CV error against
  \eqn{\log\lambda_1}{log(lambda1)} (per sample) on every \eqn{\lambda_2}{lambda2}
  curve at the \eqn{\tau}{tau} of the minimum, one standard error bars on the
  curve of the minimum, a legend naming each curve's ratio (or
  \eqn{\lambda_2}{lambda2}) with the chosen one marked "(chosen)", both choices
  marked with their non-zeros, dotted lines at \code{lambda.min} and
  \code{lambda.1se} and the number of non-zeros on top; \code{"path"}: the
  coefficient paths on the curve of the minimum, the \code{top} largest at
  \code{lambda.min} in colour (and named), the others faint grey. \code{plot}
  returns, invisibly, what it drew: for \code{"cv"} a list of \code{legend},
  \code{colours}, \code{chosen} and \code{marked} (a data frame of the two
  choices: curve, \code{lambda}, \code{cvm}, \code{nzero}); for \code{"path"}
  \code{shown} (the names of the paths in colour), \code{colours} and
  \code{faint} (how many are grey).
  For \code{predict}, \code{"link"} or \code{"response"} (the same for squared
  error): the fitted values for \code{newx} (for a binomial or Poisson fit
  \code{"link"} is the linear predictor, \code{"response"} the probability of
  the second class or the mean, and \code{"class"} the label at probability
  0.5); \code{"coefficients"}: the
  coefficients, as \code{coef}; \code{"nonzero"}: the rows of the non-zero
  coefficients (intercept left out).}
\item{top}{the most coefficient paths drawn in colour.}
\item{s}{\code{"lambda.1se"}, \code{"lambda.min"} (each on its own curve) or
  \eqn{\lambda_1}{lambda1} values (per sample) on the curve of the minimum
  (interpolated linearly between grid points, as glmnet).}
\item{newx}{a numeric matrix of new samples (\eqn{p} columns), or what \code{A}
  may be, or a sparse \pkg{Matrix}; not needed for \code{type = "coefficients"}
  or \code{"nonzero"}.}
\item{family, weights, offset, penalty.factor}{as glmnet's: the loss
  (\code{"gaussian"}, \code{"binomial"} with \code{y} a two-level factor, a
  logical or 0/1, or \code{"poisson"}), observation weights, an offset, and
  penalty factors (rescaled to sum to \eqn{p}). With \code{"binomial"},
  \code{"poisson"}, weights or an offset each fit is the solver's GLM with its
  own intercept: columns are scaled by their weighted standard deviations
  (not centred) and the loss is \eqn{(1/\sum w)\sum w_i \ell_i}{(1/sum w) sum w_i loss_i}, glmnet's.}
\item{type.measure}{the CV error, as \code{cv.glmnet}'s: \code{"mse"}
  (default for \code{"gaussian"}), \code{"mae"}, \code{"deviance"} (default
  otherwise), and for \code{"binomial"} \code{"class"} and \code{"auc"} (per
  fold; maximised).}
\item{newoffset}{the offset of \code{newx}'s samples.}
}
\details{
The loss is glmnet's, \eqn{\frac{1}{2n}\|y - a - A x\|^2}{(1/(2n))||y - a - A x||^2}, so that
\eqn{\lambda}{lambda} values mean the same on every fold: a fit on \eqn{n_k}
rows calls the solver with \eqn{n_k \lambda_1}{n_k lambda1} and
\eqn{n_k \lambda_2}{n_k lambda2}. Without edges (or with \eqn{\lambda_2 = 0})
\code{penalty = "edgediff"} is glmnet's lasso: with the same \code{foldid},
\code{standardize}, \code{intercept} and grid the results agree with
\code{cv.glmnet} (the tests compare them). Each fit is one solver call along
the whole path (one set-up): \eqn{K + 1} calls per curve, the first on all data.

Every \eqn{\lambda}{lambda} the object holds, prints and plots is per sample
(the solvers called directly take sums over the samples).

\code{lambda.min} is the grid point of smallest mean CV error over all
curves (the largest \eqn{\lambda_1}{lambda1} among ties). \code{lambda.1se}
is the simplest model as good as the best: among all grid points (every
curve) whose error is within one standard error of that minimum, the one
with the fewest non-zero coefficients in the fit on all data; among ties the
larger \eqn{\lambda_1}{lambda1}, then the larger \eqn{\lambda_2}{lambda2}. It
may lie on another curve than \code{lambda.min} (\code{index}, \code{lambda2.1se}
and \code{tau.1se} say which); on a single lasso curve whose non-zeros fall as
\eqn{\lambda_1}{lambda1} grows it is glmnet's \code{lambda.1se}. The mean and
standard error are glmnet's (fold errors weighted by the fold sizes). The same
rule is used by \code{edgecv} (Octave, MATLAB) and the Python package.
}
\value{
An object of class \code{"cv.edgediff"}: \code{lambda} (the grid, one column
per curve), \code{curves} (a data frame of each curve's \code{ratio} or
\code{lambda2} and \code{tau}), \code{cvm}, \code{cvsd}, \code{cvup},
\code{cvlo}, \code{nzero} (grid points by curves), \code{lambda.min},
\code{lambda.1se}, \code{lambda2.min}, \code{lambda2.1se}, \code{tau.min},
\code{tau.1se}, \code{index} (grid point and curve of each choice),
\code{fit} (\code{beta}: the coefficient matrices of the fits on all data,
one per curve, \code{a0}: their intercepts, and \code{status}: each fit's
solver status), \code{foldid},
\code{fold.errors}, \code{penalty}, \code{call}. \code{coef} gives the
intercept and the coefficients as a one-column matrix per value of
\code{s}; \code{predict} for \code{newx} the linear predictor
(\code{type = "link"}), the mean (\code{"response"}: the probability of the
second class, or the Poisson mean), the class (\code{"class"}), the
coefficients or the indices of the non-zero ones. Also \code{family} and
\code{classes} (the labels of a binomial \code{y}).
}
\seealso{\code{\link{edgediff}}}
\examples{
set.seed(2)
n <- 80; p <- 30
A <- matrix(rnorm(n * p), n, p)
y <- drop(A[, 1:6] \%*\% c(2, 2, 2, -2, -2, -2)) + rnorm(n)
E <- cbind(1:(p - 1), 2:p)
cv <- cv.edgediff(A, y, E, nfolds = 5, ratio = c(0, 1, 3), nlambda = 10)
cv
plot(cv)
plot(cv, type = "path", top = 6)
coef(cv, s = "lambda.1se")[1:8, ]
cv2 <- cv.edgediff(A, y, E, nfolds = 5, ratio = 0, nlambda = 10, trace.it = TRUE)
predict(cv, A[1:3, ], s = "lambda.min")
}
\keyword{regression}
