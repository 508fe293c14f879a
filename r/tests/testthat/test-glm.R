# Generalised linear models: family = "binomial" and "poisson" with weights,
# offset, penalty factors and the intercept. The lasso case (no edges)
# against glmnet; the graph penalties against a proximal-gradient reference
# written here; integer weights against repeated rows; the KKT condition of
# an unpenalised feature; and the data that have no finite fit.
#
# Scales: glmnet's loss is (1/sum(w))*sum w_i*loss_i and its penalty factors
# are rescaled to sum to p, so glmnet's lambda is our lambda1/sum(w) with
# the factors f*p/sum(f).

glm_tight <- list(aRelTol = 1e-10, aMaxIter = 1e6)

rel_diff <- function(a, b) max(abs(a - b)) / max(abs(b))

inverse_link_of <- function(family, eta) {
  if (family == "binomial") 1 / (1 + exp(-eta)) else exp(eta)
}

# The breast cancer data of scikit-learn (569 x 30), standardised, read
# through Python where scikit-learn is installed.
breast_cancer <- function() {
  python <- Sys.which("python3")
  if (file.exists("/usr/bin/python3")) python <- "/usr/bin/python3"
  if (!nzchar(python)) return(NULL)
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file))
  code <- paste0("import numpy as np\nfrom sklearn.datasets import load_breast_cancer\n",
                 "d = load_breast_cancer()\n",
                 "np.savetxt('", file, "', np.column_stack([d.target, d.data]), fmt='%.17g', delimiter=',')\n")
  status <- suppressWarnings(system2(python, c("-c", shQuote(code)), stdout = FALSE, stderr = FALSE))
  if (status != 0 || !file.exists(file)) return(NULL)
  data <- as.matrix(utils::read.csv(file, header = FALSE))
  X <- data[, -1]
  n <- nrow(X)
  list(X = scale(X) * sqrt(n / (n - 1)), y = data[, 1])
}

synthetic_wide <- function(family, n = 200, p = 2000, seed = 11) {
  set.seed(seed)
  X <- matrix(rnorm(n * p), n, p)
  beta <- c(1, -0.8, 0.6, -0.5, 0.4, rep(0, p - 5))
  eta <- drop(X %*% beta) * (if (family == "poisson") 0.4 else 1) + 0.2
  y <- if (family == "binomial") rbinom(n, 1, 1 / (1 + exp(-eta))) else rpois(n, exp(eta))
  list(X = X, y = y)
}

# Fits our lasso and glmnet's at glmnet's lambda `lam` and compares.
compare_with_glmnet <- function(X, y, family, lam, weights = NULL, offset = NULL, factor = NULL,
                                label = "") {
  n <- nrow(X)
  p <- ncol(X)
  w <- if (is.null(weights)) rep(1, n) else weights
  f <- if (is.null(factor)) rep(1, p) else factor
  reference <- glmnet::glmnet(X, y, family = family, weights = w, offset = offset,
                              penalty.factor = f, lambda = lam, standardize = FALSE,
                              thresh = 1e-20, maxit = 1e8)
  ours <- do.call(edgediff, c(list(X, y, NULL, lam * sum(w), 0, family = family,
                                   weights = weights, offset = offset,
                                   penalty.factor = if (!is.null(factor)) f * p / sum(f),
                                   intercept = TRUE, info = TRUE), glm_tight))
  expect_identical(ours$info$status, "converged", label = label)
  b <- as.vector(reference$beta)
  expect_lte(rel_diff(ours$x, b), 1e-6, label = paste(label, "coefficients"))
  expect_lte(abs(ours$info$intercept - reference$a0) / max(1, abs(reference$a0)), 1e-6,
             label = paste(label, "intercept"))
  expect_equal(ours$info$devianceRatio, reference$dev.ratio, tolerance = 1e-6,
               label = paste(label, "deviance ratio"))
}

