cv_problem <- function(n = 60, p = 12, seed = 3) {
  set.seed(seed)
  A <- matrix(rnorm(n * p), n, p) %*% diag(seq(0.5, 2, length.out = p)) + 1
  colnames(A) <- paste0("g", 1:p)
  y <- drop(A %*% c(1, 1, 1, -1, -1, rep(0, p - 5))) + 2 + rnorm(n)
  list(A = A, y = y, E = cbind(1:(p - 1), 2:p), foldid = sample(rep(1:4, length.out = n)))
}

test_that("cv.edgediff returns glmnet's fields, and the fits are on the original scale", {
  C <- cv_problem()
  cv <- cv.edgediff(C$A, C$y, C$E, foldid = C$foldid, ratio = c(0, 1), nlambda = 8)
  expect_s3_class(cv, "cv.edgediff")
  expect_equal(dim(cv$cvm), c(8, 2))
  expect_equal(dim(cv$cvsd), c(8, 2))
  expect_equal(dim(cv$nzero), c(8, 2))
  expect_true(cv$lambda.min %in% cv$lambda[, cv$index["min", "curve"]])
  expect_gte(cv$lambda.1se, cv$lambda.min)
  # The choices follow their rules on the grid.
  expect_equal(cv$cvm[cv$index["min", , drop = FALSE]], min(cv$cvm))
  limit <- min(cv$cvm) + cv$cvsd[cv$index["min", , drop = FALSE]]
  curve <- cv$index["min", "curve"]
  expect_equal(cv$lambda.1se, max(cv$lambda[cv$cvm[, curve] <= limit, curve]))
  # The fit at lambda.min is the solver's on the standardised data (with
  # cv.edgediff's default stop), scaled back.
  centre <- colMeans(C$A)
  spread <- sqrt(colMeans(sweep(C$A, 2, centre)^2))
  scaled <- sweep(sweep(C$A, 2, centre), 2, spread, "/")
  k <- cv$index["min", "lambda"]
  n <- nrow(C$A)
  x <- edgediff(scaled, C$y - mean(C$y), C$E, n * cv$lambda[, curve], n * cv$lambda2.min /
                  cv$lambda.min * cv$lambda[, curve], aRelTol = 1e-6)
  b <- coef(cv, s = "lambda.min")
  expect_equal(rownames(b), c("(Intercept)", colnames(C$A)))
  expect_equal(b[-1, 1], x[, k] / spread, tolerance = 1e-12, ignore_attr = TRUE)
  expect_equal(b[1, 1], mean(C$y) - sum(centre * b[-1, 1]), tolerance = 1e-12)
  # predict is coef applied to newx; a numeric s between grid points interpolates.
  expect_equal(predict(cv, C$A[1:5, ], s = "lambda.min"), cbind(1, C$A[1:5, ]) %*% b,
               ignore_attr = TRUE)
  lambda <- cv$lambda[, curve]
  middle <- (lambda[2] + lambda[3]) / 2
  expect_equal(drop(coef(cv, s = middle)), drop(coef(cv, s = lambda[2]) + coef(cv, s = lambda[3])) / 2)
  expect_equal(drop(coef(cv, s = lambda[3])), drop(rbind(cv$fit$a0[3, curve], cv$fit$beta[[curve]][, 3, drop = FALSE])),
               ignore_attr = TRUE)
})

test_that("print and both plots run and say what was chosen", {
  C <- cv_problem()
  cv <- cv.edgediff(C$A, C$y, C$E, "edgediff_capboth", foldid = C$foldid, ratio = c(0, 1),
                    tau = c(0.1, 0.5), nlambda = 6)
  shown <- capture.output(print(cv))
  expect_match(paste(shown, collapse = "\n"), "min .*\n1se ")
  expect_true(any(grepl("Tau", shown)))
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  plot(cv)
  plot(cv, type = "path")
  grDevices::dev.off()
  expect_gt(file.size(file), 1000)
  unlink(file)
})

test_that("the folds give the same result serially, through foreach and on a cluster", {
  C <- cv_problem()
  serial <- cv.edgediff(C$A, C$y, C$E, foldid = C$foldid, ratio = c(0, 3), nlambda = 6)
  expect_warning(unregistered <- cv.edgediff(C$A, C$y, C$E, foldid = C$foldid, ratio = c(0, 3),
                                             nlambda = 6, parallel = TRUE),
                 class = "edgediff_parallelUnavailable")
  expect_identical(unregistered$cvm, serial$cvm)
  skip_on_cran()
  cluster <- parallel::makeCluster(2)
  on.exit(parallel::stopCluster(cluster))
  # The workers find the package where this process does.
  set_paths <- function(paths) .libPaths(paths)
  environment(set_paths) <- globalenv()
  parallel::clusterCall(cluster, set_paths, .libPaths())
  on_cluster <- cv.edgediff(C$A, C$y, C$E, foldid = C$foldid, ratio = c(0, 3), nlambda = 6,
                            parallel = cluster)
  expect_equal(on_cluster$cvm, serial$cvm, tolerance = 1e-12)
  skip_if_not_installed("doParallel")
  doParallel::registerDoParallel(cluster)
  on.exit(foreach::registerDoSEQ(), add = TRUE, after = FALSE)
  through_foreach <- cv.edgediff(C$A, C$y, C$E, foldid = C$foldid, ratio = c(0, 3), nlambda = 6,
                                 parallel = TRUE)
  expect_equal(through_foreach$cvm, serial$cvm, tolerance = 1e-12)
})

test_that("an unknown option warns once, and bad settings are refused", {
  C <- cv_problem()
  expect_warning(cv.edgediff(C$A, C$y, C$E, foldid = C$foldid, nlambda = 3, ratio = 1, rhoo = 2),
                 "did you mean 'rho'", class = "edgediff_unknownOption")
  cases <- list(
    list(list(penalty = "lasso"), "penalty must be one of"),
    list(list(nfolds = 1), "nfolds must be a number in 2..n"),
    list(list(foldid = 1:3), "foldid must hold n = 60 fold labels"),
    list(list(lambda = c(1, -1)), "lambda must be finite values >= 0"),
    list(list(ratio = 1, lambda2 = 1), "give lambda2 or ratio, not both"),
    list(list(tau = 0.1), "tau is not read by edgediff"))
  for (case in cases) {
    expect_error(do.call(cv.edgediff, c(list(C$A, C$y, C$E), case[[1]])), case[[2]],
                 class = "edgediff_invalidInput")
  }
  expect_error(cv.edgediff(C$A, C$y, C$E, rho = -1, nlambda = 3, ratio = 1),
               class = "edgediff_invalidOption")
  expect_error(cv.edgediff(C$A, factor(C$y), C$E), "y must be a numeric vector")
  C$A[7, 3] <- NA
  expect_error(cv.edgediff(C$A, C$y, C$E), "A must be finite; A\\(7,3\\) is NA",
               class = "edgediff_invalidInput")
})
