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
