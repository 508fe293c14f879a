"""The seven solvers as Python functions, over the compiled core (_core)."""

import sys
import warnings

import numpy as np

try:
    from . import _core
except ImportError as error:  # e.g. python run inside python/, which holds the sources only
    raise ImportError("edgediff's compiled module _core is missing next to %s: install the "
                      "package (scripts/install-python, or pip install --no-build-isolation "
                      "python/) and import it from outside the source folder" % __file__) from error

SOLVERS = _core.plugin_names()
UnknownOptionWarning = _core.UnknownOptionWarning


class ConvergenceWarning(UserWarning):
    """A returned answer did not converge: a solve stopped at its iteration
    limit (aMaxIter: ADMM's iterations, or coordinate descent's sweeps on the
    'cd' route; the DC loop's maxIter) or its factorisation failed. The
    message names what stopped and the option that fixes it."""


ConvergenceWarning.__module__ = "edgediff"


# The accuracy every entry point of this package takes when the call names
# none of rho, aTol and aRelTol: the relative ADMM stop (adaptive rho and
# working sets). Giving rho or aTol selects the classic fixed-rho stop.
DEFAULT_REL_TOL = 1e-6
_ACCURACY_OPTIONS = ("rho", "aTol", "aRelTol")
# The release the module was built from (the VERSION file of the sources).
__version__ = _core.__version__


def build_info():
    """What this module is, as a dict: ``version`` (as ``edgediff.__version__``),
    ``host`` ("python"), ``blas`` (the private static 64-bit-integer OpenBLAS
    linked into the module, as it describes itself: version, kernel set of this
    CPU, thread limit), ``blas_threads`` (the threads it runs now, from
    OPENBLAS_NUM_THREADS or the CPUs this process may use), ``cholmod`` (True:
    the low-rank route has CHOLMOD's sparse factor, from the shared
    libcholmod), ``cholmod_version`` (as the loaded library reports it),
    ``definitions`` (the compile definitions of the sources' BUILD_DEFINITIONS
    file the module was built with, separated by spaces), and the thread
    policy: ``usable_cpus`` (the cores this process may use now, by its CPU
    affinity and cgroup quota), ``blas_pool`` (the threads a call may use at
    most) and ``threaded_work`` (the entries of A from which a call may use
    more than one thread)."""
    return _core.build_info()

# The penalty of each solver, for its docstring. With s_k = -1 for a positive
# weight, +1 for a negative one and 0 for a zero weight, and w_k = |weight|.
_OBJECTIVES = {
    "edgediff": (
        "Sparse regression with signed-difference fusion on a graph.",
        "lambda1*sum_i |x_i| + lambda2*sum_k w_k*|x_i + s_k*x_j|",
        "convex; one ADMM solve",
    ),
    "edgediff_capcoef": (
        "Signed-difference fusion with a capped coefficient penalty.",
        "(lambda1/tau)*sum_i min(|x_i|, tau) + lambda2*sum_k w_k*|x_i + s_k*x_j|",
        "a difference-of-convex (DC) loop around ADMM",
    ),
    "edgediff_capedge": (
        "Signed-difference fusion with a capped edge penalty.",
        "lambda1*sum_i |x_i| + (lambda2/tau)*sum_k w_k*min(|x_i + s_k*x_j|, tau)",
        "a difference-of-convex (DC) loop around ADMM",
    ),
    "edgediff_capboth": (
        "Signed-difference fusion with both penalties capped.",
        "(lambda1/tau)*sum_i min(|x_i|, tau) + (lambda2/tau)*sum_k w_k*min(|x_i + s_k*x_j|, tau)",
        "a difference-of-convex (DC) loop around ADMM",
    ),
    "edgemax": (
        "Sparse regression with a pairwise-maximum penalty on a graph.",
        "lambda1*sum_i |x_i| + lambda2*sum_k w_k*max(|x_i|, |x_j|)",
        "convex; one ADMM solve; only the magnitude of a weight counts",
    ),
    "edgemag": (
        "Sparse regression with a magnitude-difference penalty on a graph.",
        "lambda1*sum_i |x_i| + lambda2*sum_k w_k*||x_i| - |x_j||",
        "a difference-of-convex (DC) loop around ADMM; only the magnitude of a weight counts",
    ),
    "edgemag_capboth": (
        "Magnitude-difference penalty with both terms capped.",
        "(lambda1/tau)*sum_i min(|x_i|, tau) + (lambda2/tau)*sum_k w_k*min(||x_i| - |x_j||, tau)",
        "a difference-of-convex (DC) loop around ADMM; only the magnitude of a weight counts",
    ),
}

