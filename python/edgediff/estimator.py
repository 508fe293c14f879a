"""edgediff.EdgeDiffRegressor and edgediff.EdgeDiffClassifier: the seven solvers
as scikit-learn estimators (least squares or Poisson regression, and
logistic regression for two classes)."""

import numbers
import re
import warnings

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import _check_sample_weight, check_is_fitted

from ._api import (SOLVERS, ConvergenceWarning, ImplicitDesign, _run, convergence_message,
                   is_sparse, sparse_design, sparse_moments, with_default_accuracy)

# The constructor parameters that carry an option of another name; the
# solver's messages are told in the estimator's words.
_PARAMETER_OF_OPTION = {"maxIter": "max_iter", "aTol": "a_tol", "aRelTol": "a_rel_tol",
                        "aMaxIter": "a_max_iter", "wt": "weights"}
# How a ConvergenceWarning names the options.
PARAMETER_WORDS = {"aMaxIter": "a_max_iter", "maxIter": "max_iter", "aRelTol": "a_rel_tol",
                   "tol": "tol", "rho": "rho", "aTol": "a_tol"}
_OPTION_AT_START = re.compile(r"^(%s)\b" % "|".join(_PARAMETER_OF_OPTION))

# How the solver's messages name what the estimator passes on.
_ARGUMENT_NAMES = {"A": "X", "lambda1": "n_samples*lambda1", "lambda2": "n_samples*lambda2"}


def _input_error(kind, message, penalty):
    error = kind(message)
    error.reason = "invalidInput"
    error.identifier = "%s:invalidInput" % penalty
    return error


def per_sample_lambda(value, name, penalty):
    """A per-sample lambda as a float, checked here so that a message quotes
    the value the user gave (the core sees n times it)."""
    if isinstance(value, (bool, np.bool_)) or isinstance(value, str):
        raise _input_error(TypeError, "%s must be one real number (a per-sample weight); got a %s"
                           % (name, type(value).__name__), penalty)
    if isinstance(value, np.ndarray) and value.ndim == 0 and value.dtype.kind in "iuf":
        value = value[()]
    if isinstance(value, numbers.Real):
        value = float(value)
        if not np.isfinite(value) or value < 0:
            raise _input_error(ValueError, "%s must be finite and not negative (a per-sample "
                               "weight); got %s" % (name, _number_text(value)), penalty)
        return value
    if isinstance(value, (list, tuple, np.ndarray)):
        raise _input_error(
            ValueError, "%s must be one real number (a per-sample weight); got %s of %d values. "
            "For a lambda path use edgediff.EdgeDiffCV, the functions (edgediff.solve with a "
            "vector) or GridSearchCV" % (name, type(value).__name__, np.size(value)), penalty)
    raise _input_error(TypeError, "%s must be one real number (a per-sample weight); got a %s"
                       % (name, type(value).__name__), penalty)


def _number_text(value):
    if np.isnan(value):
        return "NaN"
    if np.isinf(value):
        return "Inf" if value > 0 else "-Inf"
    return repr(value)  # the shortest text that reads back as the value


def _require_bool(value, name):
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError("%s must be True or False; got %r" % (name, value))
    return bool(value)


def _column_scale(X, weights=None):
    """The root mean square of each column of X (weighted by `weights`, which
    sum to 1, when given), computed so that very large or very small columns
    neither overflow nor underflow; 1 for a column of zeros."""
    with np.errstate(over="ignore", under="ignore"):
        if weights is None:
            scale = np.sqrt(np.mean(X * X, axis=0))
        else:
            scale = np.sqrt(weights @ (X * X))
    largest = np.max(np.abs(X), axis=0) if X.shape[0] else np.zeros(X.shape[1])
    # X*X overflows beyond about 1e154 and underflows below 1e-162: those
    # columns are measured again divided by their largest entry.
    again = ~np.isfinite(scale) | ((scale == 0) & (largest > 0))
    for j in np.flatnonzero(again):
        column = X[:, j] / largest[j]
        square = np.mean(column * column) if weights is None else weights @ (column * column)
        scale[j] = largest[j] * np.sqrt(square)
    scale[scale == 0] = 1.0
    return scale


def _in_parameter_words(error):
    """The same exception, its message naming the constructor parameter."""
    message = str(error)
    renamed = _OPTION_AT_START.sub(lambda match: _PARAMETER_OF_OPTION[match.group(1)], message)
    if renamed == message or getattr(error, "reason", None) != "invalidOption":
        return error
    translated = type(error)(renamed)
    translated.reason = error.reason
    translated.identifier = error.identifier
    return translated


