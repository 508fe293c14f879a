# The package uses a 64-bit-integer BLAS/LAPACK of its own and never the one
# R holds under the same names (libR links a 32-bit-integer BLAS and LAPACK:
# dgemv_, dgemm_, dsyrk_, dtrsm_, dpotrf_, dpotrs_), and the low-rank route's
# sparse Cholesky (the shared CHOLMOD) runs its simplicial path, which calls
# no BLAS.
#
# 1. In the file: none of the routines is imported, each is defined inside
#    the library, and R_init_edgediff with the three .Call routines are its
#    only exports; CHOLMOD's factorisation is imported from libcholmod.
# 2. At run time: R runs with the loader's binding trace on, calls its own
#    BLAS (crossprod, chol) and then every solver, by both routes. The trace
#    must show bindings from the package's library (so it was traced) and
#    none of the routines among them, while libR's dgemm_ binding to R's
#    BLAS shows that the check sees such a binding when there is one. R
#    loads packages with RTLD_NOW, so libcholmod's references are all bound
#    when the package loads: its BLAS routines must go to R's BLAS (the
#    32-bit-integer one CHOLMOD is built for), never into the package. That
#    its simplicial path calls none of them is shown in Octave, where
#    binding is lazy (tests/octave/check_blas_binding.sh).

routines <- c("dgemv_", "dgemm_", "dsyrk_", "dtrsm_", "dpotrf_", "dpotrs_")
library_file <- function() {
  file <- system.file("libs", "edgediff.so", package = "edgediff")
  normalizePath(file)
}

symbols <- function(...) {
  listing <- system2("nm", c(..., shQuote(library_file())), stdout = TRUE)
  vapply(strsplit(trimws(listing), "[[:space:]]+"), function(w) w[length(w)], "")
}

test_that("the library defines its own BLAS, imports none and exports only its entry points", {
  skip_if(!nzchar(Sys.which("nm")), "nm (binutils) is not installed")
  imported <- symbols("-D", "--undefined-only")
  defined <- symbols("--defined-only")
  for (routine in routines) {
    expect_false(routine %in% imported, label = routine)
    expect_true(routine %in% defined, label = routine)
  }
  expect_setequal(symbols("-D", "--defined-only"),
                  c("R_init_edgediff", "edgediff_solve", "edgediff_plugins",
                    "edgediff_build_record"))
  expect_true("cholmod_l_factorize" %in% imported)
  expect_true(any(grepl("libcholmod\\.so", system2("ldd", shQuote(library_file()), stdout = TRUE))))
})

test_that("the loader binds none of the routines from the package to another library", {
  trace_dir <- tempfile("bindings")
  dir.create(trace_dir)
  on.exit(unlink(trace_dir, recursive = TRUE))
  out <- run_r(c(
    "m <- matrix(sin(1:400), 20, 20)",
    "stopifnot(all(is.finite(m %*% m)), all(is.finite(chol(crossprod(m) + diag(20)))))",
    "library(edgediff)",
    "A <- matrix(sin(1:240), 40, 6); y <- cos(1:40)",
    "for (name in edgesolvers()) stopifnot(all(is.finite(edgesolve(name, A, y, rbind(c(1, 3), c(2, 4)), 0.5, 0.5, rho = 1))))",
    "W <- matrix(sin(1:720), 12, 60); yw <- cos(1:12)",
    "for (name in edgesolvers()) {",
    "  low <- edgesolve(name, W, yw, rbind(1:59, 2:60), 0.05, 0.05, solver = 'lowrank', rho = 5)",
    "  dense <- edgesolve(name, W, yw, rbind(1:59, 2:60), 0.05, 0.05, solver = 'dense', rho = 5)",
    "  stopifnot(sqrt(sum((low - dense)^2)) <= 1e-10 * max(1, sqrt(sum(dense^2))))",
    "}",
    "cat('calls done\\n')"),
    env = c("LD_DEBUG=bindings", paste0("LD_DEBUG_OUTPUT=", file.path(trace_dir, "trace"))))
  expect_true("calls done" %in% out)
  lines <- unlist(lapply(list.files(trace_dir, full.names = TRUE), readLines))
  ours <- c(library_file(), system.file("libs", "edgediff.so", package = "edgediff"))
  from_ours <- lines[Reduce(`|`, lapply(ours, function(f) grepl(paste0("binding file ", f, " "), lines, fixed = TRUE)))]
  expect_gt(length(from_ours), 0)
  for (routine in routines) {
    expect_false(any(grepl(paste0("symbol `", routine, "'"), from_ours, fixed = TRUE)), label = routine)
  }
  expect_true(any(grepl("symbol `cholmod_l_factorize'", from_ours, fixed = TRUE)))
  # libR own dgemm_ binds to R's BLAS: the trace shows such bindings.
  from_libr <- grep("binding file [^ ]*libR\\.so", lines, value = TRUE)
  expect_true(any(grepl("symbol `dgemm_'", from_libr, fixed = TRUE)))
  # libcholmod's BLAS references bind to R's BLAS, never into the package.
  from_cholmod <- lines[grepl("binding file [^ ]*libcholmod\\.so", lines) &
                        grepl("symbol `(dgemm_|dgemv_|dsyrk_|dtrsm_|dtrsv_|dpotrf_)'", lines)]
  expect_gt(length(from_cholmod), 0)
  for (f in ours) {
    expect_false(any(grepl(f, from_cholmod, fixed = TRUE)))
  }
})