_ARGUMENTS = """
Parameters
----------
A : array_like or scipy.sparse matrix, shape (n, p)
    The samples. Read in place when it is a float64, Fortran-ordered
    (column-major) array, e.g. ``np.asfortranarray(A)``. Any other real
    array (C-ordered, float32, integers, a list) is converted once into a
    new float64 Fortran-ordered n-by-p array for the call: the core works
    on the columns of A. A scipy.sparse matrix (CSC, CSR, COO, ...) is never
    densified: a float64 CSC matrix with sorted indices is read in place,
    any other is converted once to one (duplicates summed). Must be finite.
y : array_like
    The n responses, one per row of A. Read in place when it is a
    contiguous float64 vector, converted otherwise. More than n values are
    refused (a transposed A is the usual cause).
edges : None, array_like of shape (m, 2), or scipy.sparse matrix
    The graph over the p coefficients, in one of two forms:

    * an (m, 2) integer array of 0-based indices, one edge per row: edge k
      joins coefficients ``edges[k, 0]`` and ``edges[k, 1]``. Its weights
      are option ``wt`` (default all 1). Read in place when int64,
      converted otherwise. None or an empty array: no edges.
    * a scipy.sparse p-by-p weighted adjacency matrix. Only its upper
      triangle is read: each stored non-zero entry (i, j) with i < j is an
      edge with weight ``edges[i, j]``, in row-major order; the diagonal
      and the lower triangle are ignored, so a symmetric matrix gives each
      edge once. ``wt`` must not be given with this form.
lambda1, lambda2 : float or 1-D array_like
    The weights of the coefficient and the edge penalty, finite and not
    negative, on the scale of the loss 0.5*||A @ x - y||^2, a sum over the
    samples (the estimators take per-sample values: n times theirs here). Two scalars give one solve and x of shape (p,). A vector of L
    values (the other one a scalar or also L values) is a lambda path: x
    has shape (p, L), column k solved with the k-th pair (with warmStart,
    each DC solve starts where the previous pair ended).
return_info : bool, keyword only
    Also return ``info``: a dict for one pair, a list of L dicts for a
    path, with the keys ``status`` ('converged', 'iterationLimit',
    'passLimit' or 'factorizationFailed'), ``solver`` (the route taken:
    'dense', 'lowrank', 'identity', 'chain' or 'cd', coordinate descent on
    edge-free working sets), ``iterations`` (ADMM iterations, coordinate
    sweeps on the 'cd' route, per solve, int64 array), ``passes`` (DC passes, 0 for a convex solver),
    ``objective``, ``objectiveTrace`` (the objective after each DC pass),
    ``residual`` and ``change`` (of the last ADMM iteration),
    ``limitedSolves`` (the ADMM solves, one per DC pass, that stopped at
    aMaxIter), ``relPrimal`` and ``relDual`` (the last ADMM solve's
    residuals, relative as aRelTol compares them), ``finalRho`` (the rho
    that solve ended with), ``gap`` (under aRelTol the relative duality
    gap that certified x, an upper bound on its relative distance from the
    minimum; NaN under the classic stop), ``setupSeconds`` (shared by a path) and
    ``solveSeconds``. 'converged' means that the ADMM solve that gave x
    met its test (and, in the DC solvers, that the outer loop settled).
**options
    By the MEX option names. The accuracy: a call that gives none of
    ``rho``, ``aTol`` and ``aRelTol`` is solved with ``aRelTol=1e-6`` (the
    relative ADMM stop, rho adapting, working sets), unlike the MEX files,
    whose default is the classic stop; giving ``rho`` or ``aTol`` selects
    the classic stop, as in the MEX files. ``aRelTol`` (a positive number:
    each ADMM solve stops when its residuals are at most aRelTol relative
    to its iterates, which gives the same answer when A or y is measured in
    other units; aTol is then not read, rho is 'auto' unless given, and
    rho='auto' alone takes aRelTol=1e-6; the DC loop's test becomes
    |f - f_prev| < tol*|f_prev|), ``rho`` (a positive number, kept fixed:
    with no aRelTol the classic stop; or 'auto', which starts from 10 times
    the mean squared column norm of A and adapts by residual balancing;
    the classic stop's rho is 5 when only aTol is given), ``aTol`` (0.001,
    the classic stop's tolerance), ``aMaxIter`` (1000, 10000 under aRelTol; truncated toward zero),
    ``maxIter`` (100) and
    ``tol`` (0.001) for the DC loop, ``tau`` (0.15, read by the capped
    solvers only), ``wt`` (edge weights, at least m values), ``x0`` (a
    start, at least p values), ``verbose`` (0; 1 prints progress lines on
    sys.stdout), ``warmStart`` (1), ``solver`` ('auto', 'dense' or
    'lowrank') and ``workingSet`` ('auto', the default with ``aRelTol`` or
    ``rho='auto'``: each convex problem is solved on a growing set of
    features until a certificate over all p says no other is needed; or
    'off'), ``method`` (under ``aRelTol``: 'admm', 'newton' -- a
    semismooth Newton augmented Lagrangian method, a few Newton steps with
    one factorisation each, stopping on the same certified gap -- or 'auto',
    the default, the one of smaller estimated work; on working sets 'auto'
    solves a restricted problem with no edge of non-zero weight inside it --
    a lasso, lambda2 = 0, weights 0, edges that only leave the set -- by
    cyclic coordinate descent, info["solver"] 'cd', its iterations
    coordinate sweeps, where lambda1 > 0 and solver is 'auto'; 'admm' keeps
    the ADMM there; without ``aRelTol`` the classic ADMM, and 'newton' is
    refused; with a sparse A the ADMM),
    ``threads`` ('auto' or 0, the
    default: the thread policy, one BLAS thread below 1e6 entries of A
    (p**2 with solver='dense' when larger), above it the cores this process
    may use by its CPU affinity and cgroup quota that other work leaves
    free, at most OpenBLAS's pool; in a worker process of multiprocessing or
    joblib and on a dask worker, 1; a whole number k: k threads, at most the
    usable cores and the pool; the setting is restored afterwards, and x
    differs between thread counts in the last bits only) and ``center`` and
    ``scale`` (p values each, a scipy.sparse A only: A is used as
    (A - center) / scale column by column without forming it, the centring
    folded into every product; the estimators standardise a sparse X this
    way). An option given as None takes its default. A name that is not an
    option is ignored with an UnknownOptionWarning.

    An answer that did not converge (``info['status']`` other than
    'converged', for any pair of a path) comes with an
    ``edgediff.ConvergenceWarning`` that names the fix (a larger aMaxIter
    or maxIter, or the relative stop for a classic call); a converged one
    is silent.

Returns
-------
x : ndarray, shape (p,) or (p, L)
    A new float64 array (Fortran-ordered for a path).
info : dict or list of dict
    Only with ``return_info=True``.

Raises
------
ValueError
    A value breaks a rule (a shape, a range, a non-finite value); the
    message names the argument. The exception's ``reason`` attribute is
    'invalidInput' or 'invalidOption' and ``identifier`` is
    '<solver>:<reason>', as in the MEX files.
TypeError
    An argument of the wrong kind (complex, text, a sparse A ...).
MemoryError
    The working storage does not fit (mainly the p-by-p system matrix).
KeyboardInterrupt
    Ctrl-C while the solver runs (from Python's main thread; the GIL is
    released during the solve, and SIGINT is caught by a handler of the
    module's own that is removed again when the call returns).

A rho that is not positive and finite is refused (ValueError). If the
system matrix still cannot be factorised (A'A overflows: entries of A near
1e200) the solver prints "Chol factorization fails" once and returns x0 (or
zeros); ``info['status']`` is then 'factorizationFailed'.
"""


