"""edgediff.EdgeDiffCV: K-fold cross-validation over a lambda1 path and lambda2
curves, as scikit-learn's LassoCV and R's cv.edgediff do it.

The grid, the standardisation and the choices are those of the R package's
cv.edgediff, so that the same folds give the same choice in both hosts. Each
fit is one solver call along the whole lambda1 path (one set-up serves the
path, each solve starting where the previous one ended)."""

import sys
import time
import warnings

import numpy as np
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.model_selection import check_cv
from sklearn.utils.validation import check_is_fitted

from ._api import (SOLVERS, ConvergenceWarning, ImplicitDesign, _graph, _run, is_sparse,
                   sparse_moments, with_default_accuracy)
from .estimator import PARAMETER_WORDS, _ARGUMENT_NAMES, _in_parameter_words, _require_bool

# The penalties that read a cap level tau, and of them those whose
# coefficient term is capped (its lambda1 grid is scaled by tau).
_READS_TAU = ("edgediff_capcoef", "edgediff_capedge", "edgediff_capboth", "edgemag_capboth")
_CAPPED_COEFFICIENTS = ("edgediff_capcoef", "edgediff_capboth", "edgemag_capboth")
# The lambda2 curves as ratios of lambda1, with edges and without.
DEFAULT_RATIOS = (0.0, 0.3, 1.0, 3.0, 10.0)


def _error(message):
    """A ValueError with the reason and identifier the solvers' errors carry."""
    error = ValueError(message)
    error.reason = "invalidInput"
    error.identifier = "EdgeDiffCV:invalidInput"
    return error


def standardise(X, y, standardize, fit_intercept):
    """Centring (with an intercept) and each column scaled to unit population
    standard deviation (1/n), as glmnet and cv.edgediff do; columns without
    spread are held at zero. Returns (Xs, ys, center, ymean, scale). A
    sparse X stays sparse: Xs is then an ImplicitDesign."""
    if is_sparse(X):
        return _standardise_sparse(X, y, standardize, fit_intercept)
    means = X.mean(axis=0)
    center = means if fit_intercept else np.zeros(X.shape[1])
    ymean = float(y.mean()) if fit_intercept else 0.0
    spread = np.sqrt(np.mean((X - means) ** 2, axis=0))
    flat = spread == 0
    scale = spread.copy() if standardize else np.ones(X.shape[1])
    scale[flat] = 1.0
    Xs = (X - center) / scale
    Xs[:, flat] = 0.0
    return np.asfortranarray(Xs), y - ymean, center, ymean, scale


def _standardise_sparse(X, y, standardize, fit_intercept):
    from scipy.sparse import diags

    p = X.shape[1]
    means, spread = sparse_moments(X)
    flat = spread == 0
    if np.any(flat):
        X = X @ diags((~flat).astype(np.float64))  # the flat columns held at zero
        means = np.where(flat, 0.0, means)
    center = means if fit_intercept else np.zeros(p)
    ymean = float(y.mean()) if fit_intercept else 0.0
    scale = spread.copy() if standardize else np.ones(p)
    scale[flat] = 1.0
    Xs = ImplicitDesign(X, center if fit_intercept else None, scale if standardize else None)
    return Xs, y - ymean, center, ymean, scale


def _transposed_times(Xs, v):
    return Xs.transposed_times(v) if isinstance(Xs, ImplicitDesign) else Xs.T @ v


def _column_squares(Xs):
    return Xs.column_squares() if isinstance(Xs, ImplicitDesign) else np.sum(Xs * Xs, axis=0)


def _solver_options(options, Xs):
    """The options of one fit: the package's default accuracy (aRelTol 1e-6)
    unless rho, aTol or aRelTol is given; with aTol alone, the classic stop
    with rho near the mean squared column norm of the standardised data,
    where the ADMM converges fast."""
    options = with_default_accuracy(options)
    if options.get("rho") is None and options.get("aRelTol") is None:
        rho = float(np.mean(_column_squares(Xs)))
        options["rho"] = rho if np.isfinite(rho) and rho > 0 else 1.0
    return options