glmnet_cases <- function(n, p) {
  set.seed(3)
  list(plain = list(),
       weights = list(weights = sample(c(0, 1, 2, 3), n, TRUE, prob = c(0.1, 0.4, 0.3, 0.2))),
       offset = list(offset = rnorm(n, sd = 0.3)),
       factors = list(factor = c(0, 0, runif(p - 2, 0.5, 2))),
       all = list(weights = runif(n, 0.2, 2), offset = rnorm(n, sd = 0.3),
                  factor = c(0, runif(p - 1, 0.5, 2))))
}

test_that("the lasso of family binomial and poisson is glmnet's on the breast cancer data", {
  skip_if_not_installed("glmnet")
  data <- breast_cancer()
  skip_if(is.null(data), "scikit-learn's load_breast_cancer is not available")
  n <- nrow(data$X)
  set.seed(5)
  counts <- rpois(n, exp(0.3 * data$X[, 1] - 0.2 * data$X[, 3] + 0.5))
  for (family in c("binomial", "poisson")) {
    y <- if (family == "binomial") data$y else counts
    cases <- glmnet_cases(n, ncol(data$X))
    for (name in names(cases)) {
      case <- cases[[name]]
      compare_with_glmnet(data$X, y, family, 0.02, case$weights, case$offset, case$factor,
                          label = paste("breast cancer", family, name))
    }
  }
})

test_that("the lasso of family binomial and poisson is glmnet's at p = 2000", {
  skip_if_not_installed("glmnet")
  for (family in c("binomial", "poisson")) {
    data <- synthetic_wide(family)
    cases <- glmnet_cases(nrow(data$X), ncol(data$X))
    lam <- if (family == "binomial") 0.04 else 0.05
    for (name in c("plain", "weights", "all")) {
      case <- cases[[name]]
      compare_with_glmnet(data$X, data$y, family, lam, case$weights, case$offset, case$factor,
                          label = paste("p = 2000", family, name))
    }
  }
})

test_that("cv.edgediff makes cv.glmnet's choices for the binomial measures", {
  skip_if_not_installed("glmnet")
  set.seed(21)
  n <- 150
  p <- 12
  X <- matrix(rnorm(n * p), n, p) %*% diag(seq(0.5, 2, length.out = p)) + 1
  y <- rbinom(n, 1, 1 / (1 + exp(-(X[, 1] - X[, 2] + 0.5 * X[, 3] - 1))))
  foldid <- sample(rep(1:5, length.out = n))
  lambda <- glmnet::glmnet(X, y, family = "binomial", nlambda = 20,
                           lambda.min.ratio = 1e-2)$lambda
  for (measure in c("deviance", "auc", "class")) {
    reference <- glmnet::cv.glmnet(X, y, family = "binomial", foldid = foldid, lambda = lambda,
                                   type.measure = measure, thresh = 1e-20, maxit = 1e8)
    fit <- do.call(cv.edgediff, c(list(X, factor(y, labels = c("no", "yes")), NULL,
                                       lambda = lambda, foldid = foldid, family = "binomial",
                                       type.measure = measure), glm_tight))
    expect_equal(fit$cvm[, 1], reference$cvm, tolerance = 1e-6, label = measure)
    expect_equal(fit$lambda.min, reference$lambda.min, label = measure)
    expect_equal(fit$lambda.1se, reference$lambda.1se, label = measure)
    ours <- as.vector(coef(fit, s = "lambda.min"))
    theirs <- as.vector(as.matrix(coef(reference, s = "lambda.min")))
    expect_lte(rel_diff(ours, theirs), 1e-6, label = paste(measure, "coefficients"))
  }
  expect_setequal(unique(as.vector(predict(fit, X, s = "lambda.min", type = "class"))),
                  c("no", "yes"))
  probability <- predict(fit, X, s = "lambda.min", type = "response")
  expect_equal(probability, 1 / (1 + exp(-predict(fit, X, s = "lambda.min"))))
  expect_identical(predict(fit, X, s = "lambda.min", type = "nonzero"),
                   which(coef(fit, s = "lambda.min")[-1, 1] != 0))
})

# ---- an independent reference: proximal gradient on the GLM loss ----