class EdgeDiffRegressor(RegressorMixin, BaseEstimator):
    """Linear regression with an edgediff penalty over a feature graph.

    Fits ``y ~ X @ coef_ + intercept_`` by minimising

        1/(2*n) * ||y - X @ coef - intercept||^2 + penalty(coef)

    where ``penalty`` is the penalty of the solver named by `penalty` with
    weights `lambda1` and `lambda2` (see ``help(edgediff.<penalty>)``). As
    in scikit-learn's Lasso the squared error is divided by the number of
    samples n, so that a lambda means the same on folds of different sizes:
    lambdas are per sample, and the core (whose functions take sums over
    the samples) is called with n*lambda1 and n*lambda2. A fit that did not
    converge warns with ``edgediff.ConvergenceWarning``.

    Parameters
    ----------
    penalty : str, default 'edgediff'
        One of edgediff.SOLVERS: 'edgediff', 'edgediff_capcoef',
        'edgediff_capedge', 'edgediff_capboth', 'edgemax', 'edgemag',
        'edgemag_capboth'.
    lambda1, lambda2 : float, default 0.1
        Weights of the coefficient and the edge penalty (per sample, see
        above). Finite and not negative.
    tau : float, default 0.15
        Cap level of the capped penalties (read by the four capped solvers
        only), on the scale of the coefficients the solver sees (the
        standardised ones with ``standardize=True``).
    edges : None, array-like of shape (m, 2), or scipy.sparse matrix
        The feature graph: an (m, 2) integer array of 0-based feature
        indices, one edge per row, with weights `weights`; or a
        scipy.sparse p-by-p weighted adjacency matrix, of which only the
        upper triangle is read (each stored non-zero (i, j) with i < j is an
        edge of weight ``edges[i, j]``). None: no edges.
    weights : None or array-like of shape (m,)
        Edge weights for the (m, 2) form (default all 1); the sign matters
        to the four edgediff* penalties. Not allowed with a sparse `edges`.
    fit_intercept : bool, default True
        Centre X and y before the solve and fit an unpenalised intercept.
    standardize : bool, default False
        Scale each column of X (after centring, when fit_intercept) to unit
        root mean square before the solve, so that the penalty treats the
        features alike; ``coef_`` is returned on the original scale.
        Constant columns are left unscaled.
    a_rel_tol : float or None, default None
        The relative ADMM stop (option aRelTol of the functions): each solve
        stops when its primal and dual residuals are at most a_rel_tol
        relative to its iterates and multipliers, so that X or y in other
        units gives the same fit; each solve ends only when a duality gap
        certifies that the objective is within a_rel_tol of its minimum. None: 1e-6 when neither `rho` nor
        `a_tol` is given (the package's default accuracy, as in the
        functions and EdgeDiffCV), else the classic stop.
    rho : float, 'auto' or None, default None
        The ADMM penalty parameter: 'auto' (what None means under the
        relative stop) starts from the data's scale and adapts during each
        solve; a number stays fixed, and without `a_rel_tol` selects the
        classic stop (``rho=5`` is the MEX files' default call).
    a_tol : float or None, default None
        The classic stop's tolerance (0.001 when only `rho` is given);
        giving it selects the classic stop.
    max_iter, tol, a_max_iter, solver
        Solver options maxIter, tol, aMaxIter and solver of the functions
        (defaults 100, 0.001, None, 'auto'; a_max_iter None is the
        functions' own default: 10 000 ADMM iterations per solve under the
        relative stop, 1 000 under the classic one).
    warm_start : bool, default False
        Start a new fit from the previous ``coef_`` (as option x0), as
        scikit-learn's linear models do.
    verbose : int, default 0
        1 prints the core's progress lines on sys.stdout.
    threads : None, 'auto' or int, default None
        BLAS threads of a fit (option threads of the functions): None or
        'auto' is the thread policy, which runs one thread in the worker
        processes of GridSearchCV's n_jobs and on dask workers; a whole
        number k runs k threads, at most the usable cores.
    family : 'gaussian' or 'poisson', default 'gaussian'
        The loss. 'poisson' fits counts y >= 0 by
        ``1/n * sum(w_i * (exp(eta_i) - y_i*eta_i)) + penalty(coef)`` with
        ``eta = X @ coef + intercept_`` (the core's family 'poisson' with its
        own unpenalised intercept: X is not centred, and `standardize`
        scales by the weighted standard deviations); ``predict`` then
        returns the mean exp(eta).

    ``fit(X, y, sample_weight)`` takes weights per sample, as scikit-learn's
    Lasso and ElasticNet do: weighted least squares, the rows of X and y
    multiplied by the square roots of the weights (rescaled to sum to the
    number of samples with a positive weight), with weighted means and root
    mean squares for the intercept and `standardize`. Samples of weight 0
    are left out.

    Attributes
    ----------
    coef_ : ndarray of shape (n_features,)
    intercept_ : float
    n_iter_ : int
        ADMM iterations of the fit, summed over the DC passes.
    n_passes_ : int
        DC passes (0 for the convex penalties edgediff and edgemax).
    info_ : dict
        The solver's info dict (see ``help(edgediff.solve)``).
    n_features_in_ : int

    Model selection
    ---------------
    ``edgediff.EdgeDiffCV`` cross-validates a lambda1 path and lambda2
    curves in one solver call per curve and fold (as LassoCV); the
    estimator serves other searches.
    ``GridSearchCV(EdgeDiffRegressor(...), {"lambda1": ..., "lambda2": ...,
    "tau": ...})`` fits through joblib, so ``with
    joblib.parallel_backend("dask"): search.fit(X, y)`` runs the fits on
    the workers of the dask client that is current (``Client(LocalCluster())``
    on one machine, ``Client("tcp://<scheduler>:8786")`` on a cluster whose
    workers have edgediff installed).
    """

    def __init__(self, penalty="edgediff", lambda1=0.1, lambda2=0.1, tau=0.15, edges=None,
                 weights=None, fit_intercept=True, standardize=False, rho=None,
                 max_iter=100, tol=1e-3, a_tol=None, a_rel_tol=None, a_max_iter=None,
                 solver="auto", warm_start=False, verbose=0, threads=None, family="gaussian"):
        self.penalty = penalty
        self.lambda1 = lambda1
        self.lambda2 = lambda2
        self.tau = tau
        self.edges = edges
        self.weights = weights
        self.fit_intercept = fit_intercept
        self.standardize = standardize
        self.rho = rho
        self.max_iter = max_iter
        self.tol = tol
        self.a_tol = a_tol
        self.a_rel_tol = a_rel_tol
        self.a_max_iter = a_max_iter
        self.solver = solver
        self.warm_start = warm_start
        self.verbose = verbose
        self.threads = threads
        self.family = family

    def _more_tags(self):
        return {"multioutput": False, "requires_positive_y": self.family == "poisson"}

    def fit(self, X, y, sample_weight=None):
        """Fits the model to X (n_samples, n_features) and y (n_samples,), with
        optional non-negative weights per sample (n_samples,)."""
        if self.family not in ("gaussian", "poisson"):
            raise ValueError("family must be 'gaussian' or 'poisson'; got %r" % (self.family,))
        if self.family == "poisson":
            X, y = self._validate_data(X, y, dtype=np.float64, order="F", y_numeric=True,
                                       accept_sparse=("csc", "csr", "coo"))
            if np.any(y < 0):
                raise ValueError("y must hold counts (not negative) for family 'poisson'")
            return _fit_model(self, X, y, sample_weight, "poisson")
        if self.penalty not in SOLVERS:
            raise ValueError("penalty must be one of %s; got %r"
                             % (", ".join(SOLVERS), self.penalty))
        fit_intercept = _require_bool(self.fit_intercept, "fit_intercept")
        standardize = _require_bool(self.standardize, "standardize")
        warm_start = _require_bool(self.warm_start, "warm_start")
        # Fortran order: the core reads the columns of X in place.
        X, y = self._validate_data(X, y, dtype=np.float64, order="F", y_numeric=True,
                                   accept_sparse=("csc", "csr", "coo"))
        sparse = is_sparse(X)
        weights = None
        if sample_weight is not None:
            weights = _check_sample_weight(sample_weight, X, dtype=np.float64,
                                           only_non_negative=True)
            if not np.all(np.isfinite(weights)) or not np.sum(weights) > 0:
                raise ValueError("sample_weight must be finite with a positive sum")
            kept = weights > 0
            if not np.all(kept) and sparse:
                X, y, weights = X.tocsr()[kept], y[kept], weights[kept]
            elif not np.all(kept):
                X, y, weights = np.asfortranarray(X[kept]), y[kept], weights[kept]
            if np.all(weights == weights[0]):
                weights = None  # equal weights: the unweighted fit, bit for bit
            else:
                weights = weights / np.sum(weights)  # summing to 1
        lambda1 = per_sample_lambda(self.lambda1, "lambda1", self.penalty)
        lambda2 = per_sample_lambda(self.lambda2, "lambda2", self.penalty)
        n, p = X.shape
        if sparse:
            return self._fit_sparse(X, y, weights, fit_intercept, standardize, warm_start,
                                    lambda1, lambda2)
        if fit_intercept:
            if weights is None:
                x_offset = X.mean(axis=0)
                y_offset = y.mean()
            else:
                x_offset = weights @ X
                y_offset = float(weights @ y)
            X = X - x_offset
            y = y - y_offset
        else:
            x_offset = np.zeros(p)
            y_offset = 0.0
        scale = np.ones(p)
        if standardize:
            scale = _column_scale(X, weights)
            X = X / scale
        if weights is not None:
            # Weighted least squares: rows times sqrt(n * w), w summing to 1.
            root = np.sqrt(n * weights)
            X = X * root[:, None]
            y = y * root
        X = np.asfortranarray(X)
        return self._solve(X, y, n, p, scale, x_offset, y_offset, warm_start, lambda1, lambda2, 1)

    def _fit_sparse(self, X, y, weights, fit_intercept, standardize, warm_start, lambda1,
                    lambda2):
        # A sparse X stays sparse: its centring and scaling are folded into
        # the core's products (ImplicitDesign). With weights and an intercept
        # the core fits both itself.
        n, p = X.shape
        if weights is not None and fit_intercept:
            # Weighted least squares with an intercept: the core's observation
            # weights and intercept (its working design is X row-weighted and
            # centred by the weighted means, folded into its products).
            return _fit_model(self, X, y, weights, "gaussian")
        means, spread = sparse_moments(X, weights)
        x_offset = means if fit_intercept else np.zeros(p)
        y_offset = float(y.mean()) if fit_intercept else 0.0
        scale = np.ones(p)
        if standardize:
            rms = spread if fit_intercept else np.sqrt(spread ** 2 + means ** 2)
            scale = np.where(rms > 0, rms, 1.0)
        X = sparse_design(X)
        if weights is not None:
            from scipy.sparse import diags
            root = np.sqrt(n * weights)
            X = sparse_design(diags(root) @ X)
            y = y * root
        design = ImplicitDesign(X, x_offset if fit_intercept else None,
                                scale if standardize else None)
        return self._solve(design, y - y_offset, n, p, scale, x_offset, y_offset, warm_start,
                           lambda1, lambda2, 2)

    def _solve(self, X, y, n, p, scale, x_offset, y_offset, warm_start, lambda1, lambda2, depth):
        # depth: the frames between the caller of fit and this one, for the
        # warnings to point at that caller.
        x0 = None
        previous = getattr(self, "coef_", None)
        if warm_start and previous is not None and previous.shape == (p,):
            x0 = previous * scale
        options = with_default_accuracy({
            "rho": self.rho, "maxIter": self.max_iter, "tol": self.tol, "aTol": self.a_tol,
            "aRelTol": self.a_rel_tol, "aMaxIter": self.a_max_iter, "solver": self.solver,
            "verbose": self.verbose, "tau": self.tau, "x0": x0, "threads": self.threads,
        })
        sparse_edges = hasattr(self.edges, "tocsr")
        if not sparse_edges:
            options["wt"] = self.weights
        elif self.weights is not None:
            raise ValueError("weights must be None when edges is a scipy.sparse adjacency matrix: "
                             "its entries are the weights")
        try:
            x, info = _run(self.penalty, X, y, self.edges, n * lambda1, n * lambda2, True,
                           options, _ARGUMENT_NAMES, 3 + depth)
        except (ValueError, TypeError) as error:
            translated = _in_parameter_words(error)
            if translated is error:
                raise
            raise translated from None

        message = convergence_message("EdgeDiffRegressor(penalty=%r)" % self.penalty, [info],
                                      options, PARAMETER_WORDS)
        if message is not None:
            warnings.warn(message, ConvergenceWarning, stacklevel=2 + depth)
        self.coef_ = x / scale
        self.intercept_ = float(y_offset - x_offset @ self.coef_)
        self.n_iter_ = int(np.sum(info["iterations"]))
        self.n_passes_ = int(info["passes"])
        self.info_ = info
        return self

    def predict(self, X):
        """The fitted values X @ coef_ + intercept_ (family 'gaussian'), or
        the means exp(X @ coef_ + intercept_) (family 'poisson')."""
        check_is_fitted(self)
        X = self._validate_data(X, dtype=np.float64, reset=False,
                                accept_sparse=("csc", "csr", "coo"))
        eta = np.asarray(X @ self.coef_).ravel() + self.intercept_
        return np.exp(eta) if getattr(self, "family", "gaussian") == "poisson" else eta


