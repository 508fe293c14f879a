# glmnet's side of bench_sparse.py. Reads A (n-by-p, column-major doubles),
# y, and writes its results next to them in the folder given.
#   Rscript bench_glmnet.R fit DIR n p L T reps   glmnet at T thresholds on the
#       L lambdas of lam.bin (tol.bin): seconds.bin (the best of reps) and
#       beta<t>.bin (p-by-L coefficients)
#   Rscript bench_glmnet.R cv DIR n p L 1 1 thresh   cv.glmnet, 5 folds, L lambdas
#       (its defaults otherwise): seconds.bin
suppressMessages(library(glmnet))
args <- commandArgs(trailingOnly = TRUE)
what <- args[1]
dir <- args[2]
n <- as.integer(args[3])
p <- as.integer(args[4])
L <- as.integer(args[5])
T <- as.integer(args[6])
reps <- as.integer(args[7])
A <- matrix(readBin(file.path(dir, "A.bin"), "double", n * p), n, p)
y <- readBin(file.path(dir, "y.bin"), "double", n)
if (what == "fit") {
  lam <- readBin(file.path(dir, "lam.bin"), "double", L)
  tols <- readBin(file.path(dir, "tol.bin"), "double", T)
  seconds <- numeric(T)
  for (t in seq_len(T)) {
    best <- Inf
    for (r in seq_len(reps)) {
      start <- proc.time()[["elapsed"]]
      fit <- glmnet(A, y, lambda = lam, standardize = FALSE, intercept = FALSE,
                    thresh = tols[t], maxit = 100000000)
      best <- min(best, proc.time()[["elapsed"]] - start)
    }
    seconds[t] <- best
    writeBin(as.vector(as.matrix(fit$beta)), file.path(dir, sprintf("beta%d.bin", t)))
  }
  writeBin(seconds, file.path(dir, "seconds.bin"))
} else {
  set.seed(1)
  start <- proc.time()[["elapsed"]]
  fit <- cv.glmnet(A, y, nfolds = 5, nlambda = L, lambda.min.ratio = 0.01,
                   thresh = as.double(args[8]))
  writeBin(proc.time()[["elapsed"]] - start, file.path(dir, "seconds.bin"))
}
