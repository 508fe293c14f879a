# Matrix's sparse designs: the x of the dense copy for every solver, route,
# stop and class; bad sparse input; the caller's matrix left as it was;
# Diagonal(p) on a chain; cv.edgediff standardising without densifying.

sparse_case <- function(n, p, seed) {
  set.seed(seed)
  A <- matrix(rnorm(n * p) * (runif(n * p) < 0.6), n, p)
  y <- drop(A %*% c(rep(1.5, 3), rep(0, p - 5), -1, 1)) + 0.1 * rnorm(n)
  list(A = A, y = y, E = rbind(c(1:(p - 1), 1), c(2:p, p)),
       wt = ifelse(seq_len(p) %% 3 == 2, -0.5, 1))
}

relative_gap <- function(a, b) sqrt(sum((a - b)^2)) / max(sqrt(sum(b^2)), 1e-300)

test_that("a sparse A gives the x of its dense copy: every solver, route, stop and class", {
  skip_if_not_installed("Matrix")
  stops <- list(aTol = list(aTol = 1e-10, aMaxIter = 50000),
                relative = list(aRelTol = 1e-12, workingSet = "auto"))
  for (shape in list(c(14, 8), c(10, 30))) {
    P <- sparse_case(shape[1], shape[2], 3)
    S <- Matrix::Matrix(P$A, sparse = TRUE)
    forms <- list(C = S, T = methods::as(S, "TsparseMatrix"), R = methods::as(S, "RsparseMatrix"))
    for (name in solver_names()) for (solver in c("dense", "lowrank")) for (stop in names(stops)) {
      run <- function(A) {
        do.call(edgesolve, c(list(name, A, P$y, P$E, c(0.6, 0.3, 0.15), 0.3, wt = P$wt, tau = 0.3,
                                  solver = solver, info = TRUE), stops[[stop]]))
      }
      dense <- run(P$A)
      what <- sprintf("%s, n = %d, p = %d, %s, %s", name, shape[1], shape[2], solver, stop)
      first <- NULL
      for (form in names(forms)) {
        fit <- run(forms[[form]])
        same <- identical(lapply(fit$info, `[[`, "iterations"),
                          lapply(dense$info, `[[`, "iterations"))
        bound <- if (!same) 1e-10 else if (solver == "lowrank" && shape[2] < shape[1]) 1e-11 else 1e-12
        expect_lte(relative_gap(fit$x, dense$x), bound, label = paste(what, form))
        expect_identical(vapply(fit$info, `[[`, "", "solver"),
                         vapply(dense$info, `[[`, "", "solver"), label = paste(what, form))
        # Every class becomes the same dgCMatrix: the same bits.
        if (is.null(first)) first <- fit$x else expect_identical(fit$x, first, label = paste(what, form))
      }
    }
  }
})

test_that("bad sparse input is refused with its position; the caller's matrix is unchanged", {
  skip_if_not_installed("Matrix")
  P <- sparse_case(12, 6, 4)
  S <- Matrix::Matrix(P$A, sparse = TRUE)
  kept <- S
  x <- edgediff(S, P$y, P$E, 0.3, 0.4, wt = P$wt)
  expect_identical(S, kept)
  cases <- list(
    list("NaN stored", Matrix::sparseMatrix(i = c(1, 8), j = c(1, 3), x = c(1, NaN), dims = c(12, 6)),
         "A must be finite; A\\(8,3\\) is NaN"),
    list("NA stored", Matrix::sparseMatrix(i = c(1, 8), j = c(1, 3), x = c(1, NA), dims = c(12, 6)),
         "A must be finite; A\\(8,3\\) is NA \\(a missing value\\)"),
    list("Inf from duplicate triplets",
         Matrix::sparseMatrix(i = c(4, 4), j = c(5, 5), x = c(Inf, 1), dims = c(12, 6), repr = "T"),
         "A must be finite; A\\(4,5\\) is Inf"),
    list("pattern only", Matrix::sparseMatrix(i = 1:6, j = 1:6, dims = c(12, 6)),
         "pattern-only sparse 12-by-6 ngCMatrix, which holds no numbers"),
    list("logical", Matrix::Matrix(P$A > 0, sparse = TRUE), "logical sparse 12-by-6 lgCMatrix"))
  for (case in cases) {
    expect_error(edgediff(case[[2]], P$y, P$E, 0.1, 0.1), case[[3]],
                 class = "edgediff_invalidInput", label = case[[1]])
  }
  # Duplicate triplets are summed, explicit zeros are zeros.
  half <- Matrix::summary(S)
  split <- Matrix::sparseMatrix(i = c(half$i, half$i[1]), j = c(half$j, half$j[1]),
                                x = c(half$x[1] / 2, half$x[-1], half$x[1] / 2), dims = dim(S),
                                repr = "T")
  zeros <- S
  zeros@x[2] <- 0  # stored, not dropped
  expected <- P$A
  expected[half$i[2], half$j[2]] <- 0
  expect_lte(relative_gap(edgediff(split, P$y, P$E, 0.3, 0.4, wt = P$wt),
                          edgediff(P$A, P$y, P$E, 0.3, 0.4, wt = P$wt)), 1e-12)
  expect_lte(relative_gap(edgediff(zeros, P$y, P$E, 0.3, 0.4, wt = P$wt),
                          edgediff(expected, P$y, P$E, 0.3, 0.4, wt = P$wt)), 1e-12)
})

