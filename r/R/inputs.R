# The R forms of A and E, turned into what the compiled call reads: A a
# double matrix, E a 2-by-m double matrix of 1-based indices with the
# weights, if the graph carries them, as option wt. What cannot be
# converted without guessing is refused with a hint. The call layer checks
# everything else (finiteness, ranges, shapes).

# A: a double matrix is passed as it is (read in place). An integer matrix,
# a data frame of numeric columns and a dense Matrix are converted once.
# A sparse numeric Matrix stays sparse: a dgCMatrix is read in place, any
# other (dgTMatrix, dgRMatrix, symmetric or triangular) is converted once to
# one (duplicate triplets summed); pattern and logical sparse matrices, which
# hold no numbers, are refused. `what` is the argument's name in the
# messages (newx for predict).
as_design <- function(A, solver, call, what = "A") {
  if (is.data.frame(A)) {
    kinds <- vapply(A, function(column) {
      if (is.factor(column)) "factor" else if (is.character(column)) "character"
      else if (is.numeric(column) || is.logical(column)) "number" else class(column)[1]
    }, "")
    bad <- which(kinds != "number")
    if (length(bad)) {
      raise_error("invalidInput", sprintf(
        "%s must be a numeric matrix; got a data frame whose column '%s' is %s (code factors and text as numbers first, e.g. model.matrix(~ . - 1, data))",
        what, names(A)[bad[1]], if (kinds[bad[1]] %in% c("factor", "character")) paste("a", kinds[bad[1]]) else paste("of class", kinds[bad[1]])),
        solver, call, wrong_type = TRUE)
    }
    A <- as.matrix(A)
    storage.mode(A) <- "double"
    return(A)
  }
  if (isS4(A) && methods::is(A, "Matrix")) {
    if (methods::is(A, "sparseMatrix")) {
      return(as_sparse_design(A, solver, call, what))
    }
    A <- as.matrix(A)
    storage.mode(A) <- "double"
    return(A)
  }
  if (is.matrix(A) && is.integer(A)) {
    storage.mode(A) <- "double"
  }
  A
}

# A sparse Matrix as a dgCMatrix, or an error for one without numbers.
as_sparse_design <- function(A, solver, call, what) {
  if (!methods::is(A, "dMatrix")) {
    kind <- if (methods::is(A, "nMatrix")) "a pattern-only" else if (methods::is(A, "lMatrix")) "a logical" else "a non-numeric"
    raise_error("invalidInput", sprintf(
      "%s must be a numeric matrix; got %s sparse %d-by-%d %s, which holds no numbers (1 * %s gives a numeric one, with ones where it has entries)",
      what, kind, nrow(A), ncol(A), class(A)[1], what), solver, call, wrong_type = TRUE)
  }
  if (!methods::is(A, "dgCMatrix")) {
    diagonal <- diagonal_entries(A)
    if (!is.null(diagonal)) {
      return(diagonal_design(A, diagonal))
    }
    # Symmetric, triangular, triplet and row-compressed forms: general
    # compressed columns.
    A <- methods::as(methods::as(methods::as(A, "CsparseMatrix"), "generalMatrix"), "dMatrix")
  }
  A
}

# The diagonal of a square sparse Matrix that is diagonal by its class:
# Diagonal(p) and .sparseDiagonal(p) (unit diagonal, nothing stored), a
# Diagonal(x = d); NULL for any other matrix.
diagonal_entries <- function(A) {
  square <- nrow(A) == ncol(A)
  if (methods::is(A, "diagonalMatrix")) {
    return(if (A@diag == "U") rep(1, nrow(A)) else as.double(A@x))
  }
  if (square && methods::is(A, "triangularMatrix") && methods::is(A, "CsparseMatrix") &&
      A@diag == "U" && length(A@i) == 0) {
    return(rep(1, nrow(A)))
  }
  NULL
}

# A diagonal matrix as a dgCMatrix, one entry per column, made from its
# slots (the general conversion passes through a triangular form).
diagonal_design <- function(A, diagonal) {
  p <- length(diagonal)
  D <- methods::new("dgCMatrix")
  D@Dim <- c(p, p)
  D@i <- seq_len(p) - 1L
  D@p <- 0:p
  D@x <- diagonal
  D@Dimnames <- A@Dimnames
  D
}

# What the compiled call reads of a dgCMatrix: its column offsets, row
# indices (0-based), values and dimensions, without copying them.
csc_view <- function(A) {
  structure(list(A@p, A@i, A@x, A@Dim), class = "edgediff_csc")
}

is_sparse_design <- function(A) isS4(A) && methods::is(A, "dgCMatrix")

# y: one response. A data frame of one column is that column; a matrix,
# array or data frame of several columns is refused (the solvers fit one
# response: each column is a fit of its own). Everything else is left to the
# call layer, which checks the kind, the length and the values.
as_response <- function(y, solver, call) {
  if (is.data.frame(y)) {
    if (ncol(y) == 1) {
      return(y[[1]])
    }
    raise_error("invalidInput", sprintf(
      "y must be one response, a vector with one value per row of A; got a data frame of %d columns (fit each column on its own, e.g. y[[1]])",
      ncol(y)), solver, call, wrong_type = TRUE)
  }
  shape <- dim(y)
  if (length(shape) >= 2 && prod(shape[-1]) > 1) {
    raise_error("invalidInput", sprintf(
      "y must be one response, a vector with one value per row of A (or a matrix of one column); got a %s %s (fit each column on its own, e.g. y[, 1])",
      paste(shape, collapse = "-by-"), if (length(shape) == 2) "matrix" else "array"),
      solver, call, wrong_type = TRUE)
  }
  y
}