def _sparse_module():
    # Nothing can be a scipy.sparse matrix before scipy.sparse is imported.
    return sys.modules.get("scipy.sparse")


def _graph(edges, A, options):
    """The edges and options as the core reads them.

    A scipy.sparse adjacency matrix becomes the (m, 2) pairs of its upper
    triangle (row-major order) and option ``wt`` its entries.
    """
    sparse = _sparse_module()
    if sparse is None or not sparse.issparse(edges):
        return edges, options
    if options.get("wt") is not None:
        raise ValueError(
            "wt must not be given with a scipy.sparse adjacency matrix: its entries are the "
            "weights")
    rows, cols = edges.shape
    shape = A.shape if sparse.issparse(A) or isinstance(A, ImplicitDesign) else np.shape(A)
    p = shape[1] if len(shape) == 2 else None
    if rows != cols or (p is not None and rows != p):
        raise ValueError(
            "edges as a scipy.sparse adjacency matrix must be p-by-p, p = %s (the columns of A); "
            "got shape (%d, %d)" % (p if p is not None else "the columns of A", rows, cols))
    if edges.dtype.kind not in "biuf":
        raise TypeError(
            "edges as a scipy.sparse adjacency matrix must hold real weights; got dtype %s"
            % edges.dtype)
    upper = sparse.triu(sparse.csr_matrix(edges), k=1, format="csr")
    upper.sum_duplicates()
    upper.eliminate_zeros()
    upper.sort_indices()
    coo = upper.tocoo()
    bad = np.flatnonzero(~np.isfinite(coo.data))
    if bad.size:
        k = bad[0]
        raise ValueError(
            "edges as a scipy.sparse adjacency matrix must hold finite weights; edges[%d, %d] is "
            "%s" % (coo.row[k], coo.col[k], "NaN" if np.isnan(coo.data[k]) else
                    ("Inf" if coo.data[k] > 0 else "-Inf")))
    pairs = np.empty((coo.nnz, 2), dtype=np.int64)
    pairs[:, 0] = coo.row
    pairs[:, 1] = coo.col
    options = dict(options)
    options["wt"] = np.asarray(coo.data, dtype=np.float64)
    return pairs, options


