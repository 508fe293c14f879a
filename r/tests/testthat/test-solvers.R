test_that("each solver fits the small problem, on a lambda path too, with the MEX info fields", {
  P <- small_problem()
  fields <- c("status", "solver", "iterations", "passes", "objective", "objectiveTrace",
              "residual", "change", "limitedSolves", "relPrimal", "relDual", "finalRho",
              "gap", "workingSetSize", "workingSetRounds", "setupSeconds", "solveSeconds")
  for (name in solver_names()) {
    fit <- edgesolve(name, P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt, info = TRUE)
    expect_type(fit$x, "double")
    expect_length(fit$x, P$p)
    expect_true(all(is.finite(fit$x)))
    expect_named(fit$info, fields)
    expect_equal(fit$info$status, "converged", label = name)
    expect_identical(fit$x, edgesolve(name, P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt))
    expect_identical(fit$x, do.call(name, list(P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt)))

    path <- edgesolve(name, P$A, P$y, P$E, c(0.1, 0.3, 0.6), 0.4, wt = P$wt, warmStart = FALSE,
                      info = TRUE)
    expect_equal(dim(path$x), c(P$p, 3))
    expect_length(path$info, 3)
    # Without warm starts every column is the scalar call, bit for bit.
    for (k in 1:3) {
      expect_identical(path$x[, k], edgesolve(name, P$A, P$y, P$E, c(0.1, 0.3, 0.6)[k], 0.4,
                                              wt = P$wt))
    }
  }
})

test_that("the edges may be 2-by-m, m-by-2, an igraph graph or a Matrix adjacency", {
  P <- small_problem()
  reference <- edgediff(P$A, P$y, P$E, P$lambda1, P$lambda2, wt = P$wt)
  expect_identical(edgediff(P$A, P$y, t(P$E), P$lambda1, P$lambda2, wt = P$wt), reference)
  storage.mode(P$E) <- "integer"
  expect_identical(edgediff(P$A, P$y, t(P$E), P$lambda1, P$lambda2, wt = P$wt), reference)
  skip_if_not_installed("igraph")
  # A 2-by-2 matrix is one edge per row, as R holds an edge list.
  expect_identical(edgediff(P$A, P$y, rbind(c(1, 2), c(4, 5)), 0.3, 0.4),
                   edgediff(P$A, P$y, igraph::make_graph(c(1, 2, 4, 5), n = 6, directed = FALSE),
                            0.3, 0.4))
  g <- igraph::make_graph(as.vector(P$E), n = P$p, directed = FALSE)
  igraph::E(g)$weight <- P$wt
  expect_identical(edgediff(P$A, P$y, g, P$lambda1, P$lambda2), reference)
  expect_error(edgediff(P$A, P$y, g, P$lambda1, P$lambda2, wt = P$wt),
               class = "edgediff_invalidOption")
  expect_error(edgediff(P$A, P$y, igraph::make_ring(5), 1, 1), "p = 6 vertices",
               class = "edgediff_invalidInput")
  skip_if_not_installed("Matrix")
  upper <- Matrix::sparseMatrix(i = P$E[1, ], j = P$E[2, ], x = P$wt, dims = c(P$p, P$p))
  # The upper triangle is read: a symmetric matrix gives each edge once.
  expect_identical(edgediff(P$A, P$y, upper + Matrix::t(upper), P$lambda1, P$lambda2), reference)
  expect_identical(edgediff(P$A, P$y, upper, P$lambda1, P$lambda2), reference)
})

test_that("A may be an integer matrix, a numeric data frame or a dense Matrix", {
  P <- small_problem()
  counts <- matrix(as.integer(round(10 * P$A)), P$n)
  reference <- edgediff(counts * 1, P$y, P$E, 1, 0.5)
  expect_identical(edgediff(counts, P$y, P$E, 1, 0.5), reference)
  expect_identical(unname(edgediff(as.data.frame(counts), P$y, P$E, 1, 0.5)), reference)
  skip_if_not_installed("Matrix")
  expect_identical(edgediff(Matrix::Matrix(counts * 1, sparse = FALSE), P$y, P$E, 1, 0.5),
                   reference)
})

test_that("x is named by the columns of A and the caller's arrays are not written", {
  P <- small_problem()
  colnames(P$A) <- paste0("g", 1:6)
  kept <- list(A = P$A + 0, y = P$y + 0, wt = P$wt + 0)
  x0 <- seq(0.1, 0.6, by = 0.1)
  x <- edgediff_capboth(P$A, P$y, P$E, c(0.2, 0.3), 0.1, wt = P$wt, x0 = x0, tau = 0.2)
  expect_identical(rownames(x), colnames(P$A))
  expect_identical(P$A, kept$A)
  expect_identical(P$y, kept$y)
  expect_identical(P$wt, kept$wt)
  expect_identical(x0, seq(0.1, 0.6, by = 0.1))
})

test_that("verbose prints through R's console and the result does not change", {
  P <- small_problem()
  for (name in c("edgediff", "edgemag")) {
    quiet <- edgesolve(name, P$A, P$y, P$E, 0.3, 0.4)
    shown <- capture.output(loud <- edgesolve(name, P$A, P$y, P$E, 0.3, 0.4, verbose = TRUE))
    expect_identical(loud, quiet)
    expect_match(paste(shown, collapse = "\n"), "set-up \\(dense route\\)")
  }
})

test_that("an unknown option warns with a suggestion and is ignored; NULL takes the default", {
  P <- small_problem()
  reference <- edgediff(P$A, P$y, P$E, 0.3, 0.4)
  cases <- list(list("maxiter", "did you mean 'maxIter'\\?"), list("rhoo", "did you mean 'rho'\\?"),
                list("colour", "colour is not an option and is ignored$"))
  for (case in cases) {
    arguments <- c(list(P$A, P$y, P$E, 0.3, 0.4), setNames(list(1), case[[1]]))
    w <- expect_warning(x <- do.call(edgediff, arguments), case[[2]],
                        class = "edgediff_unknownOption")
    expect_identical(w$identifier, "edgediff:unknownOption")
    expect_identical(x, reference)
  }
  expect_identical(edgediff(P$A, P$y, P$E, 0.3, 0.4, rho = NULL), reference)
})

test_that("the low-rank route agrees with the dense one for every solver", {
  W <- wide_problem()
  for (name in solver_names()) {
    # The classic stop (a fixed rho): the two routes run the same iterations.
    low <- edgesolve(name, W$A, W$y, W$E, 0.05, 0.05, solver = "lowrank", rho = 5, info = TRUE)
    dense <- edgesolve(name, W$A, W$y, W$E, 0.05, 0.05, solver = "dense", rho = 5)
    expect_identical(low$info$solver, "lowrank")
    expect_lte(sqrt(sum((low$x - dense)^2)), 1e-10 * max(1, sqrt(sum(dense^2))))
  }
})
