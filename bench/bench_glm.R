# Binomial lasso against glmnet (scripts/bench --glm): one lambda and a
# 50-lambda path at n = 500 and p = 8000 (and the p given), one BLAS thread,
# the time each needs to reach a relative objective gap of 1e-6. Both solve
# the same problem, glmnet's (1/n)*sum loss + lambda*||beta||_1 with an
# intercept, on standardised columns (standardize = FALSE for both); the
# reference objective is the smaller of glmnet at thresh = 1e-20 and ours at
# aRelTol = 1e-11. Each solver runs at a ladder of tolerances (glmnet thresh
# 1e-3 ... 1e-14, ours aRelTol 1e-2 ... 1e-10: both begin looser than either
# has passed at, so that the ladder's end does not set a solver's time); the
# time reported is that of the first (loosest) tolerance whose gap is at most
# 1e-6, best of 3 runs. Then graph-penalised logistic regression against the
# Gaussian fit of the same problem at p = 100 000 (see below). Prints a
# Markdown section.
#   Rscript bench/bench_glm.R LIBRARY [p ...]
#   (GLM_GRAPH_P=p sets the graph case's size; 0 leaves it out)
suppressMessages(library(glmnet))
args <- commandArgs(trailingOnly = TRUE)
suppressMessages(library(edgediff, lib.loc = args[1]))
sizes <- if (length(args) > 1) as.integer(args[-1]) else 8000L
n <- 500L

objective <- function(X, y, beta, a0, lambda) {
  eta <- a0 + drop(X %*% beta)
  mean(pmax(eta, 0) + log1p(exp(-abs(eta))) - y * eta) + lambda * sum(abs(beta))
}
best_of <- function(runs, f) {
  best <- Inf
  for (r in seq_len(runs)) {
    start <- proc.time()[["elapsed"]]
    out <- f()
    best <- min(best, proc.time()[["elapsed"]] - start)
  }
  list(seconds = best, out = out)
}
# The first tolerance of the ladder (loosest first) whose worst gap over
# the lambdas is at most 1e-6: its time and gap.
first_within <- function(ladder, run, gaps) {
  for (tol in ladder) {
    timed <- best_of(3, function() run(tol))
    gap <- max(gaps(timed$out))
    if (gap <= 1e-6) return(list(tol = tol, seconds = timed$seconds, gap = gap))
  }
  list(tol = NA, seconds = NA, gap = gap)
}

lines <- c("| p | problem | glmnet s (thresh) | edgediff s (aRelTol) | ratio | edgediff outer steps |",
           "|---|---|---|---|---|---|")
