"""edgediff: sparse regression with a penalty over the edges of a feature graph.

The seven solvers of the edgediff MEX files, on the same C++ core and the same
BLAS, as numpy functions::

    import edgediff
    x = edgediff.edgediff(A, y, edges, 0.5, 0.5, rho=1)
    x, info = edgediff.solve("edgemag", A, y, edges, 0.3, 0.1, return_info=True)

and as scikit-learn estimators: ``edgediff.EdgeDiffRegressor`` (one fit; least squares, or
``family='poisson'``), ``edgediff.EdgeDiffClassifier`` (logistic regression for
two classes) and
``edgediff.EdgeDiffCV`` (cross-validation over a lambda1 path and lambda2
ratios, as LassoCV). A call that names no accuracy option is solved to
aRelTol=1e-6; an answer that did not converge warns with
``edgediff.ConvergenceWarning``. The functions take lambdas as sums over the
samples (their loss is 0.5*||A @ x - y||^2); the estimators take them per
sample (loss divided by n, as scikit-learn's Lasso). See
``help(edgediff.solve)`` for the arguments, the options and what is copied.
``edgediff.__version__`` is the release (the VERSION file of the sources, as
compiled into the module); ``edgediff.build_info()`` says which BLAS it runs
and whether CHOLMOD's sparse factor is in.
"""

from ._api import (
    SOLVERS,
    ConvergenceWarning,
    UnknownOptionWarning,
    __version__,
    build_info,
    edgediff,
    edgediff_capboth,
    edgediff_capcoef,
    edgediff_capedge,
    edgemag,
    edgemag_capboth,
    edgemax,
    solve,
)

__all__ = [
    "__version__",
    "build_info",
    "SOLVERS",
    "UnknownOptionWarning",
    "ConvergenceWarning",
    "EdgeDiffRegressor",
    "EdgeDiffClassifier",
    "EdgeDiffCV",
    "solve",
    "edgediff",
    "edgediff_capcoef",
    "edgediff_capedge",
    "edgediff_capboth",
    "edgemax",
    "edgemag",
    "edgemag_capboth",
]


def __getattr__(name):
    # The estimator needs scikit-learn; the functions do not, so it is
    # imported on first use.
    if name == "EdgeDiffRegressor":
        from .estimator import EdgeDiffRegressor

        return EdgeDiffRegressor
    if name == "EdgeDiffClassifier":
        from .estimator import EdgeDiffClassifier

        return EdgeDiffClassifier
    if name == "EdgeDiffCV":
        from .cross_validation import EdgeDiffCV

        return EdgeDiffCV
    raise AttributeError("module 'edgediff' has no attribute %r" % name)