def _fit_model(estimator, X, y, sample_weight, family):
    """A fit by the core's own intercept and observation weights (y already
    checked): family 'binomial' or 'poisson', or 'gaussian' for a weighted
    sparse X with an intercept. X is scaled (with `standardize`; a sparse X
    by the core's option scale) but never centred or weighted here. The loss is
    1/n * sum w_i*loss_i with the weights rescaled to sum to n, so the core
    is called with n*lambda1 and n*lambda2."""
    if estimator.penalty not in SOLVERS:
        raise ValueError("penalty must be one of %s; got %r"
                         % (", ".join(SOLVERS), estimator.penalty))
    fit_intercept = _require_bool(estimator.fit_intercept, "fit_intercept")
    standardize = _require_bool(estimator.standardize, "standardize")
    warm_start = _require_bool(estimator.warm_start, "warm_start")
    weights = None
    if sample_weight is not None:
        weights = _check_sample_weight(sample_weight, X, dtype=np.float64,
                                       only_non_negative=True)
        if not np.all(np.isfinite(weights)) or not np.sum(weights) > 0:
            raise ValueError("sample_weight must be finite with a positive sum")
        kept = weights > 0
        if not np.all(kept) and is_sparse(X):
            X, y, weights = X.tocsr()[kept], y[kept], weights[kept]
        elif not np.all(kept):
            X, y, weights = np.asfortranarray(X[kept]), y[kept], weights[kept]
        if np.all(weights == weights[0]):
            weights = None
    lambda1 = per_sample_lambda(estimator.lambda1, "lambda1", estimator.penalty)
    lambda2 = per_sample_lambda(estimator.lambda2, "lambda2", estimator.penalty)
    n, p = X.shape
    if weights is not None:
        weights = weights * (n / np.sum(weights))
    scale = np.ones(p)
    share = None if weights is None else weights / n
    if is_sparse(X):
        # A sparse X stays sparse: the core divides by the scales (option
        # scale) and centres for its intercept itself.
        if standardize:
            _, spread = sparse_moments(X, share)
            scale = np.where(spread > 0, spread, 1.0)
        X = ImplicitDesign(X, None, scale if standardize else None)
    elif standardize:
        centre = X.mean(axis=0) if share is None else share @ X
        scale = _column_scale(X - centre, share)
        X = np.asfortranarray(X / scale)
    x0 = None
    previous = getattr(estimator, "coef_", None)
    if warm_start and previous is not None and previous.shape == (p,):
        x0 = previous * scale
    options = with_default_accuracy({
        "rho": estimator.rho, "maxIter": estimator.max_iter, "tol": estimator.tol,
        "aTol": estimator.a_tol, "aRelTol": estimator.a_rel_tol,
        "aMaxIter": estimator.a_max_iter, "solver": estimator.solver,
        "verbose": estimator.verbose, "tau": estimator.tau, "x0": x0,
    })
    options.update({"family": family, "weights": weights, "intercept": fit_intercept})
    sparse_edges = hasattr(estimator.edges, "tocsr")
    if not sparse_edges:
        options["wt"] = estimator.weights
    elif estimator.weights is not None:
        raise ValueError("weights must be None when edges is a scipy.sparse adjacency matrix: "
                         "its entries are the weights")
    try:
        x, info = _run(estimator.penalty, X, y, estimator.edges, n * lambda1, n * lambda2, True,
                       options, _ARGUMENT_NAMES)
    except (ValueError, TypeError) as error:
        translated = _in_parameter_words(error)
        if translated is error:
            raise
        raise translated from None
    # A saturated fit (separable classes) stopped as glmnet stops: no warning.
    if info["status"] != "saturated":
        message = convergence_message("%s(penalty=%r)" % (type(estimator).__name__,
                                                          estimator.penalty),
                                      [info], options, PARAMETER_WORDS)
        if message is not None:
            warnings.warn(message, ConvergenceWarning, stacklevel=3)
    estimator.coef_ = x / scale
    estimator.intercept_ = float(info["intercept"])
    estimator.n_iter_ = int(np.sum(info["iterations"]))
    estimator.n_passes_ = int(info["passes"])
    estimator.info_ = info
    return estimator