def _cv_task(train, test, data, curves=None):
    """One fit per curve on the rows `train` (None: all rows): every curve,
    or those listed in `curves`, in their order. Returns, for all rows, the
    coefficients (curves, p, lambdas) and intercepts (curves, lambdas) on
    the original scale; for a fold, the mean squared error on the rows
    `test` (curves, lambdas). Both with a mask (curves, lambdas) of the
    solves that did not converge."""
    X, y = data["X"], data["y"]
    if train is not None:
        X, y = X[train], y[train]
    Xs, ys, center, ymean, scale = standardise(X, y, data["standardize"], data["fit_intercept"])
    n_train = X.shape[0]
    options = _solver_options(data["options"], Xs)
    grid = data["lambdas"]
    selected = range(grid.shape[0]) if curves is None else curves
    n_curves, n_lambdas = len(selected), grid.shape[1]
    coefs = np.empty((n_curves, X.shape[1], n_lambdas))
    intercepts = np.empty((n_curves, n_lambdas))
    unconverged = np.zeros((n_curves, n_lambdas), dtype=bool)
    iterations = np.zeros((n_curves, n_lambdas), dtype=np.int64)
    for k, curve in enumerate(selected):
        lambda1 = grid[curve]
        ratio, fixed, tau = (data["ratios"][curve], data["lambda2s"][curve],
                             data["taus"][curve])
        lambda2 = ratio * lambda1 if np.isnan(fixed) else np.full(n_lambdas, fixed)
        curve_options = dict(options)
        if not np.isnan(tau):
            curve_options["tau"] = tau
        x, info = _run(data["penalty"], Xs, ys, data["edges"], n_train * lambda1,
                       n_train * lambda2, True, curve_options, _ARGUMENT_NAMES, 4)
        info = info if isinstance(info, list) else [info]
        unconverged[k] = [entry["status"] != "converged" for entry in info]
        iterations[k] = [np.sum(entry["iterations"]) for entry in info]
        coefs[k] = np.reshape(x, (X.shape[1], n_lambdas), order="F") / scale[:, None]
        intercepts[k] = ymean - center @ coefs[k]
    if train is None:
        return {"coef": coefs, "intercept": intercepts, "unconverged": unconverged,
                "iterations": iterations}
    if is_sparse(data["X"]):
        held = data["X"][test]
        products = np.stack([np.asarray(held @ coefs[k]) for k in range(n_curves)])
    else:
        products = np.einsum("ij,kjl->kil", data["X"][test], coefs)
    predicted = products + intercepts[:, None, :]
    error = np.mean((data["y"][test][None, :, None] - predicted) ** 2, axis=1)
    return {"error": error, "unconverged": unconverged}


def select(cv_mean, cv_se, n_nonzero, lambda1, lambda2):
    """The two choices on a grid of (curve, lambda) points, as (curve, index):

    * minimum: the smallest mean CV error over every curve and lambda1 (among
      ties, the largest lambda1; then the first curve);
    * 1-SE: among the points whose mean CV error is within one standard error
      (of the minimum's) of the minimum, the one with the fewest non-zero
      coefficients; among ties the larger penalty: the larger lambda1, then
      the larger lambda2, then the first curve.
    """
    best = np.min(cv_mean)
    ties = np.argwhere(cv_mean <= best)  # in (curve, lambda) order
    at = tuple(ties[np.argmax(lambda1[tuple(ties.T)])])
    limit = cv_mean[at] + cv_se[at]
    within = np.argwhere(cv_mean <= limit)
    keys = [(n_nonzero[tuple(point)], -lambda1[tuple(point)], -lambda2[tuple(point)], order)
            for order, point in enumerate(within)]
    se1 = tuple(within[min(keys)[3]])
    return at, se1


