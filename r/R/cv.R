# K-fold cross-validation over a lambda1 path, lambda2 curves and cap levels
# tau, in the manner of cv.glmnet. The loss is glmnet's,
# (1/(2n)) * ||y - a - A * x||^2, so lambda values are per sample: a fit on n
# rows calls the solver with n * lambda1 and n * lambda2 (the solvers' loss is
# the sum, 0.5 * ||y - A * x||^2). Each fit is one solver call along the whole
# lambda1 path (one set-up serves the path).
# Everything the object holds, prints and plots is per sample.

cv_tasks_serial <- function(tasks, data, trace = NULL) {
  lapply(seq_along(tasks), function(k) {
    result <- cv_task(tasks[[k]], data)
    if (!is.null(trace)) trace(k, length(tasks))
    result
  })
}

cv.edgediff <- function(A, y, E = NULL, penalty = "edgediff", lambda = NULL, nlambda = 25,
                        lambda.min.ratio = NULL, lambda2 = NULL, ratio = NULL, tau = NULL,
                        nfolds = 10, foldid = NULL, standardize = TRUE, intercept = TRUE,
                        parallel = FALSE, trace.it = FALSE, family = "gaussian", weights = NULL,
                        offset = NULL, penalty.factor = NULL, type.measure = "default", ...) {
  call <- match.call()
  solvers <- plugin_table()
  if (!is.character(penalty) || length(penalty) != 1 || !(penalty %in% solvers$name)) {
    cv_error(sprintf("penalty must be one of %s", paste0("'", solvers$name, "'", collapse = ", ")),
             call)
  }
  traits <- solvers[solvers$name == penalty, ]
  A <- as_design(A, "cv.edgediff", call)
  sparse <- is_sparse_design(A)
  if (!sparse && (!is.matrix(A) || !is.numeric(A))) {
    cv_error(sprintf("A must be a numeric matrix (n-by-p); got %s", describe_value(A)), call)
  }
  n <- nrow(A)
  p <- ncol(A)
  if (n < 2 || p < 1) {
    cv_error(sprintf(
      "A must have at least 2 rows (samples, for the folds) and 1 column (a coefficient); got a %d-by-%d matrix",
      n, p), call)
  }
  y <- as_response(y, "cv.edgediff", call)
  model <- cv_model(y, n, p, family, weights, offset, penalty.factor, type.measure, call)
  y <- model$y
  if (!is.numeric(y) || is.factor(y) || length(y) != n) {
    cv_error(sprintf("y must be a numeric vector of n = %d values (one per row of A); got %s",
                     n, describe_value(y)), call)
  }
  # anyNA and range read A once without an n-by-p temporary; only a bad
  # value is then looked for.
  if (sparse && any(!is.finite(A@x))) {
    k <- which(!is.finite(A@x))[1]
    cv_error(sprintf("A must be finite; A(%d,%d) is %s", A@i[k] + 1, findInterval(k - 1, A@p),
                     describe_bad_number(A@x[k])), call)
  }
  if (!sparse && (anyNA(A) || any(is.infinite(range(A))))) {
    k <- which(!is.finite(A))[1]
    cv_error(sprintf("A must be finite; A(%d,%d) is %s", (k - 1) %% n + 1, (k - 1) %/% n + 1,
                     describe_bad_number(A[k])), call)
  }
  if (any(!is.finite(y))) {
    k <- which(!is.finite(y))[1]
    cv_error(sprintf("y must be finite; y(%d) is %s", k, describe_bad_number(y[k])), call)
  }
  y <- as.double(y)
  options <- list(...)
  if (length(options) && (is.null(names(options)) || any(names(options) == ""))) {
    cv_error("the solver options in ... must be named, as in rho = 1", call)
  }
  check_cv_options(options, p, call)
  standardize <- cv_switch(standardize, "standardize", call)
  intercept <- cv_switch(intercept, "intercept", call)
  if (!inherits(parallel, "cluster") && !(is.logical(parallel) && length(parallel) == 1 &&
                                          !is.na(parallel))) {
    cv_error(sprintf(
      "parallel must be TRUE, FALSE or a cluster made by parallel::makeCluster(); got %s",
      describe_value(parallel)), call)
  }
  # verbose is cv.edgediff's own: a line per path point in per-sample lambda
  # (the solver's own lines would show the n_k-times larger values it gets).
  verbose <- options[["verbose", exact = TRUE]]
  verbose <- !is.null(verbose) && isTRUE(as.logical(verbose[1]))
  options$verbose <- NULL
  graph <- as_edges(E, p, penalty, call)
  if (!is.null(graph$wt)) {
    if (!is.null(options$wt)) {
      cv_error("wt must not be given when E is an igraph graph or an adjacency matrix", call)
    }
    options$wt <- graph$wt
  }
  E <- graph$E
  nEdges <- if (is.matrix(E)) ncol(E) else 0

  # Folds: glmnet's rule (sample(rep(seq(nfolds), length = n))), or given.
  if (is.null(foldid)) {
    if (!is.numeric(nfolds) || length(nfolds) != 1 || !is.finite(nfolds) || nfolds < 2 ||
        nfolds > n) {
      cv_error(sprintf("nfolds must be a number in 2..n (n = %d); got %s", n,
                       describe_value(nfolds)), call)
    }
    foldid <- sample(rep(seq_len(nfolds), length.out = n))
  } else {
    if (length(foldid) != n || any(!is.finite(foldid))) {
      cv_error(sprintf("foldid must hold n = %d fold labels", n), call)
    }
    foldid <- match(foldid, sort(unique(foldid)))
    if (max(foldid) < 2) cv_error("foldid must name at least 2 folds", call)
  }
  K <- max(foldid)

  # Cap levels tau (capped penalties only), on the standardised scale.
  if (traits$readsTau) {
    if (is.null(tau) && is.null(options$tau)) {
      # The default levels are multiples of sd(y)/sqrt(n), which a constant
      # y makes 0.
      if (!(stats::sd(y) > 0)) {
        cv_error(sprintf(
          "tau, the cap levels of %s, must be given when y is constant: the default levels are multiples of sd(y)/sqrt(n), here 0 (give positive values, e.g. tau = c(0.01, 0.1))",
          penalty), call)
      }
      tau <- c(0.1, 0.3, 1) * stats::sd(y) / sqrt(n)
    } else if (is.null(tau)) {
      tau <- options$tau
    }
    if (!is.numeric(tau) || !length(tau) || any(!is.finite(tau) | tau <= 0)) {
      cv_error(sprintf("tau must be positive finite values; got %s", describe_value(tau)), call)
    }
  } else {
    if (!is.null(tau)) cv_error(sprintf("tau is not read by %s", penalty), call)
    tau <- NA_real_
  }
  options$tau <- NULL

  # lambda2 curves: ratios of lambda1 (default) or fixed values.
  if (!is.null(lambda2) && !is.null(ratio)) cv_error("give lambda2 or ratio, not both", call)
  if (is.null(lambda2)) {
    if (is.null(ratio)) ratio <- if (nEdges > 0) c(0, 0.3, 1, 3, 10) else 0
    if (!is.numeric(ratio) || any(!is.finite(ratio) | ratio < 0)) {
      cv_error("ratio must be finite values >= 0", call)
    }
  } else if (!is.numeric(lambda2) || any(!is.finite(lambda2) | lambda2 < 0)) {
    cv_error("lambda2 must be finite values >= 0", call)
  }
  curves <- expand.grid(setting = seq_along(if (is.null(lambda2)) ratio else lambda2),
                        tau = tau, KEEP.OUT.ATTRS = FALSE)
  curves <- data.frame(ratio = if (is.null(lambda2)) ratio[curves$setting] else NA_real_,
                       lambda2 = if (is.null(lambda2)) NA_real_ else lambda2[curves$setting],
                       tau = curves$tau)

  # The lambda1 grid (per sample), from the largest value at which the lasso on
  # the standardised data is zero; times tau for a capped coefficient term.
  if (is.null(lambda)) {
    if (!is.numeric(nlambda) || length(nlambda) != 1 || !is.finite(nlambda) || nlambda < 1 ||
        nlambda != round(nlambda)) {
      cv_error(sprintf("nlambda, the number of lambda values, must be a whole number >= 1; got %s",
                       describe_value(nlambda)), call)
    }
    if (is.null(lambda.min.ratio)) {
      lambda.min.ratio <- if (n > p) 1e-3 else 1e-2
    } else if (!is.numeric(lambda.min.ratio) || length(lambda.min.ratio) != 1 ||
               !is.finite(lambda.min.ratio) || lambda.min.ratio <= 0 || lambda.min.ratio >= 1) {
      cv_error(sprintf(
        "lambda.min.ratio, the smallest lambda as a fraction of the largest, must be a number in (0, 1); got %s (or leave it out: 1e-3 for n > p, else 1e-2)",
        describe_value(lambda.min.ratio)), call)
    }
    if (model$glm) {
      lambda_max <- glm_lambda_max(A, y, model, standardize, intercept)
    } else {
      scaled <- standardise(A, y, standardize, intercept)
      lambda_max <- max(abs(scaled_crossprod(scaled, scaled$y))) / n
    }
    if (!is.finite(lambda_max) || lambda_max <= 0) lambda_max <- 1
    base <- lambda_max * exp(seq(0, log(lambda.min.ratio), length.out = nlambda))
    capped_coef <- traits$readsTau && penalty != "edgediff_capedge"
    lambda_grid <- vapply(seq_len(nrow(curves)), function(k) {
      if (capped_coef) base * curves$tau[k] else base
    }, numeric(length(base)))
  } else {
    if (!is.numeric(lambda) || !length(lambda) || any(!is.finite(lambda) | lambda < 0)) {
      cv_error("lambda must be finite values >= 0", call)
    }
    lambda_grid <- matrix(sort(as.double(lambda), decreasing = TRUE), length(lambda), nrow(curves))
  }
  lambda_grid <- matrix(lambda_grid, ncol = nrow(curves))

  data <- list(A = A, y = y, E = E, penalty = penalty, lambda = lambda_grid, curves = curves,
               foldid = foldid, standardize = standardize, intercept = intercept,
               options = options, verbose = verbose, call = call, model = model)

  # The fit on all data first, in this process: its warnings (an unknown
  # option) and errors come from here, once.
  started <- proc.time()[["elapsed"]]
  full <- cv_task(0L, data, warn = TRUE)
  trace <- if (isTRUE(trace.it) || identical(trace.it, 1)) {
    trace_folds(K, proc.time()[["elapsed"]] - started)
  }
  folds <- run_tasks(seq_len(K), data, parallel, call, trace)
  warn_cv_unconverged(c(list(full), folds), nrow(lambda_grid) * nrow(curves), K, options, call)

  errors <- array(NA_real_, c(K, nrow(lambda_grid), nrow(curves)))
  for (k in seq_len(K)) errors[k, , ] <- folds[[k]]$error
  weights <- if (model$glm) vapply(seq_len(K), function(k) sum(model$weights[foldid == k]), 0)
             else tabulate(foldid, K)
  cvm <- apply(errors, c(2, 3), stats::weighted.mean, w = weights)
  cvsd <- apply(errors, c(2, 3), function(e) {
    sqrt(stats::weighted.mean((e - stats::weighted.mean(e, weights))^2, weights) / (K - 1))
  })
  cvm <- matrix(cvm, ncol = nrow(curves))
  cvsd <- matrix(cvsd, ncol = nrow(curves))
  nzero <- vapply(full$beta, function(b) colSums(b != 0), numeric(nrow(lambda_grid)))
  nzero <- matrix(nzero, ncol = nrow(curves))

  lambda2_grid <- vapply(seq_len(nrow(curves)), function(k) {
    if (is.na(curves$lambda2[k])) curves$ratio[k] * lambda_grid[, k]
    else rep(curves$lambda2[k], nrow(lambda_grid))
  }, numeric(nrow(lambda_grid)))
  lambda2_grid <- matrix(lambda2_grid, ncol = nrow(curves))
  # The AUC is the one measure that is maximised.
  choice <- select_cv(if (model$measure == "auc") -cvm else cvm, cvsd, lambda_grid, nzero,
                      lambda2_grid)
  lambda2_at <- function(point) lambda2_grid[point[1], point[2]]
  result <- list(
    lambda = lambda_grid, curves = curves, cvm = cvm, cvsd = cvsd, cvup = cvm + cvsd,
    cvlo = cvm - cvsd, nzero = nzero,
    name = if (model$glm || model$measure != "mse") measure_name(model) else c(mse = "Mean-Squared Error"),
    lambda.min = lambda_grid[choice$min[1], choice$min[2]],
    lambda.1se = lambda_grid[choice$se1[1], choice$se1[2]],
    lambda2.min = lambda2_at(choice$min), lambda2.1se = lambda2_at(choice$se1),
    tau.min = curves$tau[choice$min[2]], tau.1se = curves$tau[choice$se1[2]],
    index = rbind(min = choice$min, `1se` = choice$se1),
    fit = list(beta = full$beta, a0 = full$a0, status = full$status), foldid = foldid,
    fold.errors = errors, penalty = penalty, standardize = standardize, intercept = intercept,
    family = model$family, classes = model$classes, call = call)
  colnames(result$index) <- c("lambda", "curve")
  class(result) <- "cv.edgediff"
  result
}