def sparse_design(A):
    """A scipy.sparse A as the core reads it, never densified: compressed
    sparse columns of float64 with sorted row indices and duplicates summed
    (COO and CSR converted, integers cast). The caller's matrix is never
    changed: where it needs any of this, a converted copy is made; a float64
    CSC matrix in canonical form is read in place. Anything else (booleans,
    complex values, a dense array) is returned as it is, for the core's
    checks and messages."""
    sparse = _sparse_module()
    if sparse is None or not sparse.issparse(A) or len(A.shape) != 2:
        return A
    if A.dtype.kind not in "iuf":
        return A
    diagonal = _main_diagonal_design(sparse, A)
    if diagonal is not None:
        return diagonal
    csc = A.tocsc()  # A itself when it is CSC already
    if csc.dtype != np.float64:
        csc = csc.astype(np.float64)
    if not csc.has_canonical_format:
        if csc is A:
            csc = csc.copy()
        csc.sum_duplicates()  # sorts the indices too
    return csc


def _main_diagonal_design(sparse, A):
    """A square DIA matrix with only its main diagonal and no zero on it
    (scipy.sparse.identity(p), diags(d)) as the CSC matrix it equals, made
    from the diagonal in O(p): scipy's own conversion costs many times
    that. None for any other matrix."""
    if A.format != "dia" or A.shape[0] != A.shape[1]:
        return None
    offsets = np.asarray(A.offsets)
    if offsets.size != 1 or offsets[0] != 0:
        return None
    values = np.asarray(A.diagonal(), dtype=np.float64)
    if not np.all(values != 0.0):  # conversion drops stored zeros: leave those to it
        return None
    p = A.shape[0]
    index = np.int32 if p < 2**31 - 1 else np.int64
    rows = np.arange(p, dtype=index)
    offsets = np.arange(p + 1, dtype=index)
    return sparse.csc_matrix((values, rows, offsets), shape=A.shape)


def is_sparse(A):
    sparse = _sparse_module()
    return sparse is not None and sparse.issparse(A)


class ImplicitDesign:
    """A sparse X used as (X - center) / scale, column by column, without
    forming it (glmnet's implicit centring): the core folds `center` and
    `scale` (options center and scale) into its products, so X stays
    sparse. `center` and `scale` are p values, or None."""

    def __init__(self, X, center, scale):
        self.X = sparse_design(X)
        self.center = center
        self.scale = scale
        self.shape = self.X.shape

    def options(self):
        return {"center": self.center, "scale": self.scale}

    def transposed_times(self, v):
        """(X - center)' v / scale."""
        out = np.asarray(self.X.T @ v, dtype=np.float64).ravel()
        if self.center is not None:
            out = out - self.center * np.sum(v)
        return out / self.scale if self.scale is not None else out

    def column_squares(self):
        """The sum of squares of each column of (X - center) / scale."""
        X = self.X
        squares = np.asarray(X.multiply(X).sum(axis=0), dtype=np.float64).ravel()
        if self.center is not None:
            sums = np.asarray(X.sum(axis=0), dtype=np.float64).ravel()
            c = self.center
            squares = np.maximum(squares - 2.0 * c * sums + X.shape[0] * c * c, 0.0)
        return squares / self.scale ** 2 if self.scale is not None else squares


