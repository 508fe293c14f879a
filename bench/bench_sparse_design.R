# The lasso on a sparse design, edgediff against glmnet (scripts/bench
# --sparse-design). A is a dgCMatrix, n = 10 000, p = 50 000, 1 % of its
# entries non-zero (5e6), N(0, 1) values; y = A b + noise with 20 non-zero
# coefficients. Both fit (1/(2n))||y - A x||^2 + lambda ||x||_1 without an
# intercept or standardisation (glmnet: standardize = FALSE, intercept =
# FALSE; edgediff: E = NULL, lambda1 = n lambda). One lambda (0.1 lambda_max)
# and a path of 50 from lambda_max to 0.01 lambda_max. Each side's tolerance
# (glmnet's thresh, edgediff's aRelTol) is lowered by 10 until the largest
# relative objective gap over the lambdas against a reference (glmnet at
# thresh 1e-14) is at most 1e-6; the times are those of the first tolerance
# that reaches it. Peak memory: each chosen fit again in a child Rscript,
# VmHWM of the process after the fit less its VmRSS once the data are
# loaded. One BLAS thread (OPENBLAS_NUM_THREADS=1; glmnet calls no BLAS).
#
#   Rscript bench/bench_sparse_design.R [n p density]
suppressPackageStartupMessages({ library(Matrix); library(glmnet); library(edgediff) })

args <- commandArgs(trailingOnly = TRUE)
status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(paste0(field, ":"), "", line)), " +")[[1]][1])
}

fit <- function(method, data, lambda, tol) {
  if (method == "glmnet") {
    g <- glmnet(data$A, data$y, lambda = lambda, standardize = FALSE, intercept = FALSE,
                thresh = tol, maxit = 1e7)
    as.matrix(g$beta)
  } else {
    n <- nrow(data$A)
    x <- edgediff(data$A, data$y, NULL, n * lambda, 0, aRelTol = tol, aMaxIter = 1e6)
    matrix(x, ncol = length(lambda))
  }
}

if (length(args) >= 1 && args[1] == "child") {
  # child <data.rds> <method> <task> <tol>
  data <- readRDS(args[2])
  gc()
  before <- status_kb("VmRSS")
  lambda <- if (args[4] == "one") data$one else data$path
  x <- fit(args[3], data, lambda, as.numeric(args[5]))
  cat(sprintf("%.1f %.1f\n", before / 1024, status_kb("VmHWM") / 1024))
  quit(save = "no")
}

n <- if (length(args) >= 3) as.integer(args[1]) else 10000L
p <- if (length(args) >= 3) as.integer(args[2]) else 50000L
density <- if (length(args) >= 3) as.numeric(args[3]) else 0.01
set.seed(1)
A <- rsparsematrix(n, p, density, rand.x = rnorm)
truth <- numeric(p)
truth[sample(p, 20)] <- rnorm(20, sd = 2)
y <- as.vector(A %*% truth) + rnorm(n)
lambda_max <- max(abs(as.vector(crossprod(A, y)))) / n
data <- list(A = A, y = y, one = 0.1 * lambda_max,
             path = lambda_max * exp(seq(0, log(0.01), length.out = 50)))
file <- tempfile(fileext = ".rds")
saveRDS(data, file)
nnz_mb <- (12 * length(A@x) + 4 * (p + 1)) / 2^20
cat(sprintf("n = %d, p = %d, %d non-zeros (%.1f MB as a dgCMatrix: 8-byte values, 4-byte rows)\n\n",
            n, p, length(A@x), nnz_mb))

objective <- function(x, lambda) {
  r <- data$y - as.matrix(data$A %*% x)
  colSums(r^2) / (2 * n) + lambda * colSums(abs(x))
}

cat("| task | method | tolerance | seconds | largest relative objective gap | non-zeros (last lambda) | peak MB beyond the data | peak / A's size |\n")
cat("|---|---|---|---|---|---|---|---|\n")
for (task in c("one", "path")) {
  lambda <- data[[task]]
  best <- objective(fit("glmnet", data, lambda, 1e-14), lambda)
  for (method in c("glmnet", "edgediff")) {
    tolerances <- if (method == "glmnet") 10^-(5:13) else 10^-(3:11)
    for (tol in tolerances) {
      started <- proc.time()[["elapsed"]]
      x <- fit(method, data, lambda, tol)
      seconds <- proc.time()[["elapsed"]] - started
      gap <- max((objective(x, lambda) - best) / best)
      if (gap <= 1e-6 || tol == tail(tolerances, 1)) {
        out <- system2(file.path(R.home("bin"), "Rscript"),
                       c("--vanilla", shQuote(normalizePath(sub("--file=", "", grep("--file=", commandArgs(FALSE), value = TRUE)))),
                         "child", file, method, task, format(tol)),
                       stdout = TRUE, env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
        mb <- as.numeric(strsplit(tail(out, 1), " ")[[1]])
        cat(sprintf("| %s | %s | %.0e | %.2f | %.1e | %d | %.0f | %.2f |\n",
                    if (task == "one") "one lambda (0.1 lambda_max)" else "50-lambda path",
                    method, tol, seconds, gap, sum(x[, ncol(x)] != 0), mb[2] - mb[1],
                    (mb[2] - mb[1]) / nnz_mb))
        break
      }
    }
  }
}
