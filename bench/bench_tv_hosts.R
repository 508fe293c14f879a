# TV with a sparse identity from R: the median time of whole edgediff calls
# (chain route, lambda1 = 0, lambda2 = 1, aRelTol 1e-8) on y_t = sin(t) +
# t/100 and the chain, for Diagonal(p), .sparseDiagonal(p) and a dgCMatrix
# identity, with the edges m-by-2 (cbind, integer) or 2-by-m (double).
# scripts/bench --tv-hosts runs it.
suppressMessages({library(Matrix); library(edgediff)})
median_ms <- function(f, reps) {
  times <- numeric(reps)
  for (r in seq_len(reps)) {
    start <- Sys.time()
    f()
    times[r] <- as.numeric(difftime(Sys.time(), start, units = "secs"))
  }
  1e3 * median(times)
}
for (p in c(1e4, 1e5, 1e6)) {
  t <- 1:p
  y <- sin(t) + t / 100
  rows <- cbind(1:(p - 1), 2:p)
  columns <- rbind(as.double(1:(p - 1)), as.double(2:p))
  identity <- methods::as(methods::as(Diagonal(p), "CsparseMatrix"), "generalMatrix")
  cases <- list(list("Diagonal(p), E m-by-2 integer", Diagonal(p), rows),
                list(".sparseDiagonal(p), E m-by-2 integer", .sparseDiagonal(p), rows),
                list("Diagonal(p), E 2-by-m double", Diagonal(p), columns),
                list("dgCMatrix identity, E 2-by-m double", identity, columns))
  for (case in cases) {
    fit <- edgediff(case[[2]], y, case[[3]], 0, 1, aRelTol = 1e-8, info = TRUE)
    ms <- median_ms(function() edgediff(case[[2]], y, case[[3]], 0, 1, aRelTol = 1e-8),
                    max(7, 2e5 / p))
    cat(sprintf("| R | %s | %g | %.3g ms | %s | %.1e |\n", case[[1]], p, ms, fit$info$solver,
                fit$info$gap))
  }
}
