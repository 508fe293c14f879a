# Forked workers (parallel::mclapply) each run the private OpenBLAS and the
# core in a copy of this process: their results must equal the serial ones
# (on one BLAS thread, bit for bit).

test_that("four forked workers give the serial results", {
  skip_on_os("windows")
  P <- small_problem()
  W <- wide_problem()
  jobs <- expand.grid(name = solver_names(), route = c("dense", "lowrank"),
                      stringsAsFactors = FALSE)
  run <- function(k) {
    job <- jobs[k, ]
    Q <- if (job$route == "dense") P else W
    # The classic stop (rho = 5): the wide problem's default solve would
    # stop at aMaxIter and warn in the serial run.
    edgesolve(job$name, Q$A, Q$y, Q$E, c(0.1, 0.3), 0.2, solver = job$route, rho = 5)
  }
  serial <- lapply(seq_len(nrow(jobs)), run)
  forked <- parallel::mclapply(seq_len(nrow(jobs)), run, mc.cores = 4)
  if (Sys.getenv("OPENBLAS_NUM_THREADS") == "1") {
    expect_identical(forked, serial)
  } else {
    expect_equal(forked, serial, tolerance = 1e-12)
  }
})

test_that("forked workers work after the parent's BLAS started its threads", {
  # With 4 OpenBLAS threads the parent's set-up runs threaded dgemm and
  # dpotrf (p = 400) before the fork; the children must neither hang nor
  # differ beyond the rounding a thread split may change.
  skip_on_os("windows")
  out <- run_r(c(
    "library(edgediff)",
    "set.seed(1)",
    "A <- matrix(rnorm(300 * 400), 300, 400); y <- rnorm(300); E <- cbind(1:399, 2:400)",
    "run <- function(k) edgesolve(edgesolvers()[k], A, y, E, c(5, 2), 1, aMaxIter = 50, maxIter = 3, solver = 'dense')",
    "serial <- lapply(1:7, run)",
    "forked <- parallel::mclapply(1:7, run, mc.cores = 4)",
    "cat(if (isTRUE(all.equal(forked, serial, tolerance = 1e-12))) 'equal' else 'DIFFERENT', '\\n')"),
    env = "OPENBLAS_NUM_THREADS=4")
  expect_true("equal " %in% out)
})