cv_error <- function(message, call) {
  raise_error("invalidInput", message, "cv.edgediff", call)
}

# A value as the messages show it: a short value as R prints it, a longer
# one by its kind and length.
describe_value <- function(value) {
  if (is.null(value)) return("NULL")
  if (is.function(value)) return("a function")
  if (is.atomic(value) && length(value) == 1 && is.null(dim(value))) {
    if (is.character(value)) return(sprintf("'%s'", value))
    if (is.factor(value)) return("a factor")
    return(if (is.na(value) && !is.nan(value)) "NA" else format(value, digits = 15))
  }
  shape <- dim(value)
  if (length(shape) >= 2) {
    return(sprintf("a %s %s %s", paste(shape, collapse = "-by-"), class(value[0])[1],
                   if (length(shape) == 2) "matrix" else "array"))
  }
  if (inherits(value, "cluster")) return("a cluster")
  sprintf("a %s of length %d", if (is.list(value)) "list" else paste(class(value)[1], "vector"),
          length(value))
}

describe_bad_number <- function(value) {
  if (is.nan(value)) "NaN" else if (is.na(value)) "NA (a missing value)"
  else if (value > 0) "Inf" else "-Inf"
}

# standardize and intercept: TRUE or FALSE.
cv_switch <- function(value, name, call) {
  if (!is.logical(value) || length(value) != 1 || is.na(value)) {
    cv_error(sprintf("%s must be TRUE or FALSE; got %s", name, describe_value(value)), call)
  }
  value
}

