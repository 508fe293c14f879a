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
    edgesolve(job$name, Q$A, Q$y, Q$E, c(0.1, 0.3), 0.2, solver = job$route)
  }
  serial <- lapply(seq_len(nrow(jobs)), run)
  forked <- parallel::mclapply(seq_len(nrow(jobs)), run, mc.cores = 4)
  if (Sys.getenv("OPENBLAS_NUM_THREADS") == "1") {
    expect_identical(forked, serial)
  } else {
    expect_equal(forked, serial, tolerance = 1e-12)
  }
})
