# print, plot, coef and predict for "cv.edgediff", as for cv.glmnet. The
# coefficients are those of the fits on all data, on the original scale:
# at each choice on its own curve (lambda2 setting and tau), and for numeric lambda1
# values along the curve of the minimum. Every lambda shown is per sample.

# The coefficients (intercept first) at `s`: "lambda.1se", "lambda.min" or
# lambda1 values on the curve of the minimum, interpolated linearly between grid
# points as glmnet does (values outside the grid take its ends).
coef.cv.edgediff <- function(object, s = c("lambda.1se", "lambda.min"), ...) {
  curve <- object$index["min", "curve"]
  if (is.character(s)) {
    choices <- c("lambda.1se", "lambda.min")
    if (!identical(s, choices) && !(length(s) == 1 && s %in% choices)) {
      raise_error("invalidInput", sprintf(
        "s must be \"lambda.1se\", \"lambda.min\" or finite lambda values; got %s",
        describe_value(s)), "coef.cv.edgediff", sys.call())
    }
    s <- match.arg(s)
    curve <- object$index[if (s == "lambda.min") "min" else "1se", "curve"]
  }
  lambda <- object$lambda[, curve]
  beta <- rbind(`(Intercept)` = object$fit$a0[, curve], object$fit$beta[[curve]])
  if (is.null(rownames(object$fit$beta[[curve]]))) {
    rownames(beta) <- c("(Intercept)", paste0("V", seq_len(nrow(beta) - 1)))
  }
  if (is.character(s)) {
    k <- object$index[if (s == "lambda.min") "min" else "1se", "lambda"]
    out <- beta[, k, drop = FALSE]
    colnames(out) <- s
    return(out)
  }
  if (!is.numeric(s) || !length(s) || any(!is.finite(s))) {
    raise_error("invalidInput", sprintf(
      "s must be \"lambda.1se\", \"lambda.min\" or finite lambda values; got %s",
      describe_value(s)), "coef.cv.edgediff", sys.call())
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

# type "link" or "response" (the same for squared error): the fitted values
# for newx, a numeric matrix (or what as_design converts: an integer matrix,
# a data frame of numbers, a dense Matrix) or a sparse Matrix, whose product
# with the coefficients needs no dense copy; p columns either way.
# "coefficients": coef(object, s); "nonzero": the rows of the non-zero
# coefficients (intercept left out), as predict.cv.glmnet. A GLM fit
# (family "binomial" or "poisson"): "link" is a + newx*b + newoffset,
# "response" the mean (the probability of the second class, or the Poisson
# mean) and "class" (binomial) the label at probability 0.5.
predict.cv.edgediff <- function(object, newx, s = c("lambda.1se", "lambda.min"),
                                type = c("link", "response", "class", "coefficients", "nonzero"),
                                newoffset = NULL, ...) {
  call <- sys.call()
  type <- match.arg(type)
  b <- coef(object, s = s)
  if (type == "coefficients") {
    return(b)
  }
  if (type == "nonzero") {
    nonzero <- lapply(seq_len(ncol(b)), function(k) which(b[-1, k] != 0))
    return(if (length(nonzero) == 1) nonzero[[1]] else setNames(nonzero, colnames(b)))
  }
  family <- if (is.null(object$family)) "gaussian" else object$family
  if (type == "class" && family != "binomial") {
    raise_error("invalidInput", "type = \"class\" is for family = \"binomial\"",
                "predict.cv.edgediff", call)
  }
  if (missing(newx)) {
    raise_error("invalidInput", sprintf(
      "newx is needed for type = \"%s\" (type = \"coefficients\" gives the coefficients)", type),
      "predict.cv.edgediff", call)
  }
  sparse <- isS4(newx) && methods::is(newx, "sparseMatrix")
  if (!sparse) {
    newx <- as_design(newx, "predict.cv.edgediff", call, what = "newx")
  }
  p <- nrow(b) - 1
  if (!sparse && !(is.matrix(newx) && (is.numeric(newx) || is.logical(newx)))) {
    raise_error("invalidInput", sprintf(
      "newx must be a numeric matrix with p = %d columns (one per coefficient); got %s",
      p, describe_value(newx)), "predict.cv.edgediff", call, wrong_type = TRUE)
  }
  if (ncol(newx) != p) {
    raise_error("invalidInput", sprintf(
      "newx must have p = %d columns (one per coefficient, as A had); got %d-by-%d",
      p, nrow(newx), ncol(newx)), "predict.cv.edgediff", call)
  }
  out <- as.matrix(newx %*% b[-1, , drop = FALSE]) +
    matrix(b[1, ], nrow(newx), ncol(b), byrow = TRUE)
  if (!is.null(newoffset)) {
    if (!is.numeric(newoffset) || length(newoffset) != nrow(newx)) {
      raise_error("invalidInput", sprintf(
        "newoffset must hold %d values, one per row of newx", nrow(newx)),
        "predict.cv.edgediff", call)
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
  cat("Penalty: ", x$penalty, ";  Measure: ", x$name, ";  lambdas per sample\n\n", sep = "")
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

# type "cv": the CV error against log(lambda1) on each lambda2 curve (at the tau of
# the minimum), the curve of the minimum with one standard error bars, a
# legend naming each curve's ratio (or lambda2) with the chosen one marked,
# dotted lines at lambda.min and lambda.1se, the two choices marked, and the
# number of non-zeros of the chosen curve on the top axis, as
# plot.cv.glmnet. type "path": the coefficient paths on the curve of the
# minimum, the `top` largest at lambda.min in colour, the rest faint.
# Returns, invisibly, what it drew (the legend's labels, the marked points,
# the paths in colour), so that it can be checked.
plot.cv.edgediff <- function(x, type = c("cv", "path"), top = 20, ...) {
  type <- match.arg(type)
  curve <- x$index["min", "curve"]
  lambda <- x$lambda[, curve]
  keep <- lambda > 0
  if (!any(keep)) {
    raise_error("invalidInput",
                "plot draws against log(lambda), and every lambda of this fit is 0: there is nothing to draw (fit a grid with lambda values above 0, e.g. cv.edgediff(..., lambda = NULL))",
                "plot.cv.edgediff", sys.call())
  }
  loglambda <- log(lambda[keep])
  if (type == "path") {
    beta <- x$fit$beta[[curve]][, keep, drop = FALSE]
    at <- match(x$index["min", "lambda"], which(keep))
    if (is.na(at)) at <- ncol(beta)
    size <- abs(beta[, at])
    ranked <- order(size, decreasing = TRUE)
    shown <- ranked[seq_len(min(top, sum(size > 0)))]
    faint <- setdiff(seq_len(nrow(beta)), shown)
    labels <- if (is.null(rownames(beta))) paste0("V", shown) else rownames(beta)[shown]
    colours <- hcl.colors(max(2, length(shown)), "Dark 3")[seq_along(shown)]
    matplot(loglambda, t(beta), type = "n", xlab = "log(Lambda), per sample",
            ylab = "Coefficients", ...)
    if (length(faint)) {
      matlines(loglambda, t(beta[faint, , drop = FALSE]), lty = 1, col = "grey85")
    }
    if (length(shown)) {
      matlines(loglambda, t(beta[shown, , drop = FALSE]), lty = 1, col = colours, lwd = 1.5)
      text(loglambda[at], beta[shown, at], labels, pos = 4, cex = 0.6, col = colours)
    }
    axis(3, at = loglambda, labels = x$nzero[keep, curve], tick = FALSE, line = 0)
    abline(v = log(c(x$lambda.min, x$lambda.1se)), lty = 3)
    title(sub = sprintf("%d largest coefficients at lambda.min in colour, %d others in grey",
                        length(shown), length(faint)), cex.sub = 0.8)
    return(invisible(list(type = "path", shown = labels, colours = colours,
                          faint = length(faint))))
  }
  tau <- x$curves$tau[curve]
  same_tau <- which(is.na(x$curves$tau) | x$curves$tau %in% tau)
  if (is.na(tau)) same_tau <- seq_len(nrow(x$curves))
  labels <- vapply(same_tau, function(k) curve_label(x$curves[k, ]), "")
  chosen <- same_tau == curve
  labels[chosen] <- paste(labels[chosen], "(chosen)")
  colours <- hcl.colors(max(2, length(same_tau)), "Dark 3")[seq_along(same_tau)]
  colours[chosen] <- "red"
  marked <- data.frame(choice = c("min", "1se"),
                       curve = x$index[c("min", "1se"), "curve"],
                       lambda = c(x$lambda.min, x$lambda.1se),
                       cvm = x$cvm[x$index[c("min", "1se"), ]],
                       nzero = x$nzero[x$index[c("min", "1se"), ]])
  cvm <- x$cvm[keep, curve]
  up <- x$cvup[keep, curve]
  lo <- x$cvlo[keep, curve]
  plot(loglambda, cvm, ylim = range(lo, up, x$cvm[keep, same_tau], marked$cvm), type = "n",
       xlab = "log(Lambda), per sample", ylab = x$name, ...)
  for (k in seq_along(same_tau)) {
    lines(log(x$lambda[keep, same_tau[k]]), x$cvm[keep, same_tau[k]], col = colours[k],
          lwd = if (chosen[k]) 2 else 1)
  }
  segments(loglambda, lo, loglambda, up, col = "darkgrey")
  points(loglambda, cvm, pch = 20, col = "red")
  axis(3, at = loglambda, labels = x$nzero[keep, curve], tick = FALSE, line = 0)
  abline(v = log(c(x$lambda.min, x$lambda.1se)), lty = 3)
  points(log(marked$lambda), marked$cvm, pch = c(8, 0), cex = 1.6, lwd = 2, col = "black")
  legend("topleft", legend = c(labels, sprintf("min: %d non-zeros", marked$nzero[1]),
                               sprintf("1se: %d non-zeros", marked$nzero[2])),
         col = c(colours, "black", "black"), lty = c(rep(1, length(labels)), NA, NA),
         pch = c(rep(NA, length(labels)), 8, 0), lwd = c(ifelse(chosen, 2, 1), 2, 2),
         cex = 0.75, bg = "white")
  invisible(list(type = "cv", legend = labels, colours = colours, chosen = labels[chosen],
                 marked = marked))
}

# A curve's name in the legend: its ratio or fixed lambda2 (per sample), and tau.
curve_label <- function(curve) {
  text <- if (is.na(curve$lambda2)) sprintf("lambda2/lambda1 = %g", curve$ratio)
          else sprintf("lambda2 = %.3g", curve$lambda2)
  if (!is.na(curve$tau)) text <- sprintf("%s, tau = %.3g", text, curve$tau)
  text
}
