# print, plot, coef and predict for "cv.edgediff", as for cv.glmnet. The
# coefficients are those of the fits on all data, on the original scale,
# along the curve (λ2 setting and τ) of the minimum.

# The coefficients (intercept first) at `s`: "lambda.1se", "lambda.min" or
# λ1 values on the chosen curve, interpolated linearly between grid points
# as glmnet does (values outside the grid take its ends).
coef.cv.edgediff <- function(object, s = c("lambda.1se", "lambda.min"), ...) {
  curve <- object$index["min", "curve"]
  lambda <- object$lambda[, curve]
  beta <- rbind(`(Intercept)` = object$fit$a0[, curve], object$fit$beta[[curve]])
  if (is.null(rownames(object$fit$beta[[curve]]))) {
    rownames(beta) <- c("(Intercept)", paste0("V", seq_len(nrow(beta) - 1)))
  }
  if (is.character(s)) {
    s <- match.arg(s)
    k <- object$index[if (s == "lambda.min") "min" else "1se", "lambda"]
    out <- beta[, k, drop = FALSE]
    colnames(out) <- s
    return(out)
  }
  if (!is.numeric(s) || any(!is.finite(s))) {
    stop("s must be \"lambda.1se\", \"lambda.min\" or finite lambda values")
  }
  out <- vapply(s, function(value) interpolate_path(beta, lambda, value), numeric(nrow(beta)))
  out <- matrix(out, nrow(beta), dimnames = list(rownames(beta), paste0("s", seq_along(s))))
  out
}

interpolate_path <- function(beta, lambda, value) {
  if (length(lambda) == 1 || value >= max(lambda)) return(beta[, which.max(lambda)])
  if (value <= min(lambda)) return(beta[, which.min(lambda)])
  upper <- max(which(lambda >= value))  # lambda decreases along the path
  lower <- upper + 1
  w <- (value - lambda[lower]) / (lambda[upper] - lambda[lower])
  w * beta[, upper] + (1 - w) * beta[, lower]
}

# type, as predict.cv.glmnet: "link" (a + newx·b + newoffset), "response"
# (the mean: the link itself, the probability of the second class, or the
# Poisson mean), "class" (binomial: the class label at probability 0.5),
# "coefficients" (coef) and "nonzero" (the indices of the non-zero
# coefficients, one vector per s).
predict.cv.edgediff <- function(object, newx, s = c("lambda.1se", "lambda.min"),
                                type = c("link", "response", "class", "coefficients", "nonzero"),
                                newoffset = NULL, ...) {
  type <- match.arg(type)
  b <- coef(object, s = if (is.character(s)) match.arg(s) else s)
  if (type == "coefficients") return(b)
  if (type == "nonzero") {
    out <- lapply(seq_len(ncol(b)), function(k) which(b[-1, k] != 0))
    names(out) <- colnames(b)
    return(if (length(out) == 1) out[[1]] else out)
  }
  family <- if (is.null(object$family)) "gaussian" else object$family
  if (type == "class" && family != "binomial") {
    stop("type = \"class\" is for family = \"binomial\"")
  }
  newx <- as_design(newx, "predict.cv.edgediff", sys.call())
  if (!is.matrix(newx) || ncol(newx) != nrow(b) - 1) {
    stop(sprintf("newx must be a numeric matrix with %d columns", nrow(b) - 1))
  }
  out <- newx %*% b[-1, , drop = FALSE] + matrix(b[1, ], nrow(newx), ncol(b), byrow = TRUE)
  if (!is.null(newoffset)) {
    if (!is.numeric(newoffset) || length(newoffset) != nrow(newx)) {
      stop(sprintf("newoffset must hold %d values, one per row of newx", nrow(newx)))
    }
    out <- out + newoffset
  }
  colnames(out) <- colnames(b)
  if (type == "link") return(out)
  mu <- inverse_link(family, out)
  if (type == "response") return(mu)
  classes <- matrix(object$classes[1 + (mu > 0.5)], nrow(mu), ncol(mu),
                    dimnames = dimnames(mu))
  classes
}

print.cv.edgediff <- function(x, digits = max(3, getOption("digits") - 3), ...) {
  cat("\nCall: ", deparse(x$call), "\n\n", sep = "")
  cat("Penalty: ", x$penalty, ";  Measure: ", x$name, "\n\n", sep = "")
  rows <- c("min", "1se")
  table <- data.frame(
    Lambda = c(x$lambda.min, x$lambda.1se),
    Index = x$index[rows, "lambda"],
    Lambda2 = c(x$lambda2.min, x$lambda2.1se),
    Tau = c(x$tau.min, x$tau.1se),
    Measure = x$cvm[x$index[rows, ]],
    SE = x$cvsd[x$index[rows, ]],
    Nonzero = x$nzero[x$index[rows, ]],
    row.names = rows)
  if (all(is.na(table$Tau))) table$Tau <- NULL
  print(table, digits = digits)
  invisible(x)
}

# type "cv": the CV error against log(λ1) on the chosen curve with one
# standard error bars, the other curves in grey, dotted lines at lambda.min
# and lambda.1se and the number of non-zeros on the top axis, as
# plot.cv.glmnet. type "path": the coefficient paths on that curve.
plot.cv.edgediff <- function(x, type = c("cv", "path"), ...) {
  type <- match.arg(type)
  curve <- x$index["min", "curve"]
  lambda <- x$lambda[, curve]
  keep <- lambda > 0
  loglambda <- log(lambda[keep])
  if (type == "path") {
    beta <- x$fit$beta[[curve]][, keep, drop = FALSE]
    matplot(loglambda, t(beta), type = "l", lty = 1, col = hcl.colors(max(2, nrow(beta)), "Dark 3"),
            xlab = "log(Lambda)", ylab = "Coefficients", ...)
    axis(3, at = loglambda, labels = x$nzero[keep, curve], tick = FALSE, line = 0)
    abline(v = log(c(x$lambda.min, x$lambda.1se)), lty = 3)
    return(invisible(x))
  }
  cvm <- x$cvm[keep, curve]
  up <- x$cvup[keep, curve]
  lo <- x$cvlo[keep, curve]
  plot(loglambda, cvm, ylim = range(lo, up, x$cvm[keep, ]), type = "n",
       xlab = "log(Lambda)", ylab = x$name, ...)
  for (other in setdiff(seq_len(ncol(x$cvm)), curve)) {
    lines(log(x$lambda[keep, other]), x$cvm[keep, other], col = "grey70")
  }
  segments(loglambda, lo, loglambda, up, col = "darkgrey")
  points(loglambda, cvm, pch = 20, col = "red")
  axis(3, at = loglambda, labels = x$nzero[keep, curve], tick = FALSE, line = 0)
  abline(v = log(c(x$lambda.min, x$lambda.1se)), lty = 3)
  invisible(x)
}