test_that("Diagonal(p) on a chain takes the chain route with the bits of the dense identity", {
  skip_if_not_installed("Matrix")
  p <- 2000
  y <- sin(seq_len(p) / 50) + (seq_len(p) %% 400 < 200)
  E <- rbind(1:(p - 1), 2:p)
  s <- edgediff(Matrix::Diagonal(p), y, E, 0, 0.8, aRelTol = 1e-10, info = TRUE)
  d <- edgediff(diag(p), y, E, 0, 0.8, aRelTol = 1e-10, info = TRUE)
  expect_identical(c(s$info$solver, d$info$solver), c("chain", "chain"))
  expect_identical(s$x, d$x)
})

test_that("diagonal Matrix classes are read as the dgCMatrix they equal, with the same bits", {
  skip_if_not_installed("Matrix")
  p <- 30
  y <- cos(seq_len(p) / 3) * 4 + seq_len(p) / 10
  E <- rbind(1:(p - 1), 2:p)
  d <- seq_len(p) / 7
  unit <- Matrix::.sparseDiagonal(p)  # unit triangular, nothing stored
  offDiagonal <- Matrix::sparseMatrix(i = c(1, 2), j = c(4, 9), x = c(0.5, -2), dims = c(p, p),
                                      triangular = TRUE)  # unit diagonal and two entries
  cases <- list(
    list("Diagonal(p)", Matrix::Diagonal(p), diag(p)),
    list("Diagonal(x = d)", Matrix::Diagonal(x = d), diag(d)),
    list(".sparseDiagonal(p)", unit, diag(p)),
    list("unit triangular with entries", offDiagonal, as.matrix(offDiagonal)))
  for (case in cases) {
    general <- methods::as(methods::as(case[[2]], "CsparseMatrix"), "generalMatrix")
    for (lambda1 in c(0, 0.2)) {
      s <- edgediff(case[[2]], y, E, lambda1, 0.6, aRelTol = 1e-10, info = TRUE)
      g <- edgediff(general, y, E, lambda1, 0.6, aRelTol = 1e-10, info = TRUE)
      expect_identical(s$x, g$x, info = case[[1]])
      expect_identical(s$info$solver, g$info$solver, info = case[[1]])
      # The dense copy: a route of its own, the same answer to the certified gap.
      f <- edgediff(case[[3]], y, E, lambda1, 0.6, aRelTol = 1e-10)
      expect_lte(max(abs(s$x - f)), 1e-7 * max(1, abs(f)), label = case[[1]])
    }
  }
})

test_that("an m-by-2 edge list with an endpoint out of range is named by its row and column", {
  A <- diag(5)
  y <- 1:5
  for (bad in list(list(cbind(c(1, 2, 3), c(2, 3, 6)), "E\\[3, 2\\] = 6"),
                   list(cbind(c(1, 2.5, 0.5), c(2, 3, 4)), "E\\[3, 1\\] = 0.5"),
                   list(cbind(c(1, 2, 3), c(2, Inf, 4)), "E\\[2, 2\\] = Inf"),
                   list(cbind(c(1L, 2L, 3L), c(2L, 3L, 4L)), NA))) {
    if (is.na(bad[[2]])) {
      expect_length(edgediff(A, y, bad[[1]], 0, 0.5), 5)
    } else {
      expect_error(edgediff(A, y, bad[[1]], 0, 0.5), bad[[2]], class = "edgediff_invalidInput")
    }
  }
})

test_that("cv.edgediff standardises a sparse A without densifying it: the dense fit's choices", {
  skip_if_not_installed("Matrix")
  P <- sparse_case(40, 12, 9)
  A <- P$A + 0.5 * (P$A != 0)
  y <- P$y + 3
  S <- Matrix::Matrix(A, sparse = TRUE)
  for (standardize in c(TRUE, FALSE)) for (intercept in c(TRUE, FALSE)) {
    what <- sprintf("standardize = %s, intercept = %s", standardize, intercept)
    args <- list(y = y, E = P$E, nlambda = 5, foldid = rep(1:4, 10), standardize = standardize,
                 intercept = intercept, aRelTol = 1e-11, aMaxIter = 1e5)
    dense <- do.call(cv.edgediff, c(list(A), args))
    sparse <- do.call(cv.edgediff, c(list(S), args))
    expect_equal(sparse$lambda, dense$lambda, tolerance = 1e-12, label = what)
    expect_equal(sparse$cvm, dense$cvm, tolerance = 1e-7, label = what)
    # The fits on all data, every curve: the same coefficients and intercepts.
    for (k in seq_along(dense$fit$beta)) {
      expect_equal(as.matrix(sparse$fit$beta[[k]]), as.matrix(dense$fit$beta[[k]]),
                   tolerance = 1e-7, label = what)
    }
    expect_equal(sparse$fit$a0, dense$fit$a0, tolerance = 1e-7, label = what)
    # The sparse products sum in another order than the BLAS, so the last
    # bits differ: the choice is compared where no other grid point comes
    # within 1e-6 of the minimum (a closer one is a tie at this accuracy).
    cvm <- sort(as.vector(dense$cvm))
    if (cvm[2] - cvm[1] > 1e-6 * abs(cvm[1])) {
      expect_identical(sparse$index["min", ], dense$index["min", ], label = what)
      expect_equal(predict(sparse, S, s = "lambda.min"), predict(dense, A, s = "lambda.min"),
                   tolerance = 1e-7, label = what)
    }
  }
})