def sparse_moments(X, weights=None):
    """The column means (weighted by `weights`, summing to 1, when given) and
    the root mean square of each column about them, of a sparse X, from its
    stored entries alone."""
    X = sparse_design(X)
    if weights is None:
        means = np.asarray(X.mean(axis=0), dtype=np.float64).ravel()
        squares = np.asarray(X.multiply(X).mean(axis=0), dtype=np.float64).ravel()
    else:
        means = np.asarray(X.T @ weights, dtype=np.float64).ravel()
        squares = np.asarray(X.multiply(X).T @ weights, dtype=np.float64).ravel()
    return means, np.sqrt(np.maximum(squares - means * means, 0.0))


def with_default_accuracy(options):
    """The options with aRelTol=1e-6 added when none of rho, aTol and aRelTol
    is given (None counts as not given)."""
    if all(options.get(key) is None for key in _ACCURACY_OPTIONS):
        options = dict(options)
        options["aRelTol"] = DEFAULT_REL_TOL
    return options


def _in_parallel_worker():
    """True in a worker of parallel work: a child process of multiprocessing
    or of joblib's loky backend (GridSearchCV's n_jobs, cross_val_score ...),
    or a task on a dask worker. Its calls then run one BLAS thread unless
    option threads says otherwise: the workers are the parallel work, and
    one pool of threads per core in each of them would oversubscribe the
    machine."""
    # A worker process has imported multiprocessing (forked or spawned);
    # importing it here would cost every other call, and fails under a tight
    # address-space limit.
    multiprocessing = sys.modules.get("multiprocessing")
    if multiprocessing is not None and multiprocessing.parent_process() is not None:
        return True
    distributed = sys.modules.get("distributed")
    if distributed is not None:
        try:
            distributed.get_worker()
            return True
        except Exception:  # ValueError outside a worker
            pass
    return False


def _run(name, A, y, edges, lambda1, lambda2, return_info, options, names=None, stacklevel=3):
    edges, options = _graph(edges, A, options)
    if isinstance(A, ImplicitDesign):
        options = dict(options, **A.options())
        A = A.X
    A = sparse_design(A)
    options = {key: value for key, value in options.items() if value is not None}
    if "threads" not in options and _in_parallel_worker():
        options["threads"] = 1
    # stacklevel: a warning points at the caller of solve(), of the solver's
    # own function or of an estimator's fit, not at this module.
    return _core.solve(name, A, y, edges, lambda1, lambda2, options, bool(return_info),
                       stacklevel, names or {})


# How a warning names the options (the estimators give their own words).
OPTION_WORDS = {"aMaxIter": "aMaxIter", "maxIter": "maxIter", "aRelTol": "aRelTol",
                "tol": "tol", "rho": "rho", "aTol": "aTol"}


