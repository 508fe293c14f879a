# Bad input of every kind ends in an R condition with the reason's class and
# a message naming the argument; nothing crashes, and the session goes on.

test_that("bad arguments raise classed errors naming the argument and what was expected", {
  P <- small_problem()
  with_nan <- P$A
  with_nan[3, 2] <- NaN
  with_na <- P$A
  with_na[4, 5] <- NA
  y_inf <- P$y
  y_inf[7] <- -Inf
  frame <- as.data.frame(P$A)
  frame$group <- factor(rep(c("a", "b"), 6))
  texts <- as.data.frame(P$A)
  texts$V2 <- as.character(texts$V2)
  cases <- list(
    # what                      arguments changed                     reason           message
    list("A with a NaN",        list(A = with_nan),                   "invalidInput",  "^A must be finite; A\\(3,2\\) is NaN$"),
    list("A with an NA",        list(A = with_na),                    "invalidInput",  "^A must be finite; A\\(4,5\\) is NA \\(a missing value\\)$"),
    list("A a vector",          list(A = P$A[, 1]),                   "invalidInput",  "A must be a two-dimensional matrix; got a double vector of length 12"),
    list("A a vector, E rows",  list(A = P$A[, 1], E = t(P$E)),       "invalidInput",  "^A must be a two-dimensional matrix"),
    list("A a 3-d array",       list(A = array(1, c(2, 3, 2))),       "invalidInput",  "two-dimensional matrix; got a 2-by-3-by-2 double array"),
    list("A text",              list(A = matrix("a", 12, 6)),         "invalidInput",  "got a 12-by-6 character matrix"),
    list("A logical",           list(A = P$A > 0),                    "invalidInput",  "12-by-6 logical matrix \\(logical values are switches"),
    list("A complex",           list(A = P$A + 0i),                   "invalidInput",  "complex matrix \\(take Re"),
    list("A a list",            list(A = list(1, 2)),                 "invalidInput",  "got a list of length 2"),
    list("A a factor column",   list(A = frame),                      "invalidInput",  "column 'group' is a factor .*model.matrix"),
    list("A a text column",     list(A = texts),                      "invalidInput",  "column 'V2' is a character"),
    list("A a function",        list(A = sin),                        "invalidInput",  "got a function"),
    list("y too short",         list(y = P$y[1:5]),                   "invalidInput",  "y must have at least 12 values \\(one per row of A\\); got 5"),
    list("y with -Inf",         list(y = y_inf),                      "invalidInput",  "y must be finite; y\\(7\\) is -Inf"),
    list("y a factor",          list(y = factor(P$y)),                "invalidInput",  "got a factor of length 12 .*as.numeric\\(as.character"),
    list("y text",              list(y = as.character(P$y)),          "invalidInput",  "got a character vector of length 12"),
    list("y NULL",              list(y = NULL),                       "invalidInput",  "y must be a real full double array; got NULL"),
    list("y two columns",       list(y = cbind(P$y, -P$y)),           "invalidInput",  "^y must be one response, .*; got a 12-by-2 matrix \\(fit each column on its own"),
    list("y a 2-column frame",  list(y = data.frame(a = P$y, b = 1)), "invalidInput",  "^y must be one response, .*; got a data frame of 2 columns"),
    list("y longer than A",     list(y = c(P$y, P$y)),                "invalidInput",  "^y must have one value per row of A \\(12\\); got 24. Is A transposed"),
    list("E out of range",      list(E = rbind(1:5, c(2:5, 9))),      "invalidInput",  "E has E\\(2,5\\) = 9, which is not a column of A"),
    list("E m-by-2 with a 0",   list(E = cbind(0:4, 2:6)),            "invalidInput",  "E has E\\[1, 1\\] = 0, which is not a column of A"),
    list("E m-by-2 with an NA", list(E = cbind(c(1, NA, 3), 2:4)),    "invalidInput",  "E\\[2, 1\\] = NA"),
    list("E 3 rows",            list(E = matrix(1, 3, 3)),            "invalidInput",  "E must be 2-by-nEdges"),
    list("E text",              list(E = "1-2"),                      "invalidInput",  "E must be a real full double matrix; got a character vector"),
    list("lambda1 negative",    list(lambda1 = -1),                   "invalidInput",  "lambda1 must be finite and not negative; got -1"),
    list("lambda1 NA in path",  list(lambda1 = c(1, NA)),             "invalidInput",  "lambda1\\(2\\) = NA \\(a missing value\\)"),
    list("lambda1 NaN in path", list(lambda1 = c(1, NaN)),            "invalidInput",  "lambda1\\(2\\) = NaN$"),
    list("y with an NA",        list(y = replace(P$y, 3, NA)),        "invalidInput",  "y\\(3\\) is NA \\(a missing value\\)"),
    list("x0 with an NA",       list(x0 = c(1:5, NA)),                "invalidOption", "x0\\(6\\) is NA \\(a missing value\\)"),
    list("lambda2 text",        list(lambda2 = "0.5"),                "invalidInput",  "lambda2 must be a real numeric scalar or a real double vector"),
    list("lambda lengths",      list(lambda1 = 1:3, lambda2 = 1:2),   "invalidInput",  "the same number of values"),
    list("rho zero",            list(rho = 0),                        "invalidOption", "rho must be positive and finite; got 0"),
    list("rho text",            list(rho = "auto5"),                  "invalidOption", "rho must be a positive finite number or 'auto'; got 'auto5'"),
    list("aTol NaN",            list(aTol = NaN),                     "invalidOption", "aTol must be a tolerance"),
    list("aMaxIter Inf",        list(aMaxIter = Inf),                 "invalidOption", "aMaxIter must be an iteration count"),
    list("wt too short",        list(wt = 1:2),                       "invalidOption", "wt must have at least 5 values \\(one per edge\\); got 2"),
    list("wt with Inf",         list(wt = c(1, 1, Inf, 1, 1)),        "invalidOption", "wt must be finite; wt\\(3\\) is Inf"),
    list("x0 a list",           list(x0 = as.list(1:6)),              "invalidOption", "x0 must be a real full double array; got a list"),
    list("verbose NA",          list(verbose = NA),                   "invalidOption", "verbose must be finite and not negative"),
    list("solver unknown",      list(solver = "fast"),                "invalidOption", "solver must be 'auto', 'dense' or 'lowrank'; got 'fast'"),
    list("an unnamed option",   list(5),                              "invalidOption", "must be given by name"))
  base <- list(A = P$A, y = P$y, E = P$E, lambda1 = 0.3, lambda2 = 0.4)
  for (case in cases) {
    changed <- case[[2]]
    arguments <- base
    for (field in intersect(names(changed), names(base))) {
      arguments[field] <- list(changed[[field]])
    }
    options <- changed[setdiff(names(changed), names(base))]
    if (is.null(names(changed))) options <- changed
    for (name in c("edgediff", "edgemag_capboth")) {
      condition <- tryCatch(do.call(name, c(unname(arguments), options)), error = identity)
      expect_s3_class(condition, paste0("edgediff_", case[[3]]))
      expect_s3_class(condition, "error")
      expect_match(conditionMessage(condition), case[[4]], label = paste(name, case[[1]]))
      expect_identical(condition$identifier, paste0(name, ":", case[[3]]))
    }
  }
})

