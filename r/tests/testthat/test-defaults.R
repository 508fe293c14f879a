# Converged by default: the functions and cv.edgediff stop at aRelTol = 1e-6
# unless the call chooses a stop, and say so when an answer did not
# converge; cv.edgediff's choices, progress, predict types and plots.

test_that("the default stop is aRelTol = 1e-6, silent when it converges; rho or aTol is the classic stop", {
  P <- small_problem()
  expect_silent(fit <- edgediff(P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt, info = TRUE))
  expect_identical(fit$info$status, "converged")
  expect_identical(fit$x, edgediff(P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt, aRelTol = 1e-6))
  # One option away, the classic absolute test with a fixed rho.
  for (classic in list(list(rho = 5), list(aTol = 0.001), list(rho = 5, aTol = 0.001))) {
    fit <- do.call(edgediff, c(list(P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt, info = TRUE),
                               classic))
    expect_identical(fit$info$finalRho, 5, label = paste(names(classic), collapse = ", "))
    expect_identical(fit$x, edgediff(P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt, rho = 5,
                                     aTol = 0.001))
  }
  # An option whose name starts like a stop option is not one.
  expect_warning(x <- edgediff(P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt, rhoo = 1),
                 class = "edgediff_unknownOption")
  expect_identical(x, edgediff(P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt))
})

test_that("an answer that did not converge warns once, with its counts and the fix", {
  P <- small_problem()
  cases <- list(
    # options, status, fragment of the fix
    list(list(aMaxIter = 3), "iterationLimit", "raise aMaxIter"),
    list(list(rho = 5, aTol = 1e-12, aMaxIter = 3), "iterationLimit",
         "leave rho and aTol out \\(the default aRelTol = 1e-6"),
    list(list(solver_name = "edgediff_capboth", maxIter = 1, tau = 0.05), "passLimit",
         "raise maxIter"))
  for (case in cases) {
    options <- case[[1]]
    name <- if (is.null(options$solver_name)) "edgediff" else options$solver_name
    options$solver_name <- NULL
    caught <- list()
    fit <- withCallingHandlers(
      do.call(edgesolve, c(list(name, P$A, P$y, P$E, c(0.3, 0.1), P$lambda2, wt = P$wt,
                                info = TRUE), options)),
      edgediff_convergence_warning = function(w) {
        caught[[length(caught) + 1]] <<- w
        invokeRestart("muffleWarning")
      })
    label <- paste(name, paste(names(options), options, collapse = " "))
    expect_length(caught, 1)
    w <- caught[[1]]
    expect_s3_class(w, c("edgediff_convergence_warning", "edgediff_warning", "warning"))
    expect_identical(w$identifier, paste0(name, ":notConverged"), label = label)
    statuses <- vapply(fit$info, `[[`, "", "status")
    expect_true(case[[2]] %in% statuses, label = label)
    expect_identical(w$status, statuses, label = label)
    expect_match(conditionMessage(w), sprintf("of 2 path points, %d %s", sum(statuses == case[[2]]),
                                              case[[2]]), label = label)
    expect_match(conditionMessage(w), case[[3]], label = label)
    # The answer is still returned.
    expect_identical(dim(fit$x), c(as.integer(P$p), 2L))
  }
})

test_that("a y longer than the rows of A (a transposed A) is refused, as in Python", {
  P <- small_problem()
  tall <- rbind(P$A, P$A, P$A)              # 36 x 6
  y <- drop(tall %*% c(1, 1, 0, 0, -1, 1))
  expect_error(edgediff(t(tall), y, NULL, 0.1, 0), "Is A transposed\\?",
               class = "edgediff_invalidInput")
  expect_error(edgediff(P$A, c(P$y, 1), P$E, 0.3, 0.4),
               "y must have one value per row of A \\(12\\); got 13", class = "edgediff_invalidInput")
})

cv_fixture <- function() {
  set.seed(11)
  n <- 60
  p <- 15
  A <- matrix(rnorm(n * p), n, p)
  colnames(A) <- paste0("g", 1:p)
  y <- drop(A[, 1:4] %*% c(2, 2, -2, -2)) + rnorm(n)
  list(A = A, y = y, E = cbind(1:(p - 1), 2:p), foldid = rep(1:5, length.out = n))
}