class EdgeDiffClassifier(ClassifierMixin, BaseEstimator):
    """Logistic regression for two classes with an edgediff penalty over a
    feature graph.

    Fits ``P(y = classes_[1]) = 1/(1 + exp(-(X @ coef_ + intercept_)))`` by
    minimising

        1/n * sum(w_i * (log(1 + exp(eta_i)) - t_i*eta_i)) + penalty(coef)

    with t_i = 1 for the second class (``classes_[1]``, the larger label in
    sorted order) and 0 for the first, and the penalty of the solver named
    by `penalty` with weights `lambda1` and `lambda2` (per sample: the core
    is called with n*lambda1 and n*lambda2, the weights rescaled to sum to
    n). Any two labels (numbers, strings, booleans). The core's family
    'binomial' solves it, with the seven penalties, working sets and
    routes of the regressor. Data whose classes separate stop with
    ``info_["status"] == "saturated"`` (the deviance explained passed 0.999,
    as glmnet stops its path) rather than chase infinite coefficients.

    Parameters are those of EdgeDiffRegressor (without `family`):
    penalty, lambda1, lambda2, tau, edges, weights (edge weights),
    fit_intercept (an unpenalised intercept fitted by the core; X is not
    centred), standardize (columns scaled by their weighted standard
    deviations), rho, max_iter, tol, a_tol, a_rel_tol, a_max_iter, solver,
    warm_start, verbose.

    Attributes
    ----------
    classes_ : ndarray of shape (2,)
    coef_ : ndarray of shape (n_features,)
    intercept_ : float
    n_iter_, n_passes_, info_, n_features_in_ : as EdgeDiffRegressor's
        (info_ also holds "intercept", "outerIterations", "devianceRatio").
    """

    def __init__(self, penalty="edgediff", lambda1=0.01, lambda2=0.01, tau=0.15, edges=None,
                 weights=None, fit_intercept=True, standardize=False, rho=None,
                 max_iter=100, tol=1e-3, a_tol=None, a_rel_tol=None, a_max_iter=None,
                 solver="auto", warm_start=False, verbose=0):
        self.penalty = penalty
        self.lambda1 = lambda1
        self.lambda2 = lambda2
        self.tau = tau
        self.edges = edges
        self.weights = weights
        self.fit_intercept = fit_intercept
        self.standardize = standardize
        self.rho = rho
        self.max_iter = max_iter
        self.tol = tol
        self.a_tol = a_tol
        self.a_rel_tol = a_rel_tol
        self.a_max_iter = a_max_iter
        self.solver = solver
        self.warm_start = warm_start
        self.verbose = verbose

    def _more_tags(self):
        return {"binary_only": True}

    def fit(self, X, y, sample_weight=None):
        """Fits the model to X (n_samples, n_features) and two-class labels y
        (n_samples,), with optional non-negative weights per sample."""
        X, y = self._validate_data(X, y, dtype=np.float64, order="F",
                                   accept_sparse=("csc", "csr", "coo"))
        check_classification_targets(y)
        self.classes_, encoded = np.unique(y, return_inverse=True)
        if len(self.classes_) != 2:
            raise ValueError("EdgeDiffClassifier needs exactly two classes in y; got %d class%s"
                             % (len(self.classes_), "" if len(self.classes_) == 1 else "es"))
        return _fit_model(self, X, encoded.astype(np.float64), sample_weight, "binomial")

    def decision_function(self, X):
        """The linear predictor X @ coef_ + intercept_ (the log-odds of
        classes_[1])."""
        check_is_fitted(self)
        X = self._validate_data(X, dtype=np.float64, reset=False,
                                accept_sparse=("csc", "csr", "coo"))
        return np.asarray(X @ self.coef_).ravel() + self.intercept_

    def predict_proba(self, X):
        """The probabilities of classes_[0] and classes_[1], one row per sample."""
        eta = self.decision_function(X)
        second = np.where(eta >= 0, 1.0 / (1.0 + np.exp(-np.abs(eta))),
                          np.exp(-np.abs(eta)) / (1.0 + np.exp(-np.abs(eta))))
        return np.column_stack([1.0 - second, second])

    def predict_log_proba(self, X):
        return np.log(self.predict_proba(X))

    def predict(self, X):
        """The more probable class of each sample (classes_[1] above 0.5)."""
        positive = self.decision_function(X) > 0
        return self.classes_[positive.astype(int)]
