# Errors and warnings of the solvers as R conditions. Every condition has the
# class "edgediff_<reason>" (the reasons of the call layer: invalidInput,
# invalidOption, outOfMemory, internalError; unknownOption for the warning)
# and carries `reason` and `identifier` ("<solver>:<reason>", the MEX
# identifier). Errors are also "edgediff_error", "error", "condition"; an
# interrupt is "edgediff_interrupted", "interrupt", "condition", as R's own.

edgediff_condition <- function(reason, message, solver, call, kind) {
  structure(
    class = c(paste0("edgediff_", reason), kind, "condition"),
    list(message = message, call = call, reason = reason,
         identifier = paste0(solver, ":", reason))
  )
}

# Signals the error `reason` with `message`; does not return.
raise_error <- function(reason, message, solver, call, wrong_type = FALSE) {
  cond <- edgediff_condition(reason, message, solver, call, c("edgediff_error", "error"))
  cond$wrongType <- isTRUE(wrong_type)
  stop(cond)
}

raise_warning <- function(message, solver, call) {
  warning(edgediff_condition("unknownOption", message, solver, call,
                             c("edgediff_warning", "warning")))
}

# A returned answer that is not the minimiser the options ask for: some path
# points stopped at an iteration limit or could not factorise. One warning
# of class "edgediff_convergence_warning" per call, naming the counts and
# the fix; a converged answer is silent. `infos` is the list of the path's
# info lists.
warn_unconverged <- function(infos, options, solver, call) {
  statuses <- vapply(infos, function(info) info$status, "")
  limited <- sum(vapply(infos, function(info) info$limitedSolves, 0))
  bad <- statuses != "converged"
  if (!any(bad)) {
    return(invisible())
  }
  kinds <- table(statuses[bad])
  counts <- paste(sprintf("%d %s", as.integer(kinds), names(kinds)), collapse = ", ")
  fixes <- character()
  if (any(statuses == "iterationLimit")) {
    fixes <- c(fixes, if (is.null(options[["aRelTol", exact = TRUE]])) {
      "the classic absolute stop ran out of ADMM iterations: leave rho and aTol out (the default aRelTol = 1e-6 with rho = \"auto\") or raise aMaxIter"
    } else {
      "raise aMaxIter (e.g. aMaxIter = 1e5) or loosen aRelTol"
    })
  }
  if (any(statuses == "passLimit")) {
    fixes <- c(fixes, "raise maxIter (the outer passes) or loosen tol")
  }
  if (any(statuses == "factorizationFailed")) {
    fixes <- c(fixes, "the system matrix could not be factorised: check A for huge or tiny columns, or give a positive rho")
  }
  message <- sprintf(paste0(
    "%s: of %d path point%s, %s (%d ADMM solve%s stopped at aMaxIter): the answer is not ",
    "converged; %s (info = TRUE gives each point's status)"),
    solver, length(statuses), if (length(statuses) == 1) "" else "s", counts, limited,
    if (limited == 1) "" else "s", paste(fixes, collapse = "; "))
  warning(structure(
    class = c("edgediff_convergence_warning", "edgediff_warning", "warning", "condition"),
    list(message = message, call = call, reason = "notConverged",
         identifier = paste0(solver, ":notConverged"), status = statuses)))
}

# Ctrl-C stopped a call: the core has released everything and the
# interrupt R delivered was consumed inside the call, so it is signalled
# again here, to the caller's handlers (tryCatch(interrupt = )). When no
# handler takes it, the computation ends and R returns to the top level, as
# after any interrupt.
raise_interrupt <- function(message, solver, call) {
  cond <- edgediff_condition("interrupted", message, solver, call, "interrupt")
  signalCondition(cond)
  message("\n", solver, ": ", message)
  invokeRestart("abort")
}