# The solver options in `...`: none of the arguments cv.edgediff sets for
# each fit itself, and x0 one value per column of A (it is scaled with the
# columns).
check_cv_options <- function(options, p, call) {
  if (!is.null(options[["info"]])) {
    cv_error("info is not an option of cv.edgediff: its fits keep the coefficients only; leave it out (a single fit with its info: edgediff(A, y, E, lambda1, lambda2, info = TRUE))",
             call)
  }
  set <- intersect(names(options), c("name", "A", "y", "E", "lambda1", "lambda2"))
  if (length(set)) {
    cv_error(sprintf(
      "%s in ... is set by cv.edgediff for each fit; leave it out (the grid: lambda, lambda2 or ratio, and tau)",
      set[1]), call)
  }
  x0 <- options[["x0"]]
  if (!is.null(x0) && (!is.numeric(x0) || length(x0) != p || !is.null(dim(x0)) &&
                       sum(dim(x0) > 1) > 1)) {
    cv_error(sprintf("x0 must be a numeric vector of p = %d values (one per column of A); got %s",
                     p, describe_value(x0)), call)
  }
}

# Centring (with an intercept) and scaling each column to unit population
# standard deviation (glmnet's 1/n), with or without an intercept, as glmnet
# does. Columns without spread are left out (held at zero), as glmnet leaves
# out constant columns.
standardise <- function(A, y, standardize, intercept) {
  if (is_sparse_design(A)) {
    return(standardise_sparse(A, y, standardize, intercept))
  }
  means <- colMeans(A)
  center <- if (intercept) means else rep(0, ncol(A))
  ymean <- if (intercept) mean(y) else 0
  spread <- sqrt(colMeans(sweep(A, 2, means)^2))
  flat <- spread == 0  # A is finite here
  scale <- if (standardize) spread else rep(1, ncol(A))
  scale[flat] <- 1
  As <- sweep(sweep(A, 2, center), 2, scale, "/")
  if (any(flat)) As[, flat] <- 0
  list(A = As, y = y - ymean, center = center, ymean = ymean, scale = scale)
}

