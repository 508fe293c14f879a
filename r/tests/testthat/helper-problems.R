# The small problem of the Octave suite (12 samples, 6 coefficients, 5 edges
# of mixed signs) and a wide one for the low-rank route.
small_problem <- function() {
  n <- 12
  p <- 6
  A <- sin(outer(1:n, 1:p) * 0.37) + 0.2 * cos((1:n) * 0.5)
  list(A = A, y = drop(A %*% c(1.5, 1.4, 0, 0, -1, 1)) + 0.1 * cos(1:n),
       E = rbind(1:5, 2:6), wt = c(1, -1, 0.5, 2, -0.7), lambda1 = 0.3, lambda2 = 0.4,
       n = n, p = p)
}

wide_problem <- function() {
  A <- matrix(sin(1:720), 12, 60)
  list(A = A, y = cos(1:12), E = rbind(1:59, 2:60))
}

solver_names <- function() edgesolvers()

# The solvers with a cap level tau.
capped_names <- function() {
  c("edgediff_capcoef", "edgediff_capedge", "edgediff_capboth", "edgemag_capboth")
}

# An R process running `code` with the package of this test run; one that
# hangs is stopped after 5 minutes (its output then lacks what the test
# looks for).
run_r <- function(code, env = character()) {
  script <- tempfile(fileext = ".R")
  writeLines(code, script)
  on.exit(unlink(script))
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          env = c(paste0("R_LIBS=", libs), env), stdout = TRUE, stderr = TRUE, timeout = 300)
}