for (p in sizes) {
  set.seed(1)
  X <- matrix(rnorm(n * p), n, p)
  X <- scale(X) * sqrt(n / (n - 1))
  truth <- c(rep(c(1.5, -1.5), 10), rep(0, p - 20))
  y <- rbinom(n, 1, 1 / (1 + exp(-drop(X %*% truth) * 0.5)))
  path <- glmnet(X, y, family = "binomial", standardize = FALSE, nlambda = 50,
                 lambda.min.ratio = 0.01)$lambda
  for (problem in c("one lambda", "50-lambda path")) {
    lambda <- if (problem == "one lambda") path[20] else path
    reference <- glmnet(X, y, family = "binomial", standardize = FALSE, lambda = lambda,
                        thresh = 1e-20, maxit = 1e8)
    ours_tight <- edgediff(X, y, NULL, n * lambda, 0, family = "binomial", intercept = TRUE,
                           aRelTol = 1e-11, aMaxIter = 1e6, info = TRUE)
    tight_x <- matrix(ours_tight$x, p)
    tight_info <- if (length(lambda) == 1) list(ours_tight$info) else ours_tight$info
    fstar <- vapply(seq_along(lambda), function(k) min(
      objective(X, y, reference$beta[, k], reference$a0[k], lambda[k]),
      objective(X, y, tight_x[, k], tight_info[[k]]$intercept, lambda[k])), 0)
    glmnet_run <- function(tol) glmnet(X, y, family = "binomial", standardize = FALSE,
                                       lambda = lambda, thresh = tol, maxit = 1e8)
    glmnet_gaps <- function(fit) vapply(seq_along(lambda), function(k)
      (objective(X, y, fit$beta[, k], fit$a0[k], lambda[k]) - fstar[k]) / abs(fstar[k]), 0)
    ours_run <- function(tol) edgediff(X, y, NULL, n * lambda, 0, family = "binomial",
                                       intercept = TRUE, aRelTol = tol, aMaxIter = 1e6,
                                       info = TRUE)
    ours_gaps <- function(fit) {
      x <- matrix(fit$x, p)
      info <- if (length(lambda) == 1) list(fit$info) else fit$info
      vapply(seq_along(lambda), function(k)
        (objective(X, y, x[, k], info[[k]]$intercept, lambda[k]) - fstar[k]) / abs(fstar[k]), 0)
    }
    theirs <- first_within(10^-(3:14), glmnet_run, glmnet_gaps)
    ours <- first_within(10^-(2:10), ours_run, ours_gaps)
    fit <- ours_run(ours$tol)
    info <- if (length(lambda) == 1) list(fit$info) else fit$info
    steps <- sum(vapply(info, function(i) i$outerIterations, 0))
    lines <- c(lines, sprintf("| %d | %s | %.3f (%g) | %.3f (%g) | %.2f | %d |", p, problem,
                              theirs$seconds, theirs$tol, ours$seconds, ours$tol,
                              ours$seconds / theirs$seconds, steps))
  }
}
cat(lines, sep = "\n")
cat("\n")

# Graph-penalised logistic regression against the Gaussian fit of the same
# problem: edgediff (lasso plus signed differences over a random graph), n =
# 500, p = 100 000 (or the GLM_GRAPH_P environment variable), a sparse truth
# of 20 features on 10 edges, one lambda pair at aRelTol = 1e-6, best of 2.
graph_p <- as.integer(Sys.getenv("GLM_GRAPH_P", "100000"))
if (graph_p > 0) {
  set.seed(2)
  p <- graph_p
  X <- matrix(rnorm(n * p), n, p)
  pairs <- cbind(sample.int(p, 2 * p, TRUE), sample.int(p, 2 * p, TRUE))
  pairs <- pairs[pairs[, 1] != pairs[, 2], ]
  truthPairs <- matrix(seq_len(20), 2)  # features 1-20 on 10 edges of their own
  E <- cbind(t(pairs), truthPairs)
  truth <- c(rep(c(1, 1, -1, -1), 5), rep(0, p - 20))
  eta <- drop(X %*% truth)
  yb <- rbinom(n, 1, 1 / (1 + exp(-eta)))
  lambda1 <- 0.3 * max(abs(crossprod(X, yb - mean(yb))))
  lambda2 <- 0.5 * lambda1
  run <- function(family) best_of(2, function()
    edgediff(X, yb, E, lambda1, lambda2, family = family, intercept = TRUE, aRelTol = 1e-6,
             aMaxIter = 1e6, info = TRUE))
  logistic <- run("binomial")
  gaussian <- run("gaussian")
  cat(sprintf("Graph-penalised fits, n = %d, p = %d, %d edges, one lambda pair, aRelTol = 1e-6:\n\n",
              n, p, ncol(E)))
  cat("| fit | seconds | outer steps | non-zeros | status |\n|---|---|---|---|---|\n")
  for (case in list(list("binomial", logistic), list("gaussian", gaussian))) {
    info <- case[[2]]$out$info
    cat(sprintf("| %s | %.2f | %s | %d | %s |\n", case[[1]], case[[2]]$seconds,
                if (is.null(info$outerIterations)) "-" else info$outerIterations,
                sum(case[[2]]$out$x != 0), info$status))
  }
  cat(sprintf("\nratio binomial / gaussian: %.2f\n\n", logistic$seconds / gaussian$seconds))
}