# The penalty of each solver, for the objective.
penalty_of <- function(name, x, E, wt, lambda1, lambda2, tau, factor) {
  i <- E[1, ]
  j <- E[2, ]
  capped_coef <- name %in% c("edgediff_capcoef", "edgediff_capboth", "edgemag_capboth")
  capped_edge <- name %in% c("edgediff_capedge", "edgediff_capboth", "edgemag_capboth")
  edge <- if (name %in% c("edgemax")) {
    pmax(abs(x[i]), abs(x[j]))
  } else if (name %in% c("edgemag", "edgemag_capboth")) {
    abs(abs(x[i]) - abs(x[j]))
  } else {
    ifelse(wt > 0, abs(x[i] - x[j]), ifelse(wt < 0, abs(x[i] + x[j]), 0))
  }
  coefficient <- abs(x)
  if (capped_coef) coefficient <- pmin(coefficient, tau) / tau
  if (capped_edge) edge <- pmin(edge, tau) / tau
  lambda1 * sum(factor * coefficient) + lambda2 * sum(abs(wt) * edge)
}

glm_loss_of <- function(family, y, eta, w) {
  if (family == "binomial") sum(w * (pmax(eta, 0) + log1p(exp(-abs(eta))) - y * eta))
  else sum(w * (exp(eta) - y * eta))
}

# The rows of D and their weights for a convex penalty: edgediff (signed
# differences) and edgemax (max = (|x_i - x_j| + |x_i + x_j|)/2).
convex_rows <- function(name, E, wt, p) {
  rows <- list()
  beta <- numeric()
  for (k in seq_len(ncol(E))) {
    e <- function(sign) {
      r <- numeric(p)
      r[E[1, k]] <- 1
      r[E[2, k]] <- r[E[2, k]] + sign
      r
    }
    if (name == "edgediff") {
      if (wt[k] == 0) next
      rows[[length(rows) + 1]] <- e(if (wt[k] > 0) -1 else 1)
      beta <- c(beta, abs(wt[k]))
    } else {
      rows[[length(rows) + 1]] <- e(-1)
      rows[[length(rows) + 1]] <- e(1)
      beta <- c(beta, abs(wt[k]) / 2, abs(wt[k]) / 2)
    }
  }
  list(D = if (length(rows)) do.call(rbind, rows) else matrix(0, 0, p), beta = beta)
}

# Condat-Vu primal-dual iterations on loss(a + A x) + lambda1*sum f|x| +
# lambda2*sum_r beta_r*|d_r'x| (a unpenalised), run until x, a and the duals
# stop moving (1e-14). The step takes the loss's curvature bound L over the
# region the iterates stay in (`etaBound`: Poisson has no global one).
reference_glm <- function(name, A, y, E, wt, lambda1, lambda2, family, w, factor,
                          etaBound = 3) {
  p <- ncol(A)
  rows <- convex_rows(name, E, wt, p)
  D <- rows$D
  beta <- lambda2 * rows$beta
  B <- cbind(1, A)
  curvature <- if (family == "binomial") 0.25 * max(w) else max(w) * exp(etaBound)
  L <- curvature * max(svd(B)$d)^2
  normD <- if (nrow(D)) max(svd(D)$d) else 1
  sigma <- 1 / normD
  tau <- 1 / (L / 2 + sigma * normD^2) * 0.99
  soft <- function(u, s) sign(u) * pmax(abs(u) - s, 0)
  objective <- function(x, a) {
    glm_loss_of(family, y, a + drop(A %*% x), w) +
      penalty_of(name, x, E, wt, lambda1, lambda2, 0, factor)
  }
  x <- numeric(p)
  a <- 0
  theta <- numeric(nrow(D))
  for (iteration in 1:400000) {
    eta <- a + drop(A %*% x)
    r <- w * (inverse_link_of(family, eta) - y)
    dual <- if (nrow(D)) drop(crossprod(D, theta)) else 0
    xn <- soft(x - tau * (drop(crossprod(A, r)) + dual), tau * lambda1 * factor)
    an <- a - tau * sum(r)
    thetaNew <- if (nrow(D)) pmin(pmax(theta + sigma * drop(D %*% (2 * xn - x)), -beta), beta)
                else theta
    moved <- max(abs(c(xn - x, an - a, thetaNew - theta)))
    x <- xn
    a <- an
    theta <- thetaNew
    if (moved < 1e-14) break
  }
  list(x = x, a = a, objective = objective(x, a))
}

