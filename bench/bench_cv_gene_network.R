# Ten-fold cross-validation on a gene-network task: cv.edgediff at its
# defaults against cv.glmnet (the lasso, its defaults) on the same folds.
# The task: n = 200 samples, p = 2000 genes on a scale-free tree
# (igraph::sample_pa(p, m = 1)), expression correlated along the tree (a gene
# is 0.7 times its parent plus noise), 40 true genes in 4 connected groups of
# 10 around the 4 largest hubs (coefficients +1, -1, +1, -1), noise for a
# signal-to-noise ratio (variance) of 2; a test set of 1000 samples for the
# prediction error. One BLAS thread (the caller sets OPENBLAS_NUM_THREADS=1).
# Both cross-validations are timed reps times, interleaved, and the best time
# of each is reported (the machine may be shared). A last untimed run of
# cv.edgediff at aRelTol = 1e-9 shows whether the default accuracy chooses the
# same grid points (lambda.min and lambda.1se, lambda and curve).
#   R_LIBS=<library with edgediff> Rscript bench/bench_cv_gene_network.R [seed [reps]]
suppressPackageStartupMessages({
  library(edgediff)
  library(glmnet)
  library(igraph)
})

args <- commandArgs(trailingOnly = TRUE)
seed <- if (length(args) >= 1) as.integer(args[1]) else 1L
reps <- if (length(args) >= 2) as.integer(args[2]) else 3L
set.seed(seed)
n <- 200
p <- 2000
tree <- sample_pa(p, m = 1, directed = TRUE)
E <- as_edgelist(tree, names = FALSE)  # child, parent
parent <- integer(p)
parent[E[, 1]] <- E[, 2]
expression <- function(rows) {
  X <- matrix(0, rows, p)
  X[, 1] <- rnorm(rows)
  for (v in 2:p) X[, v] <- 0.7 * X[, parent[v]] + sqrt(1 - 0.49) * rnorm(rows)
  X
}
A <- expression(n)
At <- expression(1000)
degree <- degree(as.undirected(tree))
truth <- numeric(p)
taken <- logical(p)
values <- c(1, -1, 1, -1)
group <- 0
graph <- as.undirected(tree)
for (hub in order(-degree)) {
  if (group == 4) break
  if (taken[hub]) next
  members <- as.integer(bfs(graph, hub, unreachable = FALSE)$order)
  members <- members[!is.na(members) & !taken[members]][1:10]
  group <- group + 1
  truth[members] <- values[group]
  taken[members] <- TRUE
}
signal <- drop(A %*% truth)
sigma <- sqrt(var(signal) / 2)
y <- signal + sigma * rnorm(n)
yt <- drop(At %*% truth) + sigma * rnorm(1000)
foldid <- sample(rep(seq_len(10), length.out = n))

time_of <- function(expr) {
  start <- proc.time()[["elapsed"]]
  value <- force(expr)
  list(value = value, seconds = proc.time()[["elapsed"]] - start)
}
lasso_times <- numeric(reps)
fused_times <- numeric(reps)
for (rep in seq_len(reps)) {
  lasso <- time_of(cv.glmnet(A, y, foldid = foldid))
  fused <- time_of(cv.edgediff(A, y, E, foldid = foldid))
  lasso_times[rep] <- lasso$seconds
  fused_times[rep] <- fused$seconds
}
lasso$seconds <- min(lasso_times)
fused$seconds <- min(fused_times)
tight <- cv.edgediff(A, y, E, foldid = foldid, aRelTol = 1e-9)

glmnet_beta <- as.numeric(coef(lasso$value, s = "lambda.min"))
edge_beta <- as.numeric(coef(fused$value, s = "lambda.min"))
mse <- function(beta) mean((yt - beta[1] - drop(At %*% beta[-1]))^2)
found <- function(beta) sum(beta[-1] != 0 & truth != 0)
cat(sprintf("Best of %d interleaved runs: cv.glmnet %s s, cv.edgediff %s s\n", reps,
            paste(sprintf("%.2f", lasso_times), collapse = " "),
            paste(sprintf("%.2f", fused_times), collapse = " ")))
cat(sprintf("| method | seconds | ratio | non-zeros | true genes found (of 40) | test MSE |\n"))
cat("|---|---|---|---|---|---|\n")
cat(sprintf("| cv.glmnet (lasso) | %.2f | 1 | %d | %d | %.2f |\n", lasso$seconds,
            sum(glmnet_beta[-1] != 0), found(glmnet_beta), mse(glmnet_beta)))
cat(sprintf("| cv.edgediff (defaults) | %.2f | %.1f | %d | %d | %.2f |\n", fused$seconds,
            fused$seconds / lasso$seconds, sum(edge_beta[-1] != 0), found(edge_beta),
            mse(edge_beta)))
same <- identical(fused$value$index, tight$index)
cat(sprintf(paste0("Choice at the default accuracy (lambda, curve) min %s, 1se %s; at aRelTol = 1e-9 ",
                   "min %s, 1se %s: %s\n"),
            paste(fused$value$index["min", ], collapse = "/"),
            paste(fused$value$index["1se", ], collapse = "/"),
            paste(tight$index["min", ], collapse = "/"), paste(tight$index["1se", ], collapse = "/"),
            if (same) "the same" else "DIFFERENT"))