test_that("1-SE is the simplest model within one standard error of the minimum", {
  # cvm, cvsd, nzero, lambda1 and lambda2 (grid points by curves); the
  # expected min and 1se (grid point, curve).
  lambda <- matrix(c(4, 3, 2, 1), 4, 2)
  cases <- list(
    list("one curve, non-zeros falling with lambda1: the largest lambda1 within",
         matrix(c(5, 3, 2.5, 2.6)), matrix(c(1, 0.4, 0.6, 0.5)), matrix(c(0, 2, 3, 5)),
         lambda[, 1, drop = FALSE], matrix(0, 4, 1), c(3, 1), c(2, 1)),
    list("one curve, a denser point at a larger lambda1: the sparser one",
         matrix(c(5, 3, 2.5, 2.6)), matrix(c(1, 0.4, 0.6, 0.5)), matrix(c(0, 6, 3, 5)),
         lambda[, 1, drop = FALSE], matrix(0, 4, 1), c(3, 1), c(3, 1)),
    list("the simplest point lies on another curve",
         cbind(c(5, 3, 2, 2.5), c(5, 2.4, 2.9, 4)), matrix(0.5, 4, 2),
         cbind(c(0, 4, 6, 8), c(0, 2, 3, 4)), lambda, cbind(0, lambda[, 2]), c(3, 1), c(2, 2)),
    list("a tie in non-zeros: the larger lambda1",
         cbind(c(5, 2.2, 2, 9), c(9, 9, 2.1, 9)), matrix(0.5, 4, 2),
         cbind(c(0, 3, 4, 8), c(0, 2, 3, 4)), lambda, cbind(0, lambda[, 2]), c(3, 1), c(2, 1)),
    list("a tie in non-zeros and lambda1: the larger lambda2",
         cbind(c(5, 2.2, 2, 9), c(9, 2.3, 2.1, 9)), matrix(0.5, 4, 2),
         cbind(c(0, 3, 4, 8), c(0, 3, 3, 4)), lambda, cbind(0, lambda[, 2]), c(3, 1), c(2, 2)),
    list("no spread: the minimum itself",
         cbind(c(3, 2, 1, 2)), matrix(0, 4, 1), matrix(c(0, 1, 2, 3)), lambda[, 1, drop = FALSE],
         matrix(0, 4, 1), c(3, 1), c(3, 1)))
  for (case in cases) {
    got <- edgediff:::select_cv(case[[2]], case[[3]], case[[5]], case[[4]], case[[6]])
    expect_identical(as.numeric(got$min), as.numeric(case[[7]]), label = case[[1]])
    expect_identical(as.numeric(got$se1), as.numeric(case[[8]]), label = case[[1]])
  }

  C <- cv_fixture()
  cv <- cv.edgediff(C$A, C$y, C$E, foldid = C$foldid, ratio = c(0, 1, 3), nlambda = 12,
                    lambda.min.ratio = 0.01)
  limit <- cv$cvm[cv$index["min", , drop = FALSE]] + cv$cvsd[cv$index["min", , drop = FALSE]]
  expect_identical(cv$nzero[cv$index["1se", , drop = FALSE]], min(cv$nzero[cv$cvm <= limit]))
  expect_lte(cv$nzero[cv$index["1se", , drop = FALSE]], cv$nzero[cv$index["min", , drop = FALSE]])
  # coef and predict at lambda.1se take its own curve.
  curve <- cv$index["1se", "curve"]
  b <- coef(cv, s = "lambda.1se")
  expect_equal(drop(b[-1, 1]), cv$fit$beta[[curve]][, cv$index["1se", "lambda"]])
  expect_identical(predict(cv, type = "coefficients"), b)
  expect_identical(predict(cv, type = "coefficients", s = "lambda.min"), coef(cv, s = "lambda.min"))
  expect_identical(unname(predict(cv, type = "nonzero")), unname(which(b[-1, 1] != 0)))
  expect_equal(predict(cv, C$A[1:4, ], type = "response"), cbind(1, C$A[1:4, ]) %*% b,
               ignore_attr = TRUE)
  expect_error(predict(cv, type = "link"), "newx is needed")
})