test_that("wrong kinds are told apart from bad values, and a sparse A without numbers gets a hint", {
  P <- small_problem()
  expect_true(tryCatch(edgediff(P$A, "y", P$E, 1, 1), error = function(e) e$wrongType))
  expect_false(tryCatch(edgediff(P$A, P$y, P$E, -1, 1), error = function(e) e$wrongType))
  skip_if_not_installed("Matrix")
  expect_error(edgediff(Matrix::Matrix(P$A > 0, sparse = TRUE), P$y, P$E, 1, 1),
               "logical sparse 12-by-6 lgCMatrix, which holds no numbers \\(1 \\* A gives",
               class = "edgediff_invalidInput")
})

test_that("a system matrix that cannot fit is an outOfMemory condition", {
  # The classic stop (rho = 5) solves the whole problem at once; the default
  # relative stop's working sets would not form the p-by-p matrix.
  condition <- tryCatch(edgediff(matrix(0, 0, 5e6), numeric(0), NULL, 1, 1, solver = "dense",
                                 rho = 5),
                        error = identity)
  expect_s3_class(condition, "edgediff_outOfMemory")
  expect_match(conditionMessage(condition), "5000000-by-5000000 system matrix")
})

test_that("edgesolve refuses an unknown solver name", {
  P <- small_problem()
  expect_error(edgesolve("lasso", P$A, P$y, P$E, 1, 1), "name must be one of 'edgediff'",
               class = "edgediff_invalidInput")
})

test_that("an R error inside the call (an allocation that fails) leaves the session sound", {
  # x for p = 1e6 coefficients and a path of 1e6 lambda pairs is 8 TB: R's
  # allocation inside the compiled call fails with R's own error, which
  # leaves through the C++ frames after they are unwound; the next call works.
  P <- small_problem()
  expect_error(edgediff(matrix(0, 0, 1e6), numeric(0), NULL, rep(0, 1e6), 0),
               "cannot allocate")
  expect_identical(edgediff(P$A, P$y, P$E, 0.3, 0.4), edgediff(P$A, P$y, P$E, 0.3, 0.4))
})

