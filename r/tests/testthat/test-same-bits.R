# The R package and the MEX files give bit-identical x (and the same ADMM
# iteration and DC pass counts) for all seven solvers on the Octave suite's
# problems: the same core and the same private OpenBLAS, run in an Octave
# process (tests/r/mex_reference_text.m writes every call and its result
# with the exact bits) and in an R process on one BLAS thread each (with
# several, how a threaded dgemm splits its work may differ between two
# processes). Needs the MEX files: scripts/test sets EDGEDIFF_MEX_DIR and
# EDGEDIFF_SOURCE_DIR (the checkout); without them the test is skipped.

hex_doubles <- function(hex) {
  if (!length(hex)) return(numeric(0))
  chars <- strsplit(paste(hex, collapse = ""), "")[[1]]
  bytes <- as.raw(strtoi(paste0(chars[c(TRUE, FALSE)], chars[c(FALSE, TRUE)]), 16L))
  readBin(bytes, "double", n = length(hex), size = 8, endian = "big")
}

read_cases <- function(file) {
  cases <- list()
  current <- NULL
  for (line in readLines(file)) {
    words <- strsplit(line, " ", fixed = TRUE)[[1]]
    if (words[1] == "case") {
      current <- list(name = words[2], opts = list())
    } else if (words[1] == "label") {
      current$label <- sub("^label ", "", line)
    } else if (words[1] == "end") {
      cases[[length(cases) + 1]] <- current
    } else if (words[1] == "opt" && words[3] == "text") {
      current$opts[[words[2]]] <- words[4]
    } else if (words[1] == "opt") {
      current$opts[[words[2]]] <- hex_doubles(words[-(1:5)])
    } else {
      value <- hex_doubles(words[-(1:3)])
      current[[words[1]]] <- matrix(value, as.integer(words[2]), as.integer(words[3]))
    }
  }
  cases
}

test_that("every solver gives the bits of the MEX files", {
  mexdir <- Sys.getenv("EDGEDIFF_MEX_DIR")
  source_dir <- Sys.getenv("EDGEDIFF_SOURCE_DIR")
  skip_if(mexdir == "" || source_dir == "",
          "EDGEDIFF_MEX_DIR and EDGEDIFF_SOURCE_DIR not set (scripts/test sets them)")
  expect_true(nzchar(Sys.which("octave-cli")))
  reference <- tempfile(fileext = ".txt")
  on.exit(unlink(reference))
  script <- sprintf("addpath('%s'); mex_reference_text('%s', '%s');",
                    file.path(source_dir, "tests", "r"), mexdir, reference)
  status <- system2("octave-cli", c("--no-history", "--norc", "--no-window-system", "--quiet",
                                    "--eval", shQuote(script)),
                    env = "OPENBLAS_NUM_THREADS=1", stdout = FALSE)
  expect_identical(status, 0L)
  cases <- read_cases(reference)
  expect_length(cases, 9 * length(solver_names()))
  expect_setequal(vapply(cases, `[[`, "", "name"), solver_names())

  # The R side in a process of its own on one BLAS thread.
  saveRDS(cases, cases_file <- tempfile(fileext = ".rds"))
  on.exit(unlink(cases_file), add = TRUE)
  out <- run_r(c(
    "library(edgediff)",
    sprintf("cases <- readRDS('%s')", cases_file),
    "for (case in cases) {",
    "  E <- case$E",
    "  # The plug-ins' default stop is the classic one; the R functions' default",
    "  # is aRelTol = 1e-6, so the case names the classic rho = 5.",
    "  if (!any(c('rho', 'aTol', 'aRelTol') %in% names(case$opts))) case$opts$rho <- 5",
    "  fit <- do.call(edgesolve, c(list(case$name, case$A, case$y, E, drop(case$lambda1),",
    "                                   drop(case$lambda2)), case$opts, list(info = TRUE)))",
    "  path <- if (is.null(names(fit$info))) fit$info else list(fit$info)",
    "  iterations <- unlist(lapply(path, `[[`, 'iterations'))",
    "  passes <- vapply(path, `[[`, 0, 'passes')",
    "  same <- identical(as.vector(fit$x), as.vector(case$x), num.eq = FALSE) &&",
    "    identical(iterations, as.vector(case$iterations)) && identical(passes, as.vector(case$passes))",
    "  cat(if (same) 'same' else 'DIFFERENT', case$name, case$label,",
    "      max(abs(as.vector(fit$x) - as.vector(case$x))), '\\n')",
    "}"), env = "OPENBLAS_NUM_THREADS=1")
  results <- grep("^(same|DIFFERENT) ", out, value = TRUE)
  expect_length(results, length(cases))
  expect_identical(grep("^DIFFERENT", results, value = TRUE), character(0))
})