# A sparse A stays sparse (glmnet's way): the centring and scaling are
# handed to the solver as options center and scale, which it folds into its
# products; columns without spread are held at zero.
standardise_sparse <- function(A, y, standardize, intercept) {
  means <- Matrix::colMeans(A)
  spread <- sqrt(pmax(Matrix::colMeans(A^2) - means^2, 0))
  flat <- spread == 0
  if (any(flat)) {
    A <- methods::as(A %*% Matrix::Diagonal(x = as.double(!flat)), "CsparseMatrix")
    means[flat] <- 0
  }
  center <- if (intercept) means else rep(0, ncol(A))
  ymean <- if (intercept) mean(y) else 0
  scale <- if (standardize) spread else rep(1, ncol(A))
  scale[flat] <- 1
  list(A = A, y = y - ymean, center = center, ymean = ymean, scale = scale,
       options = c(if (intercept) list(center = center), if (standardize) list(scale = scale)))
}

# (A - center)'v / scale, and the column sums of squares of (A - center) /
# scale, for either form of the standardised data.
scaled_crossprod <- function(scaled, v) {
  if (!is_sparse_design(scaled$A)) return(crossprod(scaled$A, v))
  (as.vector(Matrix::crossprod(scaled$A, v)) - scaled$center * sum(v)) / scaled$scale
}
scaled_column_squares <- function(scaled) {
  if (!is_sparse_design(scaled$A)) return(colSums(scaled$A^2))
  A <- scaled$A
  c <- scaled$center
  pmax(Matrix::colSums(A^2) - 2 * c * Matrix::colSums(A) + nrow(A) * c^2, 0) / scaled$scale^2
}