test_that("any kind of R value in any argument or option ends in a result or a classed error", {
  P <- small_problem()
  values <- list(NULL, NA, NaN, -Inf, TRUE, "x", c("a", "b"), 1i, as.raw(1), list(1), list(),
                 sin, new.env(), quote(a), factor("a"), data.frame(a = 1), matrix(numeric(0), 0, 0),
                 integer(0), -0, 1e308, .Machine$integer.max, array(1, c(1, 1, 1)))
  base <- list(P$A, P$y, P$E, 0.3, 0.4)
  options <- c("rho", "aTol", "aMaxIter", "maxIter", "tol", "tau", "wt", "x0", "verbose",
               "warmStart", "solver")
  outcome <- function(arguments) {
    tryCatch({
      # verbose = TRUE (or 1e308) prints progress: kept off the test's output.
      capture.output(do.call(edgediff_capboth, c(arguments, list(aMaxIter = 50, maxIter = 3)[
        setdiff(c("aMaxIter", "maxIter"), names(arguments))]), quote = TRUE))
      "result"
    }, edgediff_error = function(e) "classed", error = function(e) conditionMessage(e),
    # 50 iterations and 3 passes need not converge: that warning is a result.
    edgediff_convergence_warning = function(w) "result",
    warning = function(w) "warning")
  }
  for (value in values) {
    for (position in seq_along(base)) {
      arguments <- base
      arguments[position] <- list(value)
      expect_true(outcome(arguments) %in% c("result", "classed"),
                  label = paste("argument", position, deparse(value)[1]))
    }
    for (option in options) {
      arguments <- c(base, setNames(list(value), option))
      if (is.null(value)) next
      expect_true(outcome(arguments) %in% c("result", "classed"),
                  label = paste(option, deparse(value)[1]))
    }
  }
})