graph_problem <- function(family, seed = 4) {
  set.seed(seed)
  n <- 40
  p <- 8
  A <- matrix(rnorm(n * p), n, p)
  eta <- drop(A %*% c(1, 1, 0.8, 0, 0, -0.7, 0, 0)) * 0.6
  y <- if (family == "binomial") rbinom(n, 1, 1 / (1 + exp(-eta))) else rpois(n, exp(eta))
  list(A = A, y = y, E = rbind(c(1, 2, 3, 4, 5, 6, 1), c(2, 3, 4, 5, 6, 7, 8)),
       wt = c(1, 0.5, -1, 2, 0.7, -0.4, 1), w = rep(c(1, 2, 0.5, 1.5), length.out = n))
}

test_that("the convex graph penalties of a GLM match a proximal-gradient reference", {
  for (family in c("binomial", "poisson")) {
    G <- graph_problem(family)
    factor <- c(0, 1, 1, 0.5, 2, 1, 1, 1)
    for (name in c("edgediff", "edgemax")) {
      lambda1 <- 1.5
      lambda2 <- 2
      ours <- do.call(edgesolve, c(list(name, G$A, G$y, G$E, lambda1, lambda2, wt = G$wt,
                                        family = family, weights = G$w, intercept = TRUE,
                                        penalty.factor = factor, info = TRUE), glm_tight))
      # The reference's step bound from the region around the fit.
      reference <- reference_glm(name, G$A, G$y, G$E, G$wt, lambda1, lambda2, family, G$w,
                                 factor, etaBound = max(ours$info$intercept + G$A %*% ours$x) + 1)
      label <- paste(family, name)
      expect_identical(ours$info$status, "converged", label = label)
      expect_lte(abs(ours$info$objective - reference$objective) / abs(reference$objective),
                 1e-9, label = paste(label, "objective"))
      expect_lte(max(abs(ours$x - reference$x)), 1e-5, label = paste(label, "x"))
      expect_lte(abs(ours$info$intercept - reference$a), 1e-5, label = paste(label, "a"))
    }
  }
})

test_that("the DC penalties of a GLM never end above their convex start", {
  # The first pass of each DC plug-in from x = 0 is a convex problem:
  # the capped terms uncapped (weight lambda/tau), and the magnitude term
  # as 2*lambda2*max(|x_i|, |x_j|).
  starts <- list(edgediff_capcoef = function(l1, l2, tau) list("edgediff", l1 / tau, l2),
                 edgediff_capedge = function(l1, l2, tau) list("edgediff", l1, l2 / tau),
                 edgediff_capboth = function(l1, l2, tau) list("edgediff", l1 / tau, l2 / tau),
                 edgemag = function(l1, l2, tau) list("edgemax", l1, 2 * l2),
                 edgemag_capboth = function(l1, l2, tau) list("edgemax", l1 / tau, 2 * l2 / tau))
  for (family in c("binomial", "poisson")) {
    G <- graph_problem(family, seed = 9)
    factor <- c(1, 1, 0, 1, 1, 2, 1, 1)
    tau <- 0.3
    for (name in names(starts)) {
      start <- starts[[name]](0.8, 1, tau)
      common <- list(G$A, G$y, G$E, wt = if (start[[1]] == "edgemax") abs(G$wt) else G$wt,
                     family = family, weights = G$w, intercept = TRUE, penalty.factor = factor)
      convex <- do.call(edgesolve, c(list(start[[1]]), common[1:3], list(start[[2]], start[[3]]),
                                     common[-(1:3)], list(info = TRUE), glm_tight))
      # The convex pass, against the reference too.
      reference <- reference_glm(start[[1]], G$A, G$y, G$E, common$wt, start[[2]], start[[3]],
                                 family, G$w, factor, etaBound = max(G$A %*% convex$x) + 1)
      expect_lte(abs(convex$info$objective - reference$objective) / abs(reference$objective),
                 1e-9, label = paste(family, name, "convex pass"))
      dc <- do.call(edgesolve, c(list(name), common[1:3], list(0.8, 1), common[-(1:3)],
                                 list(tau = tau, info = TRUE), glm_tight))
      objective_at <- function(x, a) {
        glm_loss_of(family, G$y, a + drop(G$A %*% x), G$w) +
          penalty_of(name, x, G$E, common$wt, 0.8, 1, tau, factor)
      }
      expect_true(all(is.finite(dc$x)), label = name)
      expect_equal(dc$info$objective, objective_at(dc$x, dc$info$intercept), tolerance = 1e-10,
                   label = paste(family, name, "objective"))
      expect_lte(dc$info$objective,
                 objective_at(convex$x, convex$info$intercept) * (1 + 1e-10),
                 label = paste(family, name, "below its convex start"))
    }
  }
})