# One fit per lambda2 curve on the rows of fold `task` left out (task 0: all
# rows). Returns the coefficients on the original scale (all rows) or the
# mean squared error on the held-out rows (a fold): error[lambda, curve].
cv_task <- function(task, data, warn = FALSE) {
  if (data$model$glm) return(cv_glm_task(task, data, warn))
  train <- if (task == 0) rep(TRUE, length(data$y)) else data$foldid != task
  scaled <- standardise(data$A[train, , drop = FALSE], data$y[train], data$standardize,
                        data$intercept)
  nTrain <- sum(train)
  options <- data$options
  given <- function(name) !is.null(options[[name, exact = TRUE]])
  if (!given("rho") && !given("aTol") && !given("aRelTol")) {
    # By default every fit is solved to a stated accuracy, whatever the
    # units: the relative ADMM stop with an adaptive rho (and working sets),
    # the default of the solvers called directly.
    options$aRelTol <- default_aRelTol
  } else if (!given("rho") && !given("aRelTol")) {
    # The classic absolute test: a rho near the mean squared column norm of
    # A (n for standardised columns), where the ADMM converges fast.
    rho <- mean(scaled_column_squares(scaled))
    options$rho <- if (is.finite(rho) && rho > 0) rho else 1
  }
  if (!is.null(options$x0)) options$x0 <- as.double(options$x0) * scaled$scale
  if (!is.null(data$model$factor)) options$penaltyFactor <- data$model$factor
  curves <- data$curves
  beta <- vector("list", nrow(curves))
  a0 <- matrix(0, nrow(data$lambda), nrow(curves))
  error <- matrix(NA_real_, nrow(data$lambda), nrow(curves))
  status <- matrix("", nrow(data$lambda), nrow(curves))
  for (k in seq_len(nrow(curves))) {
    lambda1 <- data$lambda[, k]
    lambda2 <- if (is.na(curves$lambda2[k])) curves$ratio[k] * lambda1 else curves$lambda2[k]
    arguments <- c(list(data$penalty, scaled$A, scaled$y, data$E, nTrain * lambda1,
                        nTrain * lambda2), options, scaled$options,
                   if (!is.na(curves$tau[k])) list(tau = curves$tau[k]), list(info = TRUE))
    # A fit that did not converge is counted here and warned about once by
    # cv.edgediff, not once per fit.
    solve <- function() {
      withCallingHandlers(do.call(edgesolve, arguments),
                          edgediff_convergence_warning = function(w) invokeRestart("muffleWarning"))
    }
    fit <- if (warn && k == 1) solve() else suppress_unknown_option(solve())
    infos <- if (length(lambda1) == 1) list(fit$info) else fit$info
    status[, k] <- vapply(infos, function(info) info$status, "")
    x <- matrix(fit$x, ncol = length(lambda1))
    if (isTRUE(data$verbose)) {
      report_fits(task, k, nTrain, lambda1, rep_len(lambda2, length(lambda1)), curves$tau[k],
                  infos, x)
    }
    b <- x / scaled$scale
    intercepts <- scaled$ymean - drop(crossprod(b, scaled$center))
    if (task == 0) {
      rownames(b) <- colnames(data$A)
      beta[[k]] <- b
      a0[, k] <- intercepts
    } else {
      test <- !train
      predicted <- as.matrix(data$A[test, , drop = FALSE] %*% b) +
        matrix(intercepts, sum(test), length(lambda1), byrow = TRUE)
      error[, k] <- if (data$model$measure == "mae") colMeans(abs(data$y[test] - predicted))
                    else colMeans((data$y[test] - predicted)^2)
    }
  }
  if (task == 0) list(beta = beta, a0 = a0, status = status)
  else list(error = error, status = status)
}

# verbose = TRUE: one line per path point of a fit, its lambdas per sample.
report_fits <- function(task, curve, nTrain, lambda1, lambda2, tau, infos, x) {
  where <- if (task == 0) "all data" else sprintf("fold %d", task)
  for (i in seq_along(lambda1)) {
    cat(sprintf("cv.edgediff: %s (%d rows), curve %d%s: lambda1 = %.4g, lambda2 = %.4g (per sample): %s, %d ADMM iterations, %d non-zeros\n",
                where, nTrain, curve, if (is.na(tau)) "" else sprintf(" (tau = %.3g)", tau),
                lambda1[i], lambda2[i], infos[[i]]$status, as.integer(sum(infos[[i]]$iterations)),
                as.integer(sum(x[, i] != 0))))
  }
}

# trace.it = TRUE: a line when each fold is done, with the time taken and an
# estimate of the time left (the mean time of a fold so far).
trace_folds <- function(K, full_seconds) {
  started <- proc.time()[["elapsed"]]
  cat(sprintf("cv.edgediff: fits on all data done in %.1f s; %d folds to go\n", full_seconds, K))
  function(done, total) {
    elapsed <- proc.time()[["elapsed"]] - started
    cat(sprintf("cv.edgediff: fold %d/%d done, %.1f s elapsed, about %.1f s left\n", done, total,
                elapsed, elapsed / done * (total - done)))
    utils::flush.console()
  }
}

# One warning for the whole cross-validation when fits did not converge.
warn_cv_unconverged <- function(results, points, K, options, call) {
  statuses <- unlist(lapply(results, function(r) as.vector(r$status)))
  # "saturated" (a GLM whose deviance explained passed 0.999) is glmnet's
  # stop of the path, not a failure.
  bad <- statuses[!(statuses %in% c("converged", "saturated"))]
  if (!length(bad)) return(invisible())
  kinds <- table(bad)
  fix <- if (any(bad == "iterationLimit")) {
    given <- function(name) !is.null(options[[name, exact = TRUE]])
    if (!given("aRelTol") && (given("rho") || given("aTol"))) {
      "leave rho and aTol out (the default aRelTol = 1e-6 with rho = \"auto\") or raise aMaxIter"
    } else {
      "raise aMaxIter (e.g. aMaxIter = 1e5) or loosen aRelTol"
    }
  } else if (any(bad == "passLimit")) "raise maxIter or loosen tol"
  else "check A for columns on very different scales, or give a positive rho"
  warning(structure(
    class = c("edgediff_convergence_warning", "edgediff_warning", "warning", "condition"),
    list(message = sprintf(paste0(
      "cv.edgediff: of %d fits (%d path points on all data and on %d folds), %s did not ",
      "converge: their CV errors are not those of the minimisers; %s (cv$fit$status holds ",
      "the status of the fits on all data)"),
      length(statuses), points, K,
      paste(sprintf("%d %s", as.integer(kinds), names(kinds)), collapse = ", "), fix),
      call = call, reason = "notConverged", identifier = "cv.edgediff:notConverged")))
}

suppress_unknown_option <- function(expr) {
  withCallingHandlers(expr, edgediff_unknownOption = function(w) invokeRestart("muffleWarning"))
}

