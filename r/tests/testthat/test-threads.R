# The threads option and the thread policy from R: the option's checks, the
# policy in edgediff_build_info(), the pool set back after a call, answers
# that differ between thread counts in the last bits only, and folds that
# run with a thread count given to cv.edgediff.

test_that("the threads option is checked like every option", {
  P <- small_problem()
  cases <- list(list(2.5, "got 2.5"), list(-1, "got -1"), list(NaN, "got NaN"),
                list("max", "got 'max'"), list(c(1, 2), "threads must be 'auto' or a whole number"),
                list(TRUE, "threads must be 'auto' or a whole number"))
  for (case in cases) {
    expect_error(edgediff(P$A, P$y, P$E, P$lambda1, P$lambda2, threads = case[[1]]),
                 case[[2]], fixed = TRUE, class = "edgediff_invalidOption")
  }
  expect_warning(edgediff(P$A, P$y, P$E, P$lambda1, P$lambda2, thread = 1),
                 "did you mean 'threads'", class = "edgediff_unknownOption")
})

test_that("build info reports the policy, and a call puts the pool back", {
  info <- edgediff_build_info()
  expect_gte(info$usableCpus, 1L)
  expect_identical(info$blasPool, info$blasThreads)
  expect_identical(info$threadedWork, 1e6)
  W <- wide_problem()
  # The classic stop with a fixed rho: the same iterations whatever the
  # threads, so the answers differ by rounding only (an adaptive rho that
  # stops at aMaxIter may take another turn for a difference in the last bit).
  one <- edgediff(W$A, W$y, W$E, 0.05, 0.05, threads = 1, solver = "lowrank", rho = 5)
  for (threads in list(2, "auto", 0)) {
    x <- edgediff(W$A, W$y, W$E, 0.05, 0.05, threads = threads, solver = "lowrank", rho = 5)
    expect_identical(edgediff_build_info()$blasThreads, info$blasThreads)
    expect_equal(x, one, tolerance = 1e-10)
  }
  expect_identical(edgediff(W$A, W$y, W$E, 0.05, 0.05, threads = 1, solver = "lowrank", rho = 5),
                   one)
})

test_that("folds on a cluster take a thread count given in ...", {
  skip_on_cran()
  set.seed(4)
  A <- matrix(rnorm(60 * 8), 60, 8)
  y <- drop(A %*% c(1, 1, 0, 0, -1, 0, 0, 0)) + 0.2 * rnorm(60)
  foldid <- rep(1:3, 20)
  serial <- cv.edgediff(A, y, rbind(1:7, 2:8), foldid = foldid, ratio = 1, nlambda = 5)
  cluster <- parallel::makeCluster(2)
  on.exit(parallel::stopCluster(cluster))
  set_paths <- function(paths) .libPaths(paths)
  environment(set_paths) <- globalenv()
  parallel::clusterCall(cluster, set_paths, .libPaths())
  given <- cv.edgediff(A, y, rbind(1:7, 2:8), foldid = foldid, ratio = 1, nlambda = 5,
                       parallel = cluster, threads = 2)
  expect_equal(given$cvm, serial$cvm, tolerance = 1e-12)
  expect_error(cv.edgediff(A, y, rbind(1:7, 2:8), foldid = foldid, ratio = 1, nlambda = 5,
                           parallel = cluster, threads = 2.5), "threads")
})
