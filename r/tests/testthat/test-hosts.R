# One problem through every host at its defaults: the R function, the
# Python function, edgecv (Octave), cv.edgediff, the Python estimators
# EdgeDiffRegressor and EdgeDiffCV. Every fit converges, the functions and
# the estimator find the same non-zeros, and the three cross-validations
# choose the same points on the same folds (fold ids given). The hosts'
# grids are computed in their own arithmetic, so values are compared with
# tolerances and the choices exactly. Octave runs where EDGEDIFF_MEX_DIR and
# EDGEDIFF_SOURCE_DIR are set (scripts/test sets them), Python where
# EDGEDIFF_PYTHON names an interpreter with the package; otherwise those
# rows are skipped with a message.

hosts_problem <- function() {
  set.seed(21)
  n <- 80
  p <- 30
  A <- matrix(rnorm(n * p), n, p)
  y <- drop(A[, 1:6] %*% c(1.5, 1.5, 1.5, -1, -1, -1)) + 0.8 * rnorm(n)
  # Centred, so that the estimator's own centring leaves them (all but the
  # last bits) as the functions see them.
  A <- sweep(A, 2, colMeans(A))
  y <- y - mean(y)
  list(A = A, y = y, E = cbind(1:(p - 1), 2:p), foldid = rep(1:5, length.out = n),
       lambda1 = 0.08, lambda2 = 0.08, n = n, p = p)
}

# The problem as text with every bit (17 significant digits), for the other hosts.
write_problem <- function(P, folder) {
  write_matrix <- function(M, name) {
    writeLines(apply(matrix(sprintf("%.17g", M), nrow(as.matrix(M))), 1, paste, collapse = " "),
               file.path(folder, name))
  }
  write_matrix(P$A, "A.txt")
  write_matrix(matrix(P$y), "y.txt")
  write_matrix(P$E, "E.txt")
  write_matrix(matrix(P$foldid), "foldid.txt")
}

# "key value value ..." lines into a named list of numbers (or text).
read_results <- function(lines) {
  lines <- grep("^result ", lines, value = TRUE)
  out <- list()
  for (line in lines) {
    words <- strsplit(line, " ", fixed = TRUE)[[1]]
    value <- suppressWarnings(as.numeric(words[-(1:2)]))
    out[[words[2]]] <- if (anyNA(value)) words[-(1:2)] else value
  }
  out
}

octave_results <- function(folder) {
  mexdir <- Sys.getenv("EDGEDIFF_MEX_DIR")
  source_dir <- Sys.getenv("EDGEDIFF_SOURCE_DIR")
  if (mexdir == "" || source_dir == "" || !nzchar(Sys.which("octave-cli"))) return(NULL)
  code <- sprintf(paste(
    "addpath('%s'); addpath('%s'); cd('%s');",
    "A = dlmread('A.txt'); y = dlmread('y.txt'); E = dlmread('E.txt')'; foldid = dlmread('foldid.txt');",
    "lastwarn('');",
    "cv = edgecv('edgediff', A, y, E, 'foldid', foldid);",
    "[~, id] = lastwarn();",
    "printf('result warning %%s\\n', ['none' id]);",
    "printf('result converged %%d\\n', all(strcmp(cv.status(:), 'converged')));",
    "for c = {'min', 'se1'}",
    "  q = cv.(c{1});",
    "  printf('result %%s_index %%d %%d\\n', c{1}, q.index(1), q.index(2));",
    "  printf('result %%s_lambda %%.17g %%.17g\\n', c{1}, q.lambda1, q.lambda2);",
    "  printf('result %%s_nonzeros %%d\\n', c{1}, q.nonzeros);",
    "end",
    "printf('result cvm %%s\\n', sprintf('%%.17g ', cv.cvm(:)));",
    "printf('result nonzeros %%s\\n', sprintf('%%d ', cv.nonzeros(:)));", sep = "\n"),
    # matlab/ first, then the MEX folder ahead of it: the plug-ins answer.
    file.path(source_dir, "matlab"), mexdir, folder)
  script <- file.path(folder, "hosts_edgecv.m")
  writeLines(code, script)
  system2("octave-cli", c("--no-history", "--norc", "--no-window-system", "--quiet",
                          shQuote(script)), env = "OPENBLAS_NUM_THREADS=1", stdout = TRUE,
          stderr = TRUE)
}