def convergence_message(name, infos, options, words=OPTION_WORDS):
    """The ConvergenceWarning text for the solves in `infos` (the info dicts
    of one call) that did not converge, or None when all did. It says what
    stopped and which option to change."""
    statuses = [info["status"] for info in infos]
    # "saturated" (a GLM whose deviance explained passed 0.999, as separable
    # classes do) is a stop with an answer, as glmnet stops its path.
    failed = [k for k, status in enumerate(statuses) if status not in ("converged", "saturated")]
    if not failed:
        return None
    where = ("" if len(infos) == 1 else
             " at %d of %d lambda pairs (the first at index %d)" % (len(failed), len(infos),
                                                                   failed[0]))
    kinds = {statuses[k] for k in failed}
    relative = options.get("aRelTol") is not None or options.get("rho") == "auto"
    fixes = []
    if "iterationLimit" in kinds:
        a_max_iter = options.get("aMaxIter")
        limit = (10000 if relative else 1000) if a_max_iter is None else a_max_iter
        # aMaxIter bounds the ADMM's iterations and, on the 'cd' route (an
        # edge-free working set), coordinate descent's sweeps: the message
        # names the method that ran out.
        routes = {infos[k].get("solver") == "cd" for k in failed
                  if statuses[k] == "iterationLimit"}
        if routes == {True}:
            stopped = "coordinate descent stopped at its sweep limit (%s = %s sweeps)"
        elif routes == {False}:
            stopped = "ADMM stopped at its iteration limit (%s = %s)"
        else:
            stopped = ("ADMM and coordinate descent stopped at their iteration limit (%s = %s "
                       "ADMM iterations or coordinate sweeps)")
        fixes.append(stopped % (words["aMaxIter"], limit))
        if relative:
            fixes.append("raise %s (e.g. 10 times as many)" % words["aMaxIter"])
        else:
            fixes.append("give %s=1e-6 (the relative stop with an adaptive rho, which converges "
                         "where a fixed rho stalls) or raise %s"
                         % (words["aRelTol"], words["aMaxIter"]))
    if "passLimit" in kinds:
        max_iter = options.get("maxIter")
        fixes.append("the DC loop stopped at its pass limit (%s = %s); raise %s or loosen %s"
                     % (words["maxIter"], 100 if max_iter is None else max_iter,
                        words["maxIter"], words["tol"]))
    if "factorizationFailed" in kinds:
        fixes.append("the system matrix could not be factorised (A'A overflows): rescale A")
    return "%s did not converge%s: %s" % (name, where, "; ".join(fixes))


def _run_and_warn(name, A, y, edges, lambda1, lambda2, return_info, options):
    """A function's call: the package's default accuracy, and a
    ConvergenceWarning when the answer did not converge."""
    options = with_default_accuracy(options)
    x, info = _run(name, A, y, edges, lambda1, lambda2, True, options, stacklevel=4)
    message = convergence_message(name, info if isinstance(info, list) else [info], options)
    if message is not None:
        # stacklevel 3: the caller of solve() or of the solver's function.
        warnings.warn(message, ConvergenceWarning, stacklevel=3)
    return (x, info) if return_info else x


def solve(name, A, y, edges, lambda1, lambda2, *, return_info=False, **options):
    """Runs the solver called `name` (one of edgediff.SOLVERS).

    ``solve("edgediff", A, y, edges, 0.5, 0.5, rho=1)`` is
    ``edgediff(A, y, edges, 0.5, 0.5, rho=1)``. Every solver fits y ~ A @ x
    by minimising 0.5*||A @ x - y||^2 plus its penalty (see the solver's own
    function).
    """
    if name not in SOLVERS:
        raise ValueError("unknown solver %r; the solvers are %s" % (name, ", ".join(SOLVERS)))
    return _run_and_warn(name, A, y, edges, lambda1, lambda2, return_info, options)


solve.__doc__ += _ARGUMENTS


def _make_solver(name):
    summary, penalty, method = _OBJECTIVES[name]

    def solver(A, y, edges, lambda1, lambda2, *, return_info=False, **options):
        return _run_and_warn(name, A, y, edges, lambda1, lambda2, return_info, options)

    solver.__name__ = name
    solver.__qualname__ = name
    solver.__module__ = "edgediff"
    signs = (" and s_k = -1 for a positive weight (+1 for a negative one, 0 for zero)"
             if "s_k" in penalty else "")
    solver.__doc__ = (
        "%s\n\n%s(A, y, edges, lambda1, lambda2, **options) estimates x for y ~ A @ x by "
        "minimising\n\n    0.5*||A @ x - y||^2 + %s\n\nwhere edge k joins coefficients i and j "
        "with weight wt[k], w_k = |wt[k]|%s; %s.\nThe same core as the MEX file %s, with the "
        "same options and numbers.\n%s" % (summary, name, penalty, signs, method, name,
                                            _ARGUMENTS))
    return solver


edgediff = _make_solver("edgediff")
edgediff_capcoef = _make_solver("edgediff_capcoef")
edgediff_capedge = _make_solver("edgediff_capedge")
edgediff_capboth = _make_solver("edgediff_capboth")
edgemax = _make_solver("edgemax")
edgemag = _make_solver("edgemag")
edgemag_capboth = _make_solver("edgemag_capboth")