test_that("integer weights give the fit of the rows repeated", {
  G <- graph_problem("binomial", seed = 12)
  counts <- rep(c(1, 2, 3, 1, 2), length.out = nrow(G$A))
  rows <- rep(seq_len(nrow(G$A)), counts)
  for (name in c("edgediff", "edgemax", "edgediff_capboth")) {
    weighted <- do.call(edgesolve, c(list(name, G$A, G$y, G$E, 1, 1.5, wt = abs(G$wt),
                                          family = "binomial", weights = counts,
                                          intercept = TRUE, info = TRUE), glm_tight))
    repeated <- do.call(edgesolve, c(list(name, G$A[rows, ], G$y[rows], G$E, 1, 1.5,
                                          wt = abs(G$wt), family = "binomial", intercept = TRUE,
                                          info = TRUE), glm_tight))
    expect_lte(max(abs(weighted$x - repeated$x)), 1e-8, label = name)
    expect_lte(abs(weighted$info$intercept - repeated$info$intercept), 1e-8, label = name)
  }
})

test_that("an unpenalised feature meets its exact KKT condition", {
  for (family in c("binomial", "poisson")) {
    G <- graph_problem(family, seed = 14)
    factor <- c(0, 1, 1, 1, 0, 1, 1, 1)
    fit <- do.call(edgediff, c(list(G$A, G$y, NULL, 3, 0, family = family, weights = G$w,
                                    penalty.factor = factor, intercept = TRUE, info = TRUE),
                               glm_tight))
    eta <- fit$info$intercept + drop(G$A %*% fit$x)
    gradient <- drop(crossprod(G$A, G$w * (G$y - inverse_link_of(family, eta))))
    scale <- max(abs(crossprod(G$A, G$w * G$y)))
    # Relative to max|A'wy|: 1e-9 to 4e-12 measured at aRelTol = 1e-10 to 1e-12.
    expect_lte(max(abs(gradient[factor == 0])) / scale, 1e-8, label = family)
    expect_lte(abs(sum(G$w * (G$y - inverse_link_of(family, eta)))) / scale, 1e-8,
               label = paste(family, "intercept"))
    # A zero factor keeps the feature in every working set: the same
    # answer without working sets.
    off <- do.call(edgediff, c(list(G$A, G$y, NULL, 3, 0, family = family, weights = G$w,
                                    penalty.factor = factor, intercept = TRUE,
                                    workingSet = "off"), glm_tight))
    expect_lte(max(abs(off - fit$x)), 1e-7, label = family)
  }
})