# The folds: serially, through a foreach backend the user registered, or on
# a parallel cluster (given, or registered with parallel::setDefaultCluster).
# Parallel folds are the parallel work: each worker's calls run one BLAS
# thread unless the options say otherwise (threads = ...), so that K workers
# do not start K pools of one thread per core.
run_tasks <- function(tasks, data, parallel, call, trace = NULL) {
  if (!inherits(parallel, "cluster") && !isTRUE(parallel)) {
    return(cv_tasks_serial(tasks, data, trace))
  }
  serial <- data
  if (is.null(data$options$threads)) {
    data$options$threads <- 1
  }
  # In parallel the folds end together: trace.it says so when they are done.
  together <- function(result) {
    if (!is.null(trace)) trace(length(tasks), length(tasks))
    result
  }
  if (inherits(parallel, "cluster")) {
    return(together(on_cluster(parallel, tasks, data)))
  }
  if (requireNamespace("foreach", quietly = TRUE) && foreach::getDoParRegistered()) {
    task <- cv_task
    return(together(foreach::`%dopar%`(foreach::foreach(k = tasks, .packages = "edgediff"),
                                       task(k, data))))
  }
  cluster <- parallel::getDefaultCluster()
  if (!is.null(cluster)) {
    return(together(on_cluster(cluster, tasks, data)))
  }
  warning(structure(class = c("edgediff_parallelUnavailable", "warning", "condition"), list(
    message = paste("parallel = TRUE, but no foreach backend (e.g. doParallel::registerDoParallel)",
                    "and no cluster (parallel::setDefaultCluster) is registered: the folds run serially"),
    call = call)))
  cv_tasks_serial(tasks, serial, trace)
}

# The workers load edgediff first, so that one without it says so (the
# tasks refer to the package's functions).
on_cluster <- function(cluster, tasks, data) {
  tryCatch(parallel::clusterCall(cluster, function() {
    loadNamespace("edgediff")
    NULL
  }), error = function(e) {
    cv_error(sprintf(
      "parallel: the cluster's workers could not be reached or could not load edgediff (%s); a stopped cluster (parallel::stopCluster) cannot be used again: make a new one with parallel::makeCluster(), or run serially with parallel = FALSE",
      conditionMessage(e)), data$call)
  })
  parallel::parLapply(cluster, tasks, cv_task, data = data)
}

# The two choices on a grid of curves. min: the smallest CV error over every
# curve and lambda1 (the largest lambda1 among ties). 1se, the simplest model as good
# as the best: among all grid points (every curve) whose CV error is within
# one standard error of the minimum, the one with the fewest non-zero
# coefficients; among those the larger penalty, lambda1 first, then lambda2 (then the
# first curve). On one curve whose non-zeros fall as lambda1 grows this is
# glmnet's lambda.1se.
select_cv <- function(cvm, cvsd, lambda, nzero, lambda2) {
  best <- min(cvm)
  at <- which(cvm <= best, arr.ind = TRUE)
  at <- at[which.max(lambda[at]), ]
  limit <- cvm[at[1], at[2]] + cvsd[at[1], at[2]]
  within <- which(cvm <= limit, arr.ind = TRUE)
  ranked <- order(nzero[within], -lambda[within], -lambda2[within], within[, 2])
  se1 <- within[ranked[1], ]
  list(min = unname(c(at[1], at[2])), se1 = unname(c(se1[1], se1[2])))
}

# ---- Generalised linear models: family, weights, offset, penalty.factor ----
#
# With family "binomial" or "poisson", or weights or an offset, each fit is
# one penalised GLM solved by the core with its own unpenalised intercept:
# the columns are scaled by their weighted standard deviations (glmnet's
# standardize), not centred, and the loss is glmnet's
# (1/sum(w))*sum w_i*loss_i, so a fit on rows with weights w calls the solver
# with sum(w)*lambda1 and sum(w)*lambda2. The penalty factors are rescaled to sum to p,
# as glmnet rescales them.