test_that("verbose prints per-sample lambdas, trace.it the folds done and the time left", {
  C <- cv_fixture()
  shown <- capture.output(cv <- cv.edgediff(C$A, C$y, C$E, foldid = C$foldid, ratio = c(0, 1),
                                            nlambda = 4, verbose = TRUE))
  lines <- grep("^cv.edgediff: all data \\(60 rows\\), curve 2", shown, value = TRUE)
  expect_length(lines, 4)
  printed <- as.numeric(sub(".*lambda1 = ([^,]+),.*", "\\1", lines))
  expect_equal(printed, cv$lambda[, 2], tolerance = 1e-3)
  expect_equal(as.numeric(sub(".*lambda2 = ([^ ]+) \\(per sample\\).*", "\\1", lines)),
               cv$lambda[, 2], tolerance = 1e-3)
  expect_length(grep("^cv.edgediff: fold 3 \\(48 rows\\)", shown), 8)
  quiet <- cv.edgediff(C$A, C$y, C$E, foldid = C$foldid, ratio = c(0, 1), nlambda = 4)
  expect_identical(quiet$cvm, cv$cvm)

  shown <- capture.output(traced <- cv.edgediff(C$A, C$y, C$E, foldid = C$foldid, ratio = 0,
                                                nlambda = 4, trace.it = TRUE))
  folds <- regmatches(shown, regexpr("fold [0-9]+/5 done", shown))
  expect_identical(folds, sprintf("fold %d/5 done", 1:5))
  expect_true(all(grepl("s elapsed, about [0-9.]+ s left$", grep("done,", shown, value = TRUE))))
  expect_match(shown[1], "fits on all data done in .* 5 folds to go")
  expect_identical(capture.output(invisible(cv.edgediff(C$A, C$y, C$E, foldid = C$foldid,
                                                        ratio = 0, nlambda = 4))), character(0))
})

test_that("fits that did not converge give cv.edgediff one warning", {
  C <- cv_fixture()
  caught <- 0
  withCallingHandlers(
    cv.edgediff(C$A, C$y, C$E, foldid = C$foldid, ratio = c(0, 1), nlambda = 4, aMaxIter = 2),
    edgediff_convergence_warning = function(w) {
      caught <<- caught + 1
      expect_match(conditionMessage(w), "of 48 fits \\(8 path points on all data and on 5 folds\\), [0-9]+ iterationLimit did not converge")
      expect_match(conditionMessage(w), "raise aMaxIter")
      invokeRestart("muffleWarning")
    })
  expect_identical(caught, 1)
})

test_that("the plots: a legend of the lambda2 curves with the chosen one, the choices marked, at most `top` paths in colour", {
  C <- cv_fixture()
  cv <- cv.edgediff(C$A, C$y, C$E, foldid = C$foldid, ratio = c(0, 1, 3), nlambda = 10)
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 900, height = 600)
  drawn <- plot(cv)
  path <- plot(cv, type = "path", top = 3)
  all_paths <- plot(cv, type = "path")
  grDevices::dev.off()
  on.exit(unlink(file))
  expect_gt(file.size(file), 1000)
  ratio <- cv$curves$ratio[cv$index["min", "curve"]]
  expect_identical(drawn$legend[-cv$index["min", "curve"]],
                   sprintf("lambda2/lambda1 = %g", cv$curves$ratio[-cv$index["min", "curve"]]))
  expect_identical(drawn$chosen, sprintf("lambda2/lambda1 = %g (chosen)", ratio))
  expect_identical(drawn$marked$choice, c("min", "1se"))
  expect_equal(drawn$marked$lambda, c(cv$lambda.min, cv$lambda.1se))
  expect_equal(drawn$marked$cvm, cv$cvm[cv$index[c("min", "1se"), ]])
  # The three largest coefficients at lambda.min, by name; the rest faint.
  beta <- cv$fit$beta[[cv$index["min", "curve"]]][, cv$index["min", "lambda"]]
  expect_identical(path$shown, names(sort(abs(beta), decreasing = TRUE))[1:3])
  expect_identical(path$faint, 12L)
  expect_identical(length(all_paths$shown), as.integer(sum(beta != 0)))
})