test_that("bad arguments of cv.edgediff and its methods raise classed errors naming them", {
  P <- small_problem()
  stopped <- parallel::makeCluster(1)
  parallel::stopCluster(stopped)
  cases <- list(
    # what                       arguments changed                         message
    list("nlambda negative",     list(nlambda = -1),                       "^nlambda, the number of lambda values, must be a whole number >= 1; got -1$"),
    list("nlambda NA",           list(nlambda = NA),                       "^nlambda, .* got NA$"),
    list("nlambda text",         list(nlambda = "a"),                      "^nlambda, .* got 'a'$"),
    list("nlambda 0",            list(nlambda = 0),                        "^nlambda, .* got 0$"),
    list("nlambda 2.5",          list(nlambda = 2.5),                      "^nlambda, .* got 2.5$"),
    list("lambda.min.ratio 0",   list(lambda.min.ratio = 0),               "^lambda.min.ratio, the smallest lambda as a fraction of the largest, must be a number in \\(0, 1\\); got 0 \\(or leave it out"),
    list("lambda.min.ratio -1",  list(lambda.min.ratio = -1),              "^lambda.min.ratio, .*; got -1 "),
    list("lambda.min.ratio NA",  list(lambda.min.ratio = NA),              "^lambda.min.ratio, .*; got NA "),
    list("standardize NA",       list(standardize = NA),                   "^standardize must be TRUE or FALSE; got NA$"),
    list("standardize 'yes'",    list(standardize = "yes"),                "^standardize must be TRUE or FALSE; got 'yes'$"),
    list("intercept 1:2",        list(intercept = 1:2),                    "^intercept must be TRUE or FALSE; got a integer vector of length 2$"),
    list("info in ...",          list(info = TRUE),                        "^info is not an option of cv.edgediff: .*leave it out"),
    list("lambda1 in ...",       list(lambda1 = 1),                        "^lambda1 in ... is set by cv.edgediff for each fit; leave it out"),
    list("x0 too short",         list(x0 = rep(1, 5)),                     "^x0 must be a numeric vector of p = 6 values \\(one per column of A\\); got a numeric vector of length 5$"),
    list("x0 text",              list(x0 = rep("1", 6)),                   "^x0 must be a numeric vector of p = 6 values .*got a character vector of length 6$"),
    list("parallel 'yes'",       list(parallel = "yes"),                   "^parallel must be TRUE, FALSE or a cluster made by parallel::makeCluster\\(\\); got 'yes'$"),
    list("parallel stopped",     list(parallel = stopped),                 "^parallel: the cluster's workers could not be reached .*a stopped cluster .*parallel::makeCluster\\(\\)"),
    list("nfolds NA",            list(nfolds = NA),                        "^nfolds must be a number in 2..n \\(n = 12\\); got NA$"),
    list("A with no columns",    list(A = P$A[, 0], E = NULL),             "^A must have at least 2 rows \\(samples, for the folds\\) and 1 column \\(a coefficient\\); got a 12-by-0 matrix$"),
    list("A with one row",       list(A = P$A[1, , drop = FALSE], y = 1),  "^A must have at least 2 rows .*; got a 1-by-6 matrix$"),
    list("y two columns",        list(y = cbind(P$y, P$y)),                "^y must be one response, .*12-by-2 matrix"),
    list("y with an NA",         list(y = replace(P$y, 4, NA)),            "^y must be finite; y\\(4\\) is NA \\(a missing value\\)$"),
    list("constant y, capped",   list(y = rep(2, 12), penalty = "edgediff_capcoef"),
         "^tau, the cap levels of edgediff_capcoef, must be given when y is constant: .*sd\\(y\\)/sqrt\\(n\\), here 0 \\(give positive values"),
    list("tau zero",             list(tau = 0, penalty = "edgemag_capboth"), "^tau must be positive finite values; got 0$"))
  base <- list(A = P$A, y = P$y, E = P$E, nfolds = 3, nlambda = 3, ratio = 1)
  for (case in cases) {
    arguments <- base
    for (field in names(case[[2]])) {
      arguments[field] <- list(case[[2]][[field]])
    }
    condition <- tryCatch(do.call(cv.edgediff, arguments), error = identity, warning = identity)
    expect_s3_class(condition, "edgediff_invalidInput")
    expect_match(conditionMessage(condition), case[[3]], label = case[[1]])
    expect_identical(condition$identifier, "cv.edgediff:invalidInput", label = case[[1]])
  }

  # Fits for the methods' checks: whether every fit converged is not what
  # they test (some of these stop at aMaxIter, and cv.edgediff says so).
  quietly <- function(expr) suppressWarnings(expr, classes = "edgediff_convergence_warning")
  fit <- quietly(cv.edgediff(P$A, P$y, P$E, nfolds = 3, nlambda = 3, ratio = 1))
  zero <- quietly(cv.edgediff(P$A, P$y, P$E, nfolds = 3, lambda = 0, ratio = 0))
  methods <- list(
    # what                       call                                      message
    list("plot, every lambda 0", function() plot(zero),                    "^plot draws against log\\(lambda\\), and every lambda of this fit is 0", "plot.cv.edgediff"),
    list("predict, text newx",   function() predict(fit, matrix("a", 2, 6)), "^newx must be a numeric matrix with p = 6 columns \\(one per coefficient\\); got a 2-by-6 character matrix$", "predict.cv.edgediff"),
    list("predict, 5 columns",   function() predict(fit, P$A[, 1:5]),      "^newx must have p = 6 columns .*; got 12-by-5$", "predict.cv.edgediff"),
    list("predict, frame text",  function() predict(fit, data.frame(a = "x")), "^newx must be a numeric matrix; got a data frame whose column 'a' is a character", "predict.cv.edgediff"),
    list("coef, unknown s",      function() coef(fit, s = "best"),         "^s must be \"lambda.1se\", \"lambda.min\" or finite lambda values; got 'best'$", "coef.cv.edgediff"),
    list("coef, NA s",           function() coef(fit, s = NA_real_),       "^s must be .* got NA$", "coef.cv.edgediff"))
  for (case in methods) {
    condition <- tryCatch(case[[2]](), error = identity)
    expect_s3_class(condition, "edgediff_invalidInput")
    expect_match(conditionMessage(condition), case[[3]], label = case[[1]])
    expect_identical(condition$identifier, paste0(case[[4]], ":invalidInput"), label = case[[1]])
  }
})

test_that("cv.edgediff takes an x0 of p values without a warning; predict a sparse newx", {
  P <- small_problem()
  folds <- rep(1:3, 4)
  plain <- cv.edgediff(P$A, P$y, P$E, foldid = folds, nlambda = 3, ratio = 1)
  expect_silent(started <- cv.edgediff(P$A, P$y, P$E, foldid = folds, nlambda = 3, ratio = 1,
                                       x0 = rep(0, 6)))
  expect_identical(started$cvm, plain$cvm)
  fit <- plain
  skip_if_not_installed("Matrix")
  expect_equal(predict(fit, Matrix::Matrix(P$A[1:4, ], sparse = TRUE), s = "lambda.min"),
               predict(fit, P$A[1:4, ], s = "lambda.min"), tolerance = 1e-12)
})