python_results <- function(folder, P) {
  python <- Sys.getenv("EDGEDIFF_PYTHON")
  if (python == "" || !file.exists(python)) return(NULL)
  code <- c(
    "import sys, warnings",
    "import numpy as np",
    "import edgediff",
    sprintf("folder = '%s'", folder),
    "A = np.loadtxt(folder + '/A.txt', ndmin=2)",
    "y = np.loadtxt(folder + '/y.txt')",
    "E = np.loadtxt(folder + '/E.txt', ndmin=2).astype(np.int64) - 1",
    "foldid = np.loadtxt(folder + '/foldid.txt').astype(int)",
    "n = A.shape[0]",
    sprintf("lambda1, lambda2 = %.17g, %.17g", P$lambda1, P$lambda2),
    "def show(key, values):",
    "    print('result', key, ' '.join(repr(float(v)) for v in np.atleast_1d(values)))",
    "with warnings.catch_warnings(record=True) as caught:",
    "    warnings.simplefilter('always')",
    "    x, info = edgediff.edgediff(A, y, E, n * lambda1, n * lambda2, return_info=True)",
    "print('result function_status', info['status'])",
    "print('result function_warnings', len(caught))",
    "show('function_x', x)",
    "with warnings.catch_warnings(record=True) as caught:",
    "    warnings.simplefilter('always')",
    "    model = edgediff.EdgeDiffRegressor(lambda1=lambda1, lambda2=lambda2, edges=E).fit(A, y)",
    "print('result estimator_status', model.info_['status'])",
    "print('result estimator_warnings', len(caught))",
    "show('estimator_x', model.coef_)",
    "if hasattr(edgediff, 'EdgeDiffCV'):",
    "    from sklearn.model_selection import PredefinedSplit",
    "    with warnings.catch_warnings(record=True) as caught:",
    "        warnings.simplefilter('always')",
    "        cv = edgediff.EdgeDiffCV(edges=E, cv=PredefinedSplit(foldid - 1)).fit(A, y)",
    "    print('result cv_warnings', len(caught))",
    "    for name, at in (('min', cv.index_), ('se1', cv.index_1se_)):",
    "        show(name + '_index', [at[1] + 1, at[0] + 1])",
    "        show(name + '_lambda', [cv.lambdas_[at], cv.lambda2_grid_[at]])",
    "        show(name + '_nonzeros', cv.n_nonzero_[at])",
    "    show('min_coef', cv.coef_)",
    "    show('se1_coef', cv.coef_1se_)",
    "    show('cvm', cv.cv_mean_.T.ravel(order='F'))")
  script <- file.path(folder, "hosts.py")
  writeLines(code, script)
  system2(python, script, env = "OPENBLAS_NUM_THREADS=1", stdout = TRUE, stderr = TRUE)
}