class EdgeDiffCV(RegressorMixin, BaseEstimator):
    """Cross-validated edgediff regression over a lambda1 path and lambda2 curves.

    As scikit-learn's LassoCV: for each λ2 curve, the path of lambda1 values
    from lambda1_max (the smallest lambda1 at which the lasso on the
    standardised data is zero) down to lambda_min_ratio*lambda1_max is fitted
    on each training fold in one solver call, the mean squared error on the
    held-out fold is averaged over the folds (weighted by their sizes), and
    the point with the least error is chosen. The model on all the data is
    the path on all the data at the chosen point.

    Lambdas are per sample, as in scikit-learn and glmnet: the loss is
    ``1/(2*n) * ||y - X @ coef - intercept||^2`` and the core (whose
    functions take sums over the samples) is called with n*lambda1 and
    n*lambda2 on a fold of n rows. Everything this object stores, prints and
    plots is on this scale. The grid, the standardisation and the choices
    are those of R's ``cv.edgediff``: the same folds give the same choice.

    Parameters
    ----------
    penalty : str, default 'edgediff'
        One of edgediff.SOLVERS.
    edges : None, array-like of shape (m, 2), or scipy.sparse matrix
        The feature graph, as for EdgeDiffRegressor (0-based pairs with
        `weights`, or a p-by-p weighted adjacency whose upper triangle is
        read). None: no edges.
    weights : None or array-like of shape (m,)
        Edge weights for the (m, 2) form (default all 1).
    ratios : None or array-like of floats >= 0
        The λ2 curves as ratios of lambda1: on curve r, lambda2 = r*lambda1
        at each point of the path. None: (0, 0.3, 1, 3, 10) with edges, (0,)
        without (cv.edgediff's grid).
    lambda2s : None or array-like of floats >= 0
        Fixed lambda2 values instead of ratios, one curve each (not with
        `ratios`).
    taus : None or array-like of positive floats
        Cap levels (the capped penalties only; one set of curves per level),
        on the scale of the standardised coefficients. None: (0.1, 0.3, 1)
        times std(y)/sqrt(n).
    lambdas : None or array-like of floats >= 0
        The lambda1 path (per sample), the same on every curve, fitted from
        the largest down. None: `n_lambdas` values, log-spaced from
        lambda1_max down to lambda_min_ratio*lambda1_max (times tau for the
        penalties with a capped coefficient term).
    n_lambdas : int, default 25
    lambda_min_ratio : None or float
        None: 1e-3 when n_samples > n_features, else 1e-2.
    cv : int, cross-validation generator or iterable, default 10
        An int k: KFold(k) (no shuffle); a splitter (its ``split`` gets the
        `groups` of fit, as GroupKFold needs); or an iterable of (train,
        test) index arrays.
    fit_intercept : bool, default True
        Centre X and y on each training fold and fit an unpenalised
        intercept.
    standardize : bool, default True
        Scale each column to unit standard deviation (on each training fold)
        before the solve; coefficients are returned on the original scale.
    n_jobs : int or None, default None
        The fits run in parallel through joblib, one task per λ2 curve on
        each fold and on all data (the first curve on all data runs in this
        process, before the others): -1 for all CPUs, and
        ``with joblib.parallel_backend("dask"):`` sends them to the workers of
        the current dask client. None: one job, unless a joblib backend
        context says otherwise.
    verbose : int, default 0
        1 prints progress on sys.stdout (folds done, elapsed time and an
        estimate of the time left; with several jobs, joblib's progress
        lines on sys.stderr) and the choice at the end.
    a_rel_tol, rho, a_tol, a_max_iter, max_iter, tol, solver
        The solver options of EdgeDiffRegressor. By default every solve is
        stopped by the relative test a_rel_tol = 1e-6 (rho adapting, working
        sets), as in the functions and cv.edgediff; giving `rho` or `a_tol`
        selects the classic stop (with `a_tol` alone, rho is the mean squared
        column norm of the standardised fold, as in cv.edgediff).
    threads : None, 'auto' or int, default None
        BLAS threads of each solve (option threads of the functions): None
        or 'auto' is the thread policy, under which folds run by joblib's
        worker processes or on dask workers use one thread each; a whole
        number k runs k threads, at most the usable cores.

    Attributes
    ----------
    lambda1_, lambda2_, ratio_, tau_ : float
        The point of least CV error (per sample; ratio_ and tau_ NaN where the
        curve has none). Among equal errors the largest lambda1.
    lambda1_1se_, lambda2_1se_, ratio_1se_, tau_1se_ : float
        The 1-SE choice: among all grid points whose CV error is within one
        standard error of the minimum (the minimum's error plus its
        standard error), the one with the fewest non-zero coefficients in the
        fit on all data; among ties the larger penalty (larger lambda1, then
        larger lambda2). It is never denser than the minimum.
    coef_, intercept_ : the model on all data at the minimum.
    coef_1se_, intercept_1se_ : the model on all data at the 1-SE choice.
    index_, index_1se_ : tuple (curve, lambda index) of the two choices.
    lambdas_ : ndarray (n_curves, n_lambdas)
        The lambda1 path of each curve.
    ratios_, lambda2s_, taus_ : ndarray (n_curves,)
        Each curve's ratio, fixed lambda2 and tau (NaN where unused).
    lambda2_grid_ : ndarray (n_curves, n_lambdas)
        lambda2 at each grid point.
    mse_path_ : ndarray (n_curves, n_lambdas, n_folds)
        The held-out mean squared error of each fold.
    cv_mean_, cv_se_ : ndarray (n_curves, n_lambdas)
        Its mean over the folds (weighted by fold size) and standard error.
    n_nonzero_ : ndarray (n_curves, n_lambdas)
        Non-zero coefficients of the fit on all data.
    coef_path_ : ndarray (n_curves, n_features, n_lambdas)
    intercept_path_ : ndarray (n_curves, n_lambdas)
    cv_results_ : dict of arrays, one entry per grid point in (curve,
        lambda) order: ``param_lambda1``, ``param_lambda2``,
        ``param_ratio``, ``param_tau``, ``params``, ``split<k>_test_mse``,
        ``mean_test_mse``, ``se_test_mse``, ``rank_test_mse``,
        ``n_nonzero``.
    unconverged_ : ndarray of int (n_curves, n_lambdas)
        At each grid point, the solves (the fit on all data and the folds)
        that stopped at an iteration limit. An ``edgediff.ConvergenceWarning``
        says so when one is at a point within one standard error of the
        minimum (one that could sway the choice) or is a returned model;
        others (typically the smallest lambda1 of a path) are only counted
        here.
    n_iter_ : int
        ADMM iterations of the fit on all data at the minimum (summed over
        DC passes and working-set rounds).
    n_splits_ : int
    n_features_in_ : int
    """

    def __init__(self, penalty="edgediff", edges=None, weights=None, ratios=None, lambda2s=None,
                 taus=None, lambdas=None, n_lambdas=25, lambda_min_ratio=None, cv=10,
                 fit_intercept=True, standardize=True, n_jobs=None, verbose=0, a_rel_tol=None,
                 rho=None, a_tol=None, a_max_iter=None, max_iter=100, tol=1e-3,
                 solver="auto", threads=None):
        self.penalty = penalty
        self.edges = edges
        self.weights = weights
        self.ratios = ratios
        self.lambda2s = lambda2s
        self.taus = taus
        self.lambdas = lambdas
        self.n_lambdas = n_lambdas
        self.lambda_min_ratio = lambda_min_ratio
        self.cv = cv
        self.fit_intercept = fit_intercept
        self.standardize = standardize
        self.n_jobs = n_jobs
        self.verbose = verbose
        self.a_rel_tol = a_rel_tol
        self.rho = rho
        self.a_tol = a_tol
        self.a_max_iter = a_max_iter
        self.max_iter = max_iter
        self.tol = tol
        self.threads = threads
        self.solver = solver

    def _more_tags(self):
        return {"multioutput": False}

    def _values(self, value, name, positive=False):
        """A 1-D array of finite values >= 0 (> 0 with `positive`)."""
        try:
            array = np.atleast_1d(np.asarray(value, dtype=np.float64))
        except (TypeError, ValueError):
            array = None
        if array is None or array.ndim != 1 or array.size == 0 or not np.all(np.isfinite(array)) \
                or np.any(array <= 0 if positive else array < 0):
            raise _error("%s must be a non-empty list of finite values %s; got %r"
                         % (name, "> 0" if positive else ">= 0", value))
        return array

    def _curves(self, has_edges, y):
        if self.ratios is not None and self.lambda2s is not None:
            raise _error("give ratios or lambda2s, not both")
        if self.lambda2s is not None:
            lambda2s = self._values(self.lambda2s, "lambda2s")
            ratios = np.full(lambda2s.size, np.nan)
        else:
            ratios = self._values(self.ratios if self.ratios is not None else
                                  (DEFAULT_RATIOS if has_edges else (0.0,)), "ratios")
            lambda2s = np.full(ratios.size, np.nan)
        if self.penalty in _READS_TAU:
            taus = (self._values(self.taus, "taus", positive=True) if self.taus is not None else
                    np.array([0.1, 0.3, 1.0]) * np.std(y, ddof=1) / np.sqrt(len(y)))
            if not np.all(np.isfinite(taus) & (taus > 0)):
                taus = np.array([0.1, 0.3, 1.0])  # y without spread
        else:
            if self.taus is not None:
                raise _error("taus is not read by %s (only by the capped penalties %s)"
                             % (self.penalty, ", ".join(_READS_TAU)))
            taus = np.array([np.nan])
        # Curves: each ratio (or lambda2) at each tau, ratios varying fastest.
        settings = np.tile(np.arange(ratios.size), taus.size)
        return ratios[settings], lambda2s[settings], np.repeat(taus, ratios.size)

    def _grid(self, X, y, taus):
        n, p = X.shape
        if self.lambdas is not None:
            path = np.sort(self._values(self.lambdas, "lambdas"))[::-1]
            return np.tile(path, (taus.size, 1))
        n_lambdas = self.n_lambdas
        if isinstance(n_lambdas, bool) or not isinstance(n_lambdas, (int, np.integer)) \
                or n_lambdas < 1:
            raise _error("n_lambdas must be a positive integer; got %r" % (n_lambdas,))
        ratio = self.lambda_min_ratio
        if ratio is None:
            ratio = 1e-3 if n > p else 1e-2
        if not (isinstance(ratio, (int, float, np.floating)) and 0 < ratio < 1):
            raise _error("lambda_min_ratio must be a number in (0, 1); got %r" % (ratio,))
        Xs, ys, _, _, _ = standardise(X, y, self.standardize, self.fit_intercept)
        lambda_max = float(np.max(np.abs(_transposed_times(Xs, ys)))) / n if p else 1.0
        if not np.isfinite(lambda_max) or lambda_max <= 0:
            lambda_max = 1.0
        base = lambda_max * np.exp(np.linspace(0.0, np.log(ratio), n_lambdas))
        if self.penalty in _CAPPED_COEFFICIENTS:
            return base[None, :] * taus[:, None]
        return np.tile(base, (taus.size, 1))

    def fit(self, X, y, groups=None):
        """Cross-validates on X (n_samples, n_features) and y (n_samples,);
        `groups` goes to the splitter (e.g. GroupKFold)."""
        if self.penalty not in SOLVERS:
            raise _error("penalty must be one of %s; got %r" % (", ".join(SOLVERS), self.penalty))
        fit_intercept = _require_bool(self.fit_intercept, "fit_intercept")
        standardize = _require_bool(self.standardize, "standardize")
        X, y = self._validate_data(X, y, dtype=np.float64, order="F", y_numeric=True,
                                   accept_sparse=("csc", "csr", "coo"))
        if is_sparse(X):
            X = X.tocsr()  # the folds take rows
        n, p = X.shape
        if n < 2:
            raise _error("EdgeDiffCV needs at least 2 samples; got n_samples = %d" % n)
        start = time.perf_counter()
        sparse_edges = hasattr(self.edges, "tocsr")
        if sparse_edges and self.weights is not None:
            raise _error("weights must be None when edges is a scipy.sparse adjacency matrix: its "
                         "entries are the weights")
        edges, graph = _graph(self.edges, X, {"wt": self.weights})
        has_edges = edges is not None and np.size(edges) > 0
        ratios, lambda2s, taus = self._curves(has_edges, y)
        grid = self._grid(X, y, taus)
        lambda2_grid = np.where(np.isnan(lambda2s)[:, None], ratios[:, None] * grid,
                                lambda2s[:, None])
        options = {"rho": self.rho, "aTol": self.a_tol, "aRelTol": self.a_rel_tol,
                   "aMaxIter": self.a_max_iter, "maxIter": self.max_iter, "tol": self.tol,
                   "solver": self.solver, "wt": graph.get("wt"), "threads": self.threads}
        data = {"X": X, "y": y, "edges": edges, "penalty": self.penalty, "lambdas": grid,
                "ratios": ratios, "lambda2s": lambda2s, "taus": taus, "options": options,
                "standardize": standardize, "fit_intercept": fit_intercept}

        splitter = check_cv(self.cv, y, classifier=False)
        folds = list(splitter.split(X, y, groups))
        verbose = int(self.verbose) if self.verbose else 0
        out = sys.stdout
        if verbose:
            print("EdgeDiffCV: %d folds x %d curves x %d lambda1 values, penalty %s"
                  % (len(folds), grid.shape[0], grid.shape[1], self.penalty), file=out)

        full, results = self._run_fits(folds, data, verbose, start, out)

        sizes = np.array([len(test) for _, test in folds], dtype=np.float64)
        errors = np.stack([result["error"] for result in results], axis=-1)
        weights = sizes / np.sum(sizes)
        cv_mean = errors @ weights
        K = len(folds)
        cv_se = np.sqrt(((errors - cv_mean[..., None]) ** 2) @ weights / (K - 1))
        n_nonzero = np.count_nonzero(full["coef"], axis=1)
        at, se1 = select(cv_mean, cv_se, n_nonzero, grid, lambda2_grid)

        # Solves short of the accuracy: counted per grid point (the fit on all
        # data and the folds); a warning when one could sway the choice (a
        # point within one standard error of the minimum) or is a returned model.
        unconverged = full["unconverged"] + sum(result["unconverged"] for result in results)
        contending = cv_mean <= cv_mean[at] + cv_se[at]
        returned = np.zeros_like(contending)
        returned[at] = returned[se1] = True
        doubtful = int(np.sum(unconverged[contending])) + int(np.sum(
            full["unconverged"][returned & ~contending]))
        if doubtful:
            # a_max_iter None is the functions' default for the stop in use.
            relative = self.a_rel_tol is not None or self.rho == "auto" or (
                self.rho is None and self.a_tol is None)
            a_max_iter = self.a_max_iter if self.a_max_iter is not None else (
                10000 if relative else 1000)
            warnings.warn(
                "EdgeDiffCV: %d solves at the grid points that compete for the choice (within "
                "one standard error of the minimum) did not converge, %d in all; raise %s (now "
                "%s)%s" % (doubtful, int(np.sum(unconverged)), PARAMETER_WORDS["aMaxIter"],
                           a_max_iter,
                           " or max_iter (DC passes, now %s)" % self.max_iter
                           if self.penalty not in ("edgediff", "edgemax") else ""),
                ConvergenceWarning, stacklevel=2)

        self.n_splits_ = K
        self.lambdas_ = grid
        self.ratios_, self.lambda2s_, self.taus_ = ratios, lambda2s, taus
        self.lambda2_grid_ = lambda2_grid
        self.mse_path_ = errors
        self.cv_mean_, self.cv_se_ = cv_mean, cv_se
        self.n_nonzero_ = n_nonzero
        self.coef_path_, self.intercept_path_ = full["coef"], full["intercept"]
        self.index_, self.index_1se_ = (int(at[0]), int(at[1])), (int(se1[0]), int(se1[1]))
        for suffix, point in (("", at), ("_1se", se1)):
            setattr(self, "lambda1%s_" % suffix, float(grid[point]))
            setattr(self, "lambda2%s_" % suffix, float(lambda2_grid[point]))
            setattr(self, "ratio%s_" % suffix, float(ratios[point[0]]))
            setattr(self, "tau%s_" % suffix, float(taus[point[0]]))
            setattr(self, "coef%s_" % suffix, full["coef"][point[0], :, point[1]].copy())
            setattr(self, "intercept%s_" % suffix, float(full["intercept"][point]))
        self.n_iter_ = int(full["iterations"][at])
        self.unconverged_ = unconverged
        self.cv_results_ = self._results(errors, cv_mean, cv_se, n_nonzero)
        if verbose:
            print("EdgeDiffCV: done in %.2f s; minimum at lambda1 = %.4g, lambda2 = %.4g (CV MSE "
                  "%.4g, %d non-zeros); 1-SE at lambda1 = %.4g, lambda2 = %.4g (%d non-zeros); "
                  "per-sample lambdas"
                  % (time.perf_counter() - start, self.lambda1_, self.lambda2_, cv_mean[at],
                     n_nonzero[at], self.lambda1_1se_, self.lambda2_1se_, n_nonzero[se1]),
                  file=out)
        return self

    def _run_fits(self, folds, data, verbose, start, out):
        """The fits on all data and on each fold: (full, one result per
        fold), as _cv_task returns them. Serially, all curves of a fit in
        one task; with several jobs, one task per curve and fit, so that the
        workers share the work evenly (the curves' costs differ several
        times over) and the fit on all data runs beside the folds."""
        from joblib import Parallel, delayed, effective_n_jobs

        # The first fit in this process: a bad option is told from here,
        # once, in the estimator's words.
        parallel = effective_n_jobs(self.n_jobs) != 1
        try:
            first = _cv_task(None, None, data, [0] if parallel else None)
        except (ValueError, TypeError) as error:
            translated = _in_parameter_words(error)
            if translated is error:
                raise
            raise translated from None
        if not parallel:
            if verbose:
                print("EdgeDiffCV: fit on all %d samples done (%.2f s)"
                      % (data["X"].shape[0], time.perf_counter() - start), file=out)
            results = []
            for k, (train, test) in enumerate(folds):
                results.append(_cv_task(train, test, data))
                if verbose:
                    elapsed = time.perf_counter() - start
                    left = elapsed / (k + 2) * (len(folds) - k - 1)  # the full fit counts too
                    print("EdgeDiffCV: fold %d of %d done, %.2f s elapsed, about %.2f s left"
                          % (k + 1, len(folds), elapsed, left), file=out)
            return first, results
        n_curves = data["lambdas"].shape[0]
        fits = [(None, None)] + list(folds)
        tasks = [(f, c) for f in range(len(fits)) for c in range(n_curves) if (f, c) != (0, 0)]
        parts = Parallel(n_jobs=self.n_jobs, verbose=10 if verbose else 0)(
            delayed(_cv_task)(fits[f][0], fits[f][1], data, [c]) for f, c in tasks)
        by_fit = [[] for _ in fits]
        by_fit[0].append(first)
        for (f, _), part in zip(tasks, parts):
            by_fit[f].append(part)  # in curve order: the tasks are
        merged = [{key: np.concatenate([part[key] for part in pieces])
                   for key in pieces[0]} for pieces in by_fit]
        return merged[0], merged[1:]

    def _results(self, errors, cv_mean, cv_se, n_nonzero):
        flat = lambda values: np.ravel(values)  # (curve, lambda) order
        lambda1, lambda2 = flat(self.lambdas_), flat(self.lambda2_grid_)
        n_lambdas = self.lambdas_.shape[1]
        ratio, tau = np.repeat(self.ratios_, n_lambdas), np.repeat(self.taus_, n_lambdas)
        mean = flat(cv_mean)
        results = {"param_lambda1": lambda1, "param_lambda2": lambda2, "param_ratio": ratio,
                   "param_tau": tau,
                   "params": [{"lambda1": a, "lambda2": b, "tau": c}
                              for a, b, c in zip(lambda1, lambda2, tau)]}
        for k in range(errors.shape[-1]):
            results["split%d_test_mse" % k] = flat(errors[..., k])
        results["mean_test_mse"] = mean
        results["se_test_mse"] = flat(cv_se)
        order = np.argsort(mean, kind="stable")
        rank = np.empty(mean.size, dtype=np.int64)
        rank[order] = np.arange(1, mean.size + 1)
        results["rank_test_mse"] = rank
        results["n_nonzero"] = flat(n_nonzero)
        return results

    def predict(self, X):
        """X @ coef_ + intercept_: the model at the minimum CV error."""
        check_is_fitted(self)
        X = self._validate_data(X, dtype=np.float64, reset=False,
                                accept_sparse=("csc", "csr", "coo"))
        return np.asarray(X @ self.coef_).ravel() + self.intercept_

    def plot(self, ax=None):
        """The CV error against lambda1 (per sample, log scale), one curve per
        lambda2 setting with its standard error, the minimum and the 1-SE
        choice marked; returns the matplotlib Axes. The chosen curve is
        drawn bold; the legend names each curve's lambda2 and the choices."""
        check_is_fitted(self)
        import matplotlib.pyplot as plt
        from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter

        if ax is None:
            _, ax = plt.subplots(figsize=(7, 4.5))
        chosen = self.index_[0]
        colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
        for k in range(self.lambdas_.shape[0]):
            ax.errorbar(self.lambdas_[k], self.cv_mean_[k], yerr=self.cv_se_[k],
                        color=colours[k % len(colours)], linewidth=2.2 if k == chosen else 1.0,
                        alpha=1.0 if k == chosen else 0.7, capsize=2, elinewidth=0.6,
                        label=self._curve_label(k) + (" (chosen)" if k == chosen else ""))
        for name, point, marker in (("minimum", self.index_, "*"),
                                    ("1-SE", self.index_1se_, "D")):
            ax.plot([self.lambdas_[point]], [self.cv_mean_[point]], linestyle="none",
                    marker=marker, markersize=13 if marker == "*" else 8, color="black",
                    markerfacecolor="gold" if marker == "*" else "white", zorder=5,
                    label="%s: λ1 = %.3g, λ2 = %.3g (%d non-zeros)"
                          % (name, self.lambdas_[point], self.lambda2_grid_[point],
                             self.n_nonzero_[point]))
        ax.axvline(self.lambda1_, color="black", linestyle=":", linewidth=0.8)
        ax.set_xscale("log")
        # Labelled ticks at 1, 2 and 5 times the powers of ten, so that even
        # a path over one decade has several.
        ax.xaxis.set_major_locator(LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
        ax.xaxis.set_major_formatter(FuncFormatter(lambda value, _: "%g" % value))
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.set_xlabel("λ1 (per sample)")
        ax.set_ylabel("CV mean squared error (%d folds)" % self.n_splits_)
        ax.set_title("EdgeDiffCV, penalty %s" % self.penalty)
        ax.legend(fontsize="small", loc="best")
        return ax

    def _curve_label(self, k):
        ratio, fixed, tau = self.ratios_[k], self.lambda2s_[k], self.taus_[k]
        if np.isnan(ratio) or ratio == 0:
            label = "λ2 = %g" % (0.0 if np.isnan(fixed) else fixed)
        else:
            label = "λ2 = %g·λ1" % ratio
        return label if np.isnan(tau) else "%s, τ = %.3g" % (label, tau)