cv_model <- function(y, n, p, family, weights, offset, penalty.factor, type.measure, call) {
  families <- c("gaussian", "binomial", "poisson")
  if (!is.character(family) || length(family) != 1 || !(family %in% families)) {
    cv_error("family must be \"gaussian\", \"binomial\" or \"poisson\"", call)
  }
  measures <- list(gaussian = c("mse", "mae", "deviance"),
                   binomial = c("deviance", "class", "auc", "mse", "mae"),
                   poisson = c("deviance", "mse", "mae"))[[family]]
  if (!is.character(type.measure) || length(type.measure) != 1 ||
      !(type.measure %in% c("default", measures))) {
    cv_error(sprintf("type.measure must be %s for family \"%s\"",
                     paste0("\"", c("default", measures), "\"", collapse = ", "), family), call)
  }
  measure <- if (type.measure == "default") measures[1] else type.measure
  if (family == "gaussian" && measure == "deviance") measure <- "mse"
  classes <- NULL
  if (family == "binomial") {
    if (is.factor(y)) {
      if (nlevels(y) != 2 || anyNA(y)) {
        cv_error("y must be a factor with two levels (or 0/1 values) for family \"binomial\"", call)
      }
      classes <- levels(y)
      y <- as.double(as.integer(y) == 2L)
    } else if (is.logical(y)) {
      classes <- c("FALSE", "TRUE")
      y <- as.double(y)
    } else if (is.numeric(y) && all(y %in% c(0, 1))) {
      classes <- c("0", "1")
    } else {
      cv_error("y must be a two-level factor, logical, or 0/1 values for family \"binomial\"", call)
    }
  }
  if (family == "poisson" && (!is.numeric(y) || any(!is.finite(y)) || any(y < 0))) {
    cv_error("y must hold counts (finite values >= 0) for family \"poisson\"", call)
  }
  check_vector <- function(value, name, count, positive = FALSE) {
    if (is.null(value)) return(NULL)
    if (!is.numeric(value) || length(value) != count || any(!is.finite(value)) ||
        (positive && any(value < 0))) {
      cv_error(sprintf("%s must be %d finite values%s", name, count,
                       if (positive) " >= 0" else ""), call)
    }
    as.double(value)
  }
  weights <- check_vector(weights, "weights", n, TRUE)
  offset <- check_vector(offset, "offset", n)
  penalty.factor <- check_vector(penalty.factor, "penalty.factor", p, TRUE)
  if (!is.null(weights) && !(sum(weights) > 0)) cv_error("weights must not all be 0", call)
  if (!is.null(penalty.factor) && !(sum(penalty.factor) > 0)) {
    cv_error("penalty.factor must not all be 0", call)
  }
  glm <- family != "gaussian" || !is.null(weights) || !is.null(offset)
  list(y = y, family = family, measure = measure, classes = classes, glm = glm,
       weights = if (is.null(weights)) rep(1, n) else weights, offset = offset,
       given_weights = !is.null(weights),
       factor = if (is.null(penalty.factor)) NULL else penalty.factor * p / sum(penalty.factor))
}

measure_name <- function(model) {
  names <- c(mse = "Mean-Squared Error", mae = "Mean Absolute Error",
             class = "Misclassification Error", auc = "AUC",
             deviance = if (model$family == "binomial") "Binomial Deviance" else "Poisson Deviance")
  names[model$measure]
}

inverse_link <- function(family, eta) {
  switch(family, gaussian = eta, binomial = 1 / (1 + exp(-eta)), poisson = exp(eta))
}

# The weighted mean and standard deviation (glmnet's, 1/sum(w)) of each column.
weighted_scale <- function(A, w, standardize) {
  w <- w / sum(w)
  if (is_sparse_design(A)) {
    means <- as.vector(Matrix::crossprod(A, w))
    spread <- sqrt(pmax(as.vector(Matrix::crossprod(A^2, w)) - means^2, 0))
  } else {
    means <- drop(crossprod(A, w))
    spread <- sqrt(pmax(drop(crossprod(A^2, w)) - means^2, 0))
  }
  spread[spread <= 1e-12 * pmax(1, abs(means))] <- 0
  scale <- if (standardize) spread else rep(1, ncol(A))
  scale[scale == 0] <- 1
  list(scale = scale, flat = spread == 0)
}

# The largest lambda1 (per sample) at which every penalised coefficient is 0: the
# gradient of the loss at the null model (intercept and offset only).
glm_lambda_max <- function(A, y, model, standardize, intercept) {
  w <- model$weights
  offset <- if (is.null(model$offset)) rep(0, length(y)) else model$offset
  family <- switch(model$family, gaussian = stats::gaussian(), binomial = stats::binomial(),
                   poisson = stats::poisson())
  mu <- if (intercept) {
    suppressWarnings(stats::glm.fit(matrix(1, length(y), 1), y, weights = w, offset = offset,
                                    family = family)$fitted.values)
  } else {
    inverse_link(model$family, offset)
  }
  scaled <- weighted_scale(A, w, standardize)
  if (is_sparse_design(A)) {
    # (A - 1*means')'u / scale without forming the centred matrix.
    u <- w * (y - mu)
    g <- as.vector(Matrix::crossprod(A, u))
    if (intercept) g <- g - as.vector(Matrix::crossprod(A, w)) / sum(w) * sum(u)
    g <- abs(g / scaled$scale) / sum(w)
  } else {
    As <- sweep(A, 2, scaled$scale, "/")
    if (intercept) As <- sweep(As, 2, drop(crossprod(As, w / sum(w))))
    g <- abs(drop(crossprod(As, w * (y - mu)))) / sum(w)
  }
  g[scaled$flat] <- 0
  if (!is.null(model$factor)) {
    g <- ifelse(model$factor > 0, g / model$factor, 0)
  }
  lambda_max <- max(g)
  if (!is.finite(lambda_max) || lambda_max <= 0) 1 else lambda_max
}

