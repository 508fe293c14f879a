# Without edges (or with lambda2 = 0) edgediff is the lasso, and cv.edgediff
# on glmnet's footing (the same folds, standardize and intercept, lambda on
# glmnet's per-sample scale) must give cv.glmnet's lambda.min and lambda.1se
# and its coefficients. Both sides are solved far below the tolerance of the
# comparison: glmnet with thresh = 1e-15, the ADMM with aRelTol = 1e-9 where
# the call layer knows that option, else with a tight absolute aTol and
# rho = n.

tight_options <- function(n) {
  P <- small_problem()
  knows_rel_tol <- tryCatch({
    edgediff(P$A, P$y, P$E, 0.3, 0.4, aRelTol = 1e-9)
    TRUE
  }, edgediff_unknownOption = function(w) FALSE)
  if (knows_rel_tol) list(aRelTol = 1e-9, aMaxIter = 1e6)
  else list(aTol = 1e-12, aMaxIter = 1e6, rho = n)
}

glmnet_problem <- function(n = 120, p = 15, seed = 7) {
  set.seed(seed)
  A <- matrix(rnorm(n * p), n, p) %*% diag(seq(0.5, 3, length.out = p))
  A <- A + 2  # columns with a mean and unequal spread: centring and scaling matter
  beta <- c(2, -1.5, 1, 0, 0, 0.5, rep(0, p - 6))
  y <- drop(A %*% beta) + 3 + rnorm(n, sd = 1.5)
  list(A = A, y = y, foldid = sample(rep(1:5, length.out = n)))
}

test_that("cv.edgediff without edges is cv.glmnet's lasso", {
  skip_if_not_installed("glmnet")
  G <- glmnet_problem()
  n <- nrow(G$A)
  for (setting in list(c(standardize = TRUE, intercept = TRUE), c(FALSE, TRUE), c(TRUE, FALSE))) {
    standardize <- setting[[1]]
    intercept <- setting[[2]]
    # One lambda grid for both (glmnet's own for these data): given no grid,
    # cv.glmnet fits each fold on a grid of the fold's own and interpolates.
    lambda <- glmnet::glmnet(G$A, G$y, standardize = standardize, intercept = intercept,
                             nlambda = 30, lambda.min.ratio = 1e-3)$lambda
    reference <- glmnet::cv.glmnet(G$A, G$y, foldid = G$foldid, standardize = standardize,
                                   intercept = intercept, thresh = 1e-15, lambda = lambda,
                                   maxit = 1e7)
    fit <- do.call(cv.edgediff, c(list(G$A, G$y, NULL, lambda = lambda,
                                       foldid = G$foldid, standardize = standardize,
                                       intercept = intercept), tight_options(n)))
    label <- sprintf("standardize = %s, intercept = %s", standardize, intercept)
    expect_equal(fit$cvm[, 1], reference$cvm, tolerance = 1e-6, label = label)
    expect_equal(fit$lambda.min, reference$lambda.min, label = label)
    expect_equal(fit$lambda.1se, reference$lambda.1se, label = label)
    for (s in c("lambda.min", "lambda.1se")) {
      ours <- as.vector(coef(fit, s = s))
      theirs <- as.vector(as.matrix(coef(reference, s = s)))
      expect_lte(max(abs(ours - theirs)) / max(abs(theirs)), 1e-6, label = paste(label, s))
    }
  }
})

test_that("with edges and lambda2 = 0 the edges change nothing", {
  G <- glmnet_problem()
  E <- cbind(1:14, 2:15)
  tight <- tight_options(nrow(G$A))
  without <- do.call(cv.edgediff, c(list(G$A, G$y, NULL, lambda = c(0.5, 0.2, 0.05),
                                         foldid = G$foldid), tight))
  with <- do.call(cv.edgediff, c(list(G$A, G$y, E, lambda = c(0.5, 0.2, 0.05),
                                      foldid = G$foldid, ratio = 0), tight))
  expect_equal(with$cvm, without$cvm, tolerance = 1e-8)
  expect_equal(coef(with, s = "lambda.min"), coef(without, s = "lambda.min"), tolerance = 1e-8)
})