test_that("center and scale are the dense standardised design", {
  skip_if_not_installed("Matrix")
  P <- sparse_case(10, 30, 7)
  center <- colMeans(P$A)
  scale <- sqrt(colMeans(sweep(P$A, 2, center)^2))
  D <- sweep(sweep(P$A, 2, center), 2, scale, "/")
  for (name in c("edgediff", "edgemax", "edgemag_capboth")) {
    dense <- edgesolve(name, D, P$y, P$E, c(0.5, 0.2), 0.3, wt = P$wt, tau = 0.3, aRelTol = 1e-12)
    implicit <- edgesolve(name, Matrix::Matrix(P$A, sparse = TRUE), P$y, P$E, c(0.5, 0.2), 0.3,
                          wt = P$wt, tau = 0.3, aRelTol = 1e-12, center = center, scale = scale)
    expect_lte(relative_gap(implicit, dense), 1e-10, label = name)
  }
  expect_error(edgediff(P$A, P$y, P$E, 0.1, 0.1, center = center),
               "center applies to a sparse A only", class = "edgediff_invalidOption")
})

test_that("a sparse A with the model options gives the fit of its dense copy", {
  skip_if_not_installed("Matrix")
  P <- sparse_case(24, 30, 5)
  S <- Matrix::Matrix(P$A, sparse = TRUE)
  set.seed(8)
  eta <- drop(P$A %*% c(0.8, -0.6, rep(0, 28)))
  labels <- list(binomial = rbinom(24, 1, 1 / (1 + exp(-eta))), poisson = rpois(24, exp(0.5 * eta)))
  weights <- runif(24, 0.2, 2)
  offset <- rnorm(24, sd = 0.2)
  for (family in names(labels)) for (name in c("edgediff", "edgemag")) {
    run <- function(A) {
      edgesolve(name, A, labels[[family]], P$E, c(3, 1.5), 0.5, wt = P$wt, tau = 0.3,
                family = family, weights = weights, offset = offset, intercept = TRUE,
                aRelTol = 1e-12, aMaxIter = 1e6, info = TRUE)
    }
    dense <- run(P$A)
    sparse <- run(S)
    what <- paste(family, name)
    expect_gt(max(abs(dense$x)), 0, label = what)
    expect_lte(relative_gap(sparse$x, dense$x), 1e-10, label = what)
    for (k in 1:2) {
      expect_identical(sparse$info[[k]]$status, dense$info[[k]]$status, label = what)
      expect_lte(abs(sparse$info[[k]]$intercept - dense$info[[k]]$intercept), 1e-10,
                 label = paste(what, "intercept"))
    }
  }
})

test_that("cv.edgediff of a binomial or Poisson model takes a sparse A: the dense fit's curves", {
  skip_if_not_installed("Matrix")
  P <- sparse_case(60, 12, 4)
  A <- P$A + 0.5 * (P$A != 0)
  A[, 7] <- 0  # a column without spread, held at zero
  S <- Matrix::Matrix(A, sparse = TRUE)
  set.seed(5)
  eta <- drop(A %*% c(0.8, -0.6, rep(0, 10))) * 0.7
  labels <- list(binomial = rbinom(60, 1, 1 / (1 + exp(-eta))), poisson = rpois(60, exp(0.4 * eta)))
  weights <- runif(60, 0.5, 1.5)
  for (family in names(labels)) for (standardize in c(TRUE, FALSE)) {
    what <- sprintf("%s, standardize = %s", family, standardize)
    args <- list(y = labels[[family]], E = P$E, family = family, weights = weights, nlambda = 5,
                 foldid = rep(1:4, 15), standardize = standardize, aRelTol = 1e-11,
                 aMaxIter = 1e5)
    dense <- do.call(cv.edgediff, c(list(A), args))
    sparse <- do.call(cv.edgediff, c(list(S), args))
    expect_equal(sparse$lambda, dense$lambda, tolerance = 1e-12, label = what)
    expect_equal(sparse$cvm, dense$cvm, tolerance = 1e-7, label = what)
    for (k in seq_along(dense$fit$beta)) {
      expect_equal(as.matrix(sparse$fit$beta[[k]]), as.matrix(dense$fit$beta[[k]]),
                   tolerance = 1e-7, label = what)
    }
    expect_true(all(as.matrix(dense$fit$beta[[1]])[7, ] == 0), label = what)
    expect_equal(sparse$fit$a0, dense$fit$a0, tolerance = 1e-7, label = what)
  }
})