format_bytes <- function(bytes) {
  units <- c("bytes", "KB", "MB", "GB", "TB")
  k <- 1
  while (bytes >= 1000 && k < length(units)) {
    bytes <- bytes / 1000
    k <- k + 1
  }
  sprintf("%.3g %s", bytes, units[k])
}

# The graph. Returns list(E = 2-by-m matrix or the value to be refused by
# the call layer, wt = weights from the graph or NULL).
as_edges <- function(E, p, solver, call) {
  if (is.null(E)) {
    return(list(E = matrix(0, 2, 0), wt = NULL))
  }
  if (inherits(E, "igraph")) {
    return(igraph_edges(E, p, solver, call))
  }
  if (isS4(E) && methods::is(E, "Matrix")) {
    return(adjacency_edges(E, p, solver, call))
  }
  if (is.data.frame(E)) {
    E <- as.matrix(E)
  }
  if (!is.matrix(E) || !is.numeric(E) || length(dim(E)) != 2) {
    return(list(E = E, wt = NULL))  # refused by the call layer, which names what it got
  }
  if (length(E) == 0) {
    return(list(E = matrix(0, 2, 0), wt = NULL))
  }
  if (ncol(E) == 2) {
    # One edge per row, as R users hold an edge list (a 2-by-2 matrix too).
    check_edge_rows(E, p, solver, call)
    E <- t(E)
  }
  storage.mode(E) <- "double"
  list(E = E, wt = NULL)
}

# An m-by-2 edge list: every endpoint, truncated toward zero, in 1..p. With
# no valid A (p is NA) the call layer reports A first.
check_edge_rows <- function(E, p, solver, call) {
  if (is.na(p)) {
    return(invisible())
  }
  # Every endpoint e passes when 1 <= e < p + 1 (trunc(e) in 1..p): three
  # passes over E without a copy, instead of the temporaries that name the
  # first bad one.
  if (!anyNA(E) && min(E) >= 1 && max(E) < p + 1) {
    return(invisible())
  }
  index <- trunc(E)
  bad <- which(!is.finite(E) | index < 1 | index > p)
  if (length(bad)) {
    k <- bad[1]
    row <- (k - 1) %% nrow(E) + 1
    col <- (k - 1) %/% nrow(E) + 1
    value <- E[k]
    shown <- if (is.na(value) && !is.nan(value)) "NA" else format(value, digits = 17)
    raise_error("invalidInput", sprintf(
      "E has E[%d, %d] = %s, which is not a column of A: endpoints, truncated toward zero, must lie in 1..%d",
      row, col, shown, p), solver, call)
  }
}

igraph_edges <- function(graph, p, solver, call) {
  if (!requireNamespace("igraph", quietly = TRUE)) {
    raise_error("invalidInput", "E is an igraph graph, but the igraph package is not installed",
                solver, call)
  }
  if (!is.na(p) && igraph::vcount(graph) != p) {
    raise_error("invalidInput", sprintf(
      "E as an igraph graph must have p = %d vertices (the columns of A); got %d",
      p, igraph::vcount(graph)), solver, call)
  }
  pairs <- igraph::as_edgelist(graph, names = FALSE)
  weights <- igraph::edge_attr(graph, "weight")
  if (!is.null(weights) && !is.numeric(weights)) {
    raise_error("invalidInput", "E as an igraph graph: its edge attribute 'weight' must be numeric",
                solver, call, wrong_type = TRUE)
  }
  E <- if (nrow(pairs)) t(pairs) else matrix(0, 2, 0)
  storage.mode(E) <- "double"
  list(E = E, wt = if (is.null(weights)) NULL else as.double(weights))
}

# A Matrix adjacency: its upper triangle, each stored non-zero entry (i, j)
# with i < j an edge with that weight, in row-major order (as the Python
# package reads a scipy.sparse matrix).
adjacency_edges <- function(M, p, solver, call) {
  if (nrow(M) != ncol(M) || (!is.na(p) && nrow(M) != p)) {
    raise_error("invalidInput", sprintf(
      "E as an adjacency matrix must be p-by-p, p = %d (the columns of A); got %d-by-%d",
      p, nrow(M), ncol(M)), solver, call)
  }
  triplets <- Matrix::summary(methods::as(M, "TsparseMatrix"))
  keep <- triplets$i < triplets$j
  i <- triplets$i[keep]
  j <- triplets$j[keep]
  x <- if (is.null(triplets$x)) rep(1, length(i)) else as.double(triplets$x[keep])
  # Duplicates (a triplet form may hold several entries for one position) are
  # summed, zeros dropped.
  key <- (i - 1) * nrow(M) + j
  if (anyDuplicated(key)) {
    x <- as.vector(tapply(x, key, sum))
    key <- sort(unique(key))
    i <- (key - 1) %/% nrow(M) + 1
    j <- (key - 1) %% nrow(M) + 1
  }
  nonzero <- x != 0
  i <- i[nonzero]
  j <- j[nonzero]
  x <- x[nonzero]
  order <- order(i, j)
  E <- rbind(as.double(i[order]), as.double(j[order]))
  list(E = E, wt = x[order])
}
