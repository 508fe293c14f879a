# The seven solvers and edgesolve(): the R forms of the arguments, the
# compiled call, and its errors and warnings as R conditions.

# The solver names in the documented order, with what distinguishes them.
plugin_table <- function() {
  table <- .Call(edgediff_plugins)
  data.frame(name = table[[1]], readsTau = table[[2]], absoluteWeights = table[[3]],
             outerLoop = table[[4]], stringsAsFactors = FALSE)
}

edgesolvers <- function() plugin_table()$name

# What the installed package is: the build record of its compiled part.
edgediff_build_info <- function() .Call(edgediff_build_record)

run_solver <- function(solver, A, y, E, lambda1, lambda2, options, info, call) {
  if (length(options)) {
    option_names <- names(options)
    if (is.null(option_names) || any(option_names == "")) {
      raise_error("invalidOption",
                  "every option must be given by name, as in rho = 1 or aTol = 1e-6",
                  solver, call)
    }
  }
  # An option given as NULL takes its default.
  options <- options[!vapply(options, is.null, TRUE)]
  A <- as_design(A, solver, call)
  sparse <- is_sparse_design(A)
  p <- if (is.matrix(A) || sparse) ncol(A) else NA_integer_
  graph <- as_edges(E, p, solver, call)
  if (!is.null(graph$wt)) {
    if (!is.null(options$wt)) {
      raise_error("invalidOption",
                  "wt must not be given when E is an igraph graph or an adjacency matrix: its weights are the edge weights",
                  solver, call)
    }
    options$wt <- graph$wt
  }
  y <- as_response(y, solver, call)
  model <- model_options(y, options, solver, call)
  y <- model$y
  options <- default_stop(model$options)
  # The reports are always made: a fit that did not converge is warned about.
  out <- .Call(edgediff_solve, solver, if (sparse) csc_view(A) else A, y, graph$E, lambda1,
               lambda2, options, TRUE)
  for (text in out[[3]]) {
    raise_warning(text, solver, call)
  }
  error <- out[[4]]
  if (!is.null(error)) {
    if (error[[1]] == "interrupted") {
      raise_interrupt(error[[2]], solver, call)
    }
    message <- name_missing(error[[2]], list(A = A, y = y, lambda1 = lambda1,
                                             lambda2 = lambda2, wt = options$wt, x0 = options$x0))
    raise_error(error[[1]], message, solver, call, wrong_type = error[[3]])
  }
  x <- out[[1]]
  warn_unconverged(out[[2]], options, solver, call)
  count <- max(length(lambda1), length(lambda2))
  one_pair <- length(lambda1) == 1 && length(lambda2) == 1
  names_of_x <- colnames(A)
  if (one_pair) {
    names(x) <- names_of_x
  } else {
    dim(x) <- c(length(x) / count, count)
    rownames(x) <- names_of_x
  }
  if (!isTRUE(info)) {
    return(x)
  }
  list(x = x, info = if (one_pair) out[[2]][[1]] else out[[2]])
}

# The model options in R's words: penalty.factor (glmnet's name) is the
# call layer's penaltyFactor, and for family = "binomial" y may be a factor
# (or logical) of two levels, the second level coded 1 as in glmnet.
model_options <- function(y, options, solver, call) {
  if (!is.null(options$penalty.factor)) {
    if (!is.null(options$penaltyFactor)) {
      raise_error("invalidOption", "give penalty.factor or penaltyFactor, not both", solver, call)
    }
    options$penaltyFactor <- options$penalty.factor
    options$penalty.factor <- NULL
  }
  for (name in c("weights", "offset", "penaltyFactor")) {
    if (is.integer(options[[name]]) || is.logical(options[[name]])) {
      options[[name]] <- as.double(options[[name]])
    }
  }
  if (is.logical(options$intercept) && length(options$intercept) == 1 && !is.na(options$intercept)) {
    options$intercept <- as.double(options$intercept)
  }
  if (identical(options$family, "binomial") && (is.factor(y) || is.logical(y))) {
    if (is.logical(y)) {
      y <- as.double(y)
    } else {
      if (nlevels(y) != 2 || anyNA(y)) {
        raise_error("invalidInput", sprintf(
          "y must be a factor with two levels for family = \"binomial\"; it has %d level(s)%s",
          nlevels(y), if (anyNA(y)) " and missing values" else ""), solver, call)
      }
      y <- as.double(as.integer(y) == 2L)
    }
  }
  list(y = y, options = options)
}

# Converged by default: unless the call chooses a stop or a rho (rho, aTol or
# aRelTol), every solve stops at the relative test aRelTol = 1e-6, with rho
# "auto" and working sets, whatever the units of A and y. rho = 5 or an aTol
# gives the plug-ins' classic absolute test.
default_aRelTol <- 1e-6

default_stop <- function(options) {
  chosen <- c("rho", "aTol", "aRelTol") %in% names(options)
  if (!any(chosen)) {
    options$aRelTol <- default_aRelTol
  }
  options
}

# The call layer sees R's NA as the NaN it is stored as; where the value at
# the position a message names is NA, the message says so.
name_missing <- function(message, values) {
  found <- regmatches(message, regexec("([A-Za-z0-9]+)\\(([0-9]+)(,([0-9]+))?\\) (is|=) NaN", message))[[1]]
  if (!length(found) || is.null(values[[found[2]]])) {
    return(message)
  }
  value <- values[[found[2]]]
  i <- as.numeric(found[3])
  j <- if (nzchar(found[5])) as.numeric(found[5]) else NA
  entry <- tryCatch(if (is.na(j)) as.vector(value)[i] else value[i, j], error = function(e) NaN)
  if (length(entry) != 1 || !is.na(entry) || is.nan(entry)) {
    return(message)
  }
  sub(found[1], sub("NaN$", "NA (a missing value)", found[1]), message, fixed = TRUE)
}

# edgesolve("edgemax", ...) is edgemax(...).
edgesolve <- function(name, A, y, E, lambda1, lambda2, ..., info = FALSE) {
  call <- sys.call()
  solvers <- edgesolvers()
  if (!is.character(name) || length(name) != 1 || !(name %in% solvers)) {
    raise_error("invalidInput", sprintf(
      "name must be one of %s; got %s", paste0("'", solvers, "'", collapse = ", "),
      if (is.character(name) && length(name) == 1) paste0("'", name, "'") else "something else"),
      "edgesolve", call)
  }
  run_solver(name, A, y, E, lambda1, lambda2, list(...), info, call)
}

make_solver <- function(name) {
  force(name)
  function(A, y, E, lambda1, lambda2, ..., info = FALSE) {
    run_solver(name, A, y, E, lambda1, lambda2, list(...), info, sys.call())
  }
}

edgediff <- make_solver("edgediff")
edgediff_capcoef <- make_solver("edgediff_capcoef")
edgediff_capedge <- make_solver("edgediff_capedge")
edgediff_capboth <- make_solver("edgediff_capboth")
edgemax <- make_solver("edgemax")
edgemag <- make_solver("edgemag")
edgemag_capboth <- make_solver("edgemag_capboth")