test_that("the same problem through every host at its defaults: converged, the same non-zeros, the same CV choice", {
  P <- hosts_problem()
  folder <- tempfile("hosts")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  write_problem(P, folder)

  # R: the function (sums over the samples) and cv.edgediff (per sample).
  expect_silent(fit <- edgediff(P$A, P$y, P$E, P$n * P$lambda1, P$n * P$lambda2, info = TRUE))
  expect_identical(fit$info$status, "converged")
  nonzero <- sum(fit$x != 0)
  expect_gt(nonzero, 3)
  expect_lt(nonzero, P$p)
  expect_silent(cv <- cv.edgediff(P$A, P$y, P$E, foldid = P$foldid))
  expect_true(all(cv$fit$status == "converged"))
  r_choice <- list(
    min_index = unname(cv$index["min", ]), se1_index = unname(cv$index["1se", ]),
    min_lambda = c(cv$lambda.min, cv$lambda2.min), se1_lambda = c(cv$lambda.1se, cv$lambda2.1se),
    min_nonzeros = cv$nzero[cv$index["min", , drop = FALSE]],
    se1_nonzeros = cv$nzero[cv$index["1se", , drop = FALSE]])
  # The non-zeros of a fit at the fits' accuracy (aRelTol 1e-6): a host
  # whose arithmetic differs in the last bits may end a solve one iteration
  # apart and keep a coefficient of 1e-8 that the other leaves at 0.
  accurate_nonzeros <- function(x) sum(abs(x) > 1e-6 * max(abs(x)))
  r_coef <- list(min = as.vector(coef(cv, s = "lambda.min"))[-1],
                 se1 = as.vector(coef(cv, s = "lambda.1se"))[-1])
  same_choice <- function(other, host, counts = c("min_nonzeros", "se1_nonzeros")) {
    for (key in c("min_index", "se1_index", counts)) {
      expect_identical(as.numeric(other[[key]]), as.numeric(r_choice[[key]]),
                       label = paste(host, key))
    }
    for (key in c("min_lambda", "se1_lambda")) {
      expect_equal(as.numeric(other[[key]]), as.numeric(r_choice[[key]]), tolerance = 1e-10,
                   label = paste(host, key))
    }
    expect_equal(as.numeric(other$cvm), as.vector(cv$cvm), tolerance = 1e-4,
                 label = paste(host, "cvm"))
  }

  octave <- octave_results(folder)
  if (is.null(octave)) {
    message("test-hosts: Octave rows skipped (EDGEDIFF_MEX_DIR and EDGEDIFF_SOURCE_DIR not set)")
  } else {
    got <- read_results(octave)
    expect_true(length(got) > 0, label = paste(octave, collapse = "\n"))
    expect_identical(got$warning, "none", label = "edgecv warns nothing")
    expect_identical(got$converged, 1, label = "every edgecv fit converged")
    same_choice(got, "edgecv")
    expect_identical(as.numeric(got$nonzeros), as.vector(cv$nzero), label = "edgecv nonzeros")
  }

  python <- python_results(folder, P)
  if (is.null(python)) {
    message("test-hosts: Python rows skipped (EDGEDIFF_PYTHON not set)")
  } else {
    got <- read_results(python)
    expect_true(length(got) > 0, label = paste(python, collapse = "\n"))
    expect_identical(got$function_status, "converged")
    expect_identical(got$function_warnings, 0)
    expect_identical(sum(got$function_x != 0), nonzero, label = "Python function non-zeros")
    expect_equal(got$function_x, as.vector(fit$x), tolerance = 1e-8)
    expect_identical(got$estimator_status, "converged")
    expect_identical(got$estimator_warnings, 0)
    expect_identical(sum(got$estimator_x != 0), nonzero, label = "EdgeDiffRegressor non-zeros")
    expect_equal(got$estimator_x, as.vector(fit$x), tolerance = 1e-6)
    if (is.null(got$cv_warnings)) {
      message("test-hosts: this edgediff Python package has no EdgeDiffCV; its row skipped")
    } else {
      expect_identical(got$cv_warnings, 0)
      same_choice(got, "EdgeDiffCV", counts = character())
      for (at in c("min", "se1")) {
        expect_identical(accurate_nonzeros(got[[paste0(at, "_coef")]]),
                         accurate_nonzeros(r_coef[[at]]),
                         label = paste("EdgeDiffCV", at, "non-zeros at the fits' accuracy"))
        expect_equal(got[[paste0(at, "_coef")]], r_coef[[at]], tolerance = 1e-5,
                     label = paste("EdgeDiffCV", at, "coefficients"))
      }
    }
  }
})