# The measure of each held-out sample (rows) at each lambda (columns), from the
# mean mu, as cv.glmnet computes it. "auc" is per fold (cv_fold_measure).
sample_measure <- function(measure, family, y, mu) {
  switch(measure,
    mse = if (family == "binomial") 2 * (y - mu)^2 else (y - mu)^2,
    mae = if (family == "binomial") 2 * abs(y - mu) else abs(y - mu),
    class = y * (mu <= 0.5) + (1 - y) * (mu >= 0.5),
    deviance = if (family == "binomial") {
      mu <- pmin(pmax(mu, 1e-5), 1 - 1e-5)
      -2 * (y * log(mu) + (1 - y) * log(1 - mu))
    } else {
      ylogy <- ifelse(y > 0, y * log(pmax(y, 1e-300)), 0)
      2 * (ylogy - y * log(mu) - (y - mu))
    })
}

# The weighted AUC (Mann-Whitney) of scores for labels y, as glmnet's auc().
weighted_auc <- function(y, score, w) {
  if (all(y == y[1])) return(NA_real_)
  ranks <- rank(score)
  positive <- y == 1
  if (all(w == w[1])) {
    n1 <- sum(positive)
    n0 <- length(y) - n1
    return((sum(ranks[positive]) - n1 * (n1 + 1) / 2) / (n1 * n0))
  }
  # Weighted: the weighted share of (positive, negative) pairs ordered right,
  # ties counting one half.
  wp <- w[positive]
  wn <- w[!positive]
  sp <- score[positive]
  sn <- score[!positive]
  concordant <- outer(sp, sn, ">") + 0.5 * outer(sp, sn, "==")
  sum(concordant * outer(wp, wn)) / (sum(wp) * sum(wn))
}

cv_glm_task <- function(task, data, warn = FALSE) {
  model <- data$model
  train <- if (task == 0) rep(TRUE, length(data$y)) else data$foldid != task
  A <- data$A[train, , drop = FALSE]
  w <- model$weights[train]
  scaled <- weighted_scale(A, w, data$standardize)
  total <- sum(w)
  options <- data$options
  if (is_sparse_design(A)) {
    # A sparse A stays sparse: the solver divides by the scales itself
    # (option scale); columns without spread are held at zero.
    As <- A
    if (any(scaled$flat)) {
      As <- methods::as(A %*% Matrix::Diagonal(x = as.double(!scaled$flat)), "CsparseMatrix")
    }
    options$scale <- scaled$scale
  } else {
    As <- sweep(A, 2, scaled$scale, "/")
    if (any(scaled$flat)) As[, scaled$flat] <- 0
  }
  if (is.null(options$rho) && is.null(options$aTol) && is.null(options$aRelTol)) {
    options$aRelTol <- default_aRelTol
  }
  if (!is.null(options$x0)) options$x0 <- as.double(options$x0) * scaled$scale
  options$family <- model$family
  if (model$given_weights) options$weights <- w
  if (!is.null(model$offset)) options$offset <- model$offset[train]
  if (!is.null(model$factor)) options$penaltyFactor <- model$factor
  options$intercept <- data$intercept
  curves <- data$curves
  beta <- vector("list", nrow(curves))
  a0 <- matrix(0, nrow(data$lambda), nrow(curves))
  error <- matrix(NA_real_, nrow(data$lambda), nrow(curves))
  status <- matrix("", nrow(data$lambda), nrow(curves))
  for (k in seq_len(nrow(curves))) {
    lambda1 <- data$lambda[, k]
    lambda2 <- if (is.na(curves$lambda2[k])) curves$ratio[k] * lambda1 else curves$lambda2[k]
    arguments <- c(list(data$penalty, As, data$y[train], data$E, total * lambda1,
                        total * lambda2), options,
                   if (!is.na(curves$tau[k])) list(tau = curves$tau[k]), list(info = TRUE))
    solve <- function() {
      withCallingHandlers(do.call(edgesolve, arguments),
                          edgediff_convergence_warning = function(w) invokeRestart("muffleWarning"))
    }
    out <- if (warn && k == 1) solve() else suppress_unknown_option(solve())
    x <- matrix(out$x, ncol = length(lambda1))
    info <- if (length(lambda1) == 1) list(out$info) else out$info
    status[, k] <- vapply(info, function(i) i$status, "")
    if (isTRUE(data$verbose)) {
      report_fits(task, k, sum(train), lambda1, rep_len(lambda2, length(lambda1)), curves$tau[k],
                  info, x)
    }
    b <- x / scaled$scale
    intercepts <- vapply(info, function(i) i$intercept, 0)
    if (task == 0) {
      rownames(b) <- colnames(data$A)
      beta[[k]] <- b
      a0[, k] <- intercepts
    } else {
      test <- !train
      eta <- as.matrix(data$A[test, , drop = FALSE] %*% b) +
        matrix(intercepts, sum(test), length(lambda1), byrow = TRUE)
      if (!is.null(model$offset)) eta <- eta + model$offset[test]
      mu <- inverse_link(model$family, eta)
      yt <- data$y[test]
      wt <- model$weights[test]
      error[, k] <- if (model$measure == "auc") {
        apply(mu, 2, function(m) weighted_auc(yt, m, wt))
      } else {
        apply(sample_measure(model$measure, model$family, yt, mu), 2, stats::weighted.mean, w = wt)
      }
    }
  }
  if (task == 0) list(beta = beta, a0 = a0, status = status)
  else list(error = error, status = status)
}