test_that("data without a finite fit end in an error or a reported status", {
  n <- 30
  A <- cbind(seq(-1, 1, length.out = n), cos(1:n))
  separable <- as.double(A[, 1] > 0)
  fit <- edgediff(A, separable, NULL, 1e-6, 0, family = "binomial", intercept = TRUE,
                  aRelTol = 1e-8, info = TRUE)
  expect_identical(fit$info$status, "saturated")
  expect_gt(fit$info$devianceRatio, 0.999)
  expect_true(all(is.finite(fit$x)) && is.finite(fit$info$intercept))

  expect_error(edgediff(A, rep(0, n), NULL, 0.1, 0, family = "poisson", intercept = TRUE,
                        aRelTol = 1e-6), "no positive count", class = "edgediff_invalidInput")
  expect_error(edgediff(A, rep(1, n), NULL, 0.1, 0, family = "binomial", intercept = TRUE,
                        aRelTol = 1e-6), "one class", class = "edgediff_invalidInput")
  one <- c(1, rep(0, n - 1))
  expect_error(edgediff(A, separable, NULL, 0.1, 0, family = "binomial", intercept = TRUE,
                        weights = one, aRelTol = 1e-6), "one class")
  counted <- edgediff(A, rep(3, n), NULL, 0.1, 0, family = "poisson", intercept = TRUE,
                      weights = one, aRelTol = 1e-8, info = TRUE)
  expect_true(all(is.finite(counted$x)))
  expect_identical(counted$info$status, "saturated")
  overflow <- edgediff(A, rep(3, n), NULL, 0.1, 0, family = "poisson", offset = rep(800, n),
                       aRelTol = 1e-8, info = TRUE)
  expect_identical(overflow$info$status, "diverged")
  expect_true(all(is.finite(overflow$x)))

  expect_error(edgediff(A, c(0.5, separable[-1]), NULL, 0.1, 0, family = "binomial"),
               "0 or 1", class = "edgediff_invalidInput")
  expect_error(edgediff(A, c(-1, separable[-1]), NULL, 0.1, 0, family = "poisson"),
               "counts", class = "edgediff_invalidInput")
  expect_error(edgediff(A, separable, NULL, 0.1, 0, family = "logistic"),
               "'gaussian', 'binomial' or 'poisson'", class = "edgediff_invalidOption")
  expect_error(edgediff(A, separable, NULL, 0.1, 0, weights = c(-1, rep(1, n - 1))),
               "weights must not be negative", class = "edgediff_invalidOption")
  expect_error(edgediff(A, separable, NULL, 0.1, 0, weights = rep(0, n)), "not all be 0")
  expect_error(edgediff(A, separable, NULL, 0.1, 0, penalty.factor = c(1, -2)),
               "penaltyFactor must not be negative", class = "edgediff_invalidOption")
  expect_error(edgediff(A, separable, NULL, 0.1, 0, offset = rep(NaN, n)), "offset must be finite")
  expect_error(edgediff(A, factor(c("a", "b", "c"))[rep(1:3, 10)], NULL, 0.1, 0,
                        family = "binomial"), "two levels")
})

test_that("the model options given as their defaults change no bit", {
  P <- small_problem()
  for (name in solver_names()) {
    tau <- if (name %in% capped_names()) list(tau = 0.2) else list()
    plain <- do.call(edgesolve, c(list(name, P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt),
                                  tau))
    factors <- do.call(edgesolve, c(list(name, P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt,
                                         family = "gaussian", intercept = FALSE,
                                         penalty.factor = rep(1, P$p)), tau))
    expect_identical(factors, plain, label = name)
  }
})

test_that("Gaussian weights and intercept are weighted least squares", {
  P <- small_problem()
  w <- rep(c(1, 2, 3), 4)
  fit <- edgediff(P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt, weights = w, intercept = TRUE,
                  aRelTol = 1e-12, aMaxIter = 1e6, info = TRUE)
  rows <- rep(seq_len(P$n), w)
  centred <- scale(P$A[rows, ], scale = FALSE)
  repeated <- edgediff(centred, P$y[rows] - mean(P$y[rows]), P$E, P$lambda1, P$lambda2,
                       wt = P$wt, aRelTol = 1e-12, aMaxIter = 1e6)
  expect_lte(max(abs(fit$x - repeated)), 1e-8)
  expect_equal(fit$info$intercept,
               mean(P$y[rows]) - sum(colMeans(P$A[rows, ]) * repeated), tolerance = 1e-8)
  expect_identical(fit$info$outerIterations, 1)
})
