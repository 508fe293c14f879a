"""edgediff.EdgeDiffRegressor: scikit-learn's own estimator checks, and what
the estimator adds to the solver (per-sample lambdas, intercept,
standardisation, the graph, warm starts, messages in its own words)."""

import numpy as np
import pytest
import scipy.sparse
from sklearn.base import clone
from sklearn.model_selection import GridSearchCV
from sklearn.utils.estimator_checks import parametrize_with_checks

import edgediff
from edgediff import EdgeDiffRegressor
from problems import OUTER, SOLVERS, same_bits

# parametrize_with_checks yields the checks of check_estimator, one test
# each. They make their own data with 1 to 10 features, so these estimators
# have no graph (a graph names the features of one data set). Every check
# applies to them, so none is left out.
CHECKED = [
    EdgeDiffRegressor(),
    EdgeDiffRegressor(penalty="edgediff_capboth", standardize=True),
    EdgeDiffRegressor(penalty="edgemag", fit_intercept=False, lambda1=0.05),
]


@parametrize_with_checks(CHECKED)
def test_scikit_learn_checks(estimator, check):
    check(estimator)


def data(n=40, p=8, seed=3):
    rng = np.random.default_rng(seed)
    X = rng.standard_normal((n, p)) * np.linspace(0.5, 3, p) + np.linspace(-2, 2, p)
    coef = np.zeros(p)
    coef[:3] = [1.5, 1.5, -1.0]
    y = X @ coef + 4.0 + 0.1 * rng.standard_normal(n)
    edges = np.column_stack([np.arange(p - 1), np.arange(1, p)])
    weights = np.where(np.arange(p - 1) == 1, -1.0, 1.0)
    # Fortran order, as the estimator keeps X: the column means below are then
    # summed in the same order as in fit().
    return np.asfortranarray(X), y, edges, weights


# (estimator parameters, the function options they stand for): the default
# (aRelTol 1e-6, rho 'auto'), a fixed rho under the relative stop, and the
# classic stop, which a rho or an a_tol alone selects.
STOPS = [
    ({}, {"aRelTol": 1e-6, "rho": "auto"}),
    ({"rho": 2.0, "a_rel_tol": 1e-6, "a_max_iter": 500},
     {"aRelTol": 1e-6, "rho": 2.0, "aMaxIter": 500}),
    ({"a_rel_tol": None, "rho": 5, "a_tol": 1e-4}, {"aTol": 1e-4}),
    ({"rho": 2.0, "a_max_iter": 500}, {"rho": 2.0, "aTol": 1e-3, "aMaxIter": 500}),
    ({"a_tol": 1e-4}, {"rho": 5, "aTol": 1e-4}),
]


@pytest.mark.parametrize("penalty", SOLVERS)
@pytest.mark.parametrize("fit_intercept, standardize", [(True, False), (True, True), (False, True)])
@pytest.mark.parametrize("parameters, options", STOPS,
                         ids=["default", "fixed rho", "classic", "rho alone", "a_tol alone"])
def test_the_fit_is_the_solver_on_centred_scaled_data(penalty, fit_intercept, standardize,
                                                      parameters, options):
    X, y, edges, weights = data()
    n = X.shape[0]
    model = EdgeDiffRegressor(penalty=penalty, lambda1=0.02, lambda2=0.01, edges=edges,
                              weights=weights, fit_intercept=fit_intercept,
                              standardize=standardize, **parameters).fit(X, y)
    Xc, yc = (X - X.mean(axis=0), y - y.mean()) if fit_intercept else (X, y)
    scale = np.sqrt(np.mean(Xc * Xc, axis=0)) if standardize else np.ones(X.shape[1])
    x, info = edgediff.solve(penalty, np.asfortranarray(Xc / scale), yc, edges, n * 0.02,
                             n * 0.01, wt=weights, return_info=True, **options)
    assert same_bits(model.coef_, x / scale)
    expected_intercept = y.mean() - X.mean(axis=0) @ model.coef_ if fit_intercept else 0.0
    assert model.intercept_ == pytest.approx(expected_intercept, rel=1e-12, abs=1e-12)
    assert model.n_iter_ == int(np.sum(info["iterations"]))
    assert model.n_passes_ == info["passes"] and (model.n_passes_ > 0) == (penalty in OUTER)
    assert model.info_["finalRho"] == info["finalRho"]
    np.testing.assert_allclose(model.predict(X), X @ model.coef_ + model.intercept_)


def test_lambdas_are_per_sample():
    # Doubling the data (every sample twice) leaves the per-sample objective
    # as it was, so the coefficients agree.
    X, y, edges, weights = data()
    settings = dict(penalty="edgediff", lambda1=0.05, lambda2=0.05, edges=edges, weights=weights,
                    a_rel_tol=1e-10, a_max_iter=100000)
    once = EdgeDiffRegressor(**settings).fit(X, y)
    twice = EdgeDiffRegressor(**settings).fit(np.vstack([X, X]), np.concatenate([y, y]))
    np.testing.assert_allclose(twice.coef_, once.coef_, atol=1e-6)


def test_standardisation_makes_the_fit_independent_of_column_scales():
    X, y, edges, weights = data()
    factors = np.array([1, 10, 0.1, 3, 1, 1, 100, 1.0])
    settings = dict(lambda1=0.05, lambda2=0.02, edges=edges, weights=weights, standardize=True,
                    a_rel_tol=1e-10, a_max_iter=100000)
    plain = EdgeDiffRegressor(**settings).fit(X, y)
    scaled = EdgeDiffRegressor(**settings).fit(X * factors, y)
    np.testing.assert_allclose(scaled.coef_ * factors, plain.coef_, atol=1e-6)
    # Without standardisation the penalty sees the scales.
    settings["standardize"] = False
    assert not np.allclose(EdgeDiffRegressor(**settings).fit(X * factors, y).coef_ * factors,
                           EdgeDiffRegressor(**settings).fit(X, y).coef_, atol=1e-3)


def test_a_sparse_adjacency_is_the_same_graph():
    X, y, edges, weights = data()
    p = X.shape[1]
    adjacency = scipy.sparse.coo_matrix((weights, (edges[:, 0], edges[:, 1])), shape=(p, p))
    symmetric = (adjacency + adjacency.T).tocsr()
    for penalty in SOLVERS:
        pairs = EdgeDiffRegressor(penalty=penalty, edges=edges, weights=weights).fit(X, y)
        sparse = EdgeDiffRegressor(penalty=penalty, edges=symmetric).fit(X, y)
        assert same_bits(sparse.coef_, pairs.coef_), penalty
    with pytest.raises(ValueError, match="weights must be None when edges is a scipy.sparse"):
        EdgeDiffRegressor(edges=symmetric, weights=weights).fit(X, y)


def test_warm_start_starts_from_the_previous_coefficients():
    X, y, edges, weights = data()
    n = X.shape[0]
    model = EdgeDiffRegressor(penalty="edgediff_capboth", lambda1=0.05, lambda2=0.02, tau=0.5,
                              edges=edges, weights=weights, warm_start=True).fit(X, y)
    first = model.coef_.copy()
    model.set_params(lambda1=0.04).fit(X, y)
    Xc, yc = X - X.mean(axis=0), y - y.mean()
    x = edgediff.edgediff_capboth(np.asfortranarray(Xc), yc, edges, n * 0.04, n * 0.02, wt=weights,
                                  tau=0.5, x0=first, aRelTol=1e-6)
    assert same_bits(model.coef_, x)
    cold = clone(model).set_params(warm_start=False).fit(X, y)
    assert same_bits(cold.coef_, edgediff.edgediff_capboth(
        np.asfortranarray(Xc), yc, edges, n * 0.04, n * 0.02, wt=weights, tau=0.5, aRelTol=1e-6))


# (parameters, exception, message)
BAD_PARAMETERS = [
    ({"a_max_iter": -1}, ValueError,
     "a_max_iter must be an iteration count: finite, not negative and below 2^64; got -1"),
    ({"max_iter": np.nan}, ValueError,
     "max_iter must be an iteration count: finite, not negative and below 2^64; got NaN"),
    ({"a_tol": "small"}, TypeError, "a_tol must be a real numeric scalar; got a str"),
    ({"rho": 0}, ValueError, "rho must be positive and finite; got 0"),
    ({"rho": "fast"}, ValueError, "rho must be a positive finite number or 'auto'; got 'fast'"),
    ({"a_rel_tol": 0}, ValueError, "a_rel_tol must be positive and finite; got 0"),
    ({"a_rel_tol": -1e-6, "rho": 5}, ValueError, "a_rel_tol must be positive and finite"),
    # The user's value, not n_samples times it.
    ({"lambda1": -0.5}, ValueError,
     "lambda1 must be finite and not negative (a per-sample weight); got -0.5"),
    ({"lambda1": -0.1}, ValueError,
     "lambda1 must be finite and not negative (a per-sample weight); got -0.1"),
    ({"lambda2": np.inf}, ValueError,
     "lambda2 must be finite and not negative (a per-sample weight); got Inf"),
    ({"lambda2": "x"}, TypeError, "lambda2 must be one real number (a per-sample weight); got a str"),
    ({"weights": [1.0, 2.0]}, ValueError,
     "weights must have at least 7 values (one per edge, the rows of edges); got 2"),
    ({"edges": [[0, 8]]}, ValueError,
     "edges has [0, 1] = 8, which is not a column of A: endpoints must lie in 0..7"),
    ({"solver": "fast"}, ValueError, "solver must be 'auto', 'dense' or 'lowrank'; got 'fast'"),
    ({"penalty": "lasso"}, ValueError, "penalty must be one of edgediff, edgediff_capcoef"),
]


@pytest.mark.parametrize("parameters, exception, message", BAD_PARAMETERS,
                         ids=[str(row[0]) for row in BAD_PARAMETERS])
def test_bad_parameters_are_told_in_the_estimators_words(parameters, exception, message):
    X, y, edges, weights = data()
    settings = {"edges": edges, "weights": weights}
    settings.update(parameters)
    if "edges" in parameters:
        settings["weights"] = None
    with pytest.raises(exception) as caught:
        EdgeDiffRegressor(**settings).fit(X, y)
    assert str(caught.value).startswith(message)


def test_grid_search_picks_from_the_grid():
    X, y, edges, weights = data(n=60)
    grid = {"lambda1": [0.01, 0.1, 1.0], "lambda2": [0.0, 0.05]}
    search = GridSearchCV(EdgeDiffRegressor(edges=edges, weights=weights), grid, cv=3).fit(X, y)
    assert search.best_params_["lambda1"] == 0.01  # the data are nearly noise-free
    assert search.best_score_ > 0.9
    assert search.cv_results_["mean_test_score"].shape == (6,)


def test_a_lambda_is_one_real_number_in_any_numeric_form():
    X, y, edges, weights = data()
    settings = dict(edges=edges, weights=weights, lambda2=0.02)
    plain = EdgeDiffRegressor(lambda1=0.05, **settings).fit(X, y).coef_
    for form in (np.array(0.05), np.float64(0.05), np.array([0.05])[0]):
        assert same_bits(EdgeDiffRegressor(lambda1=form, **settings).fit(X, y).coef_, plain), form
    assert same_bits(EdgeDiffRegressor(lambda1=0.05, edges=edges, weights=weights,
                                       lambda2=np.array(0.02)).fit(X, y).coef_, plain)
    for path in ([0.05], (0.05, 0.1), np.array([0.05])):
        with pytest.raises(ValueError, match=r"^lambda1 must be one real number \(a per-sample "
                                             r"weight\); got (list|tuple|ndarray) of \d values"):
            EdgeDiffRegressor(lambda1=path, **settings).fit(X, y)


@pytest.mark.parametrize("parameter", ["fit_intercept", "standardize", "warm_start"])
def test_switches_are_booleans(parameter):
    X, y, _, _ = data()
    for value in ("no", 1, None):
        with pytest.raises(TypeError, match="^%s must be True or False; got %r$"
                                            % (parameter, value)):
            EdgeDiffRegressor(**{parameter: value}).fit(X, y)
    EdgeDiffRegressor(**{parameter: np.bool_(False)}).fit(X, y)


def test_standardize_measures_huge_and_tiny_columns():
    # X*X overflows for the 1e160 column and underflows for the 1e-170 one;
    # both must be scaled like any other column.
    X, y, edges, weights = data()
    factors = np.ones(X.shape[1])
    factors[[1, 4]] = [1e160, 1e-170]
    settings = dict(lambda1=0.05, lambda2=0.02, edges=edges, weights=weights, standardize=True,
                    a_rel_tol=1e-10, a_max_iter=100000)
    plain = EdgeDiffRegressor(**settings).fit(X, y)
    scaled = EdgeDiffRegressor(**settings).fit(X * factors, y)
    assert np.all(np.isfinite(scaled.coef_))
    np.testing.assert_allclose(scaled.coef_ * factors, plain.coef_, atol=1e-6)
    assert plain.coef_[1] != 0


def weighted_data():
    X, y, edges, weights = data(n=30)
    w = np.linspace(0.2, 3.0, X.shape[0]) ** 2
    return X, y, edges, weights, w


def test_sample_weight_is_the_fit_on_rows_scaled_by_their_root():
    X, y, edges, weights, w = weighted_data()
    n = X.shape[0]
    settings = dict(lambda1=0.03, lambda2=0.01, edges=edges, weights=weights, rho=2.0,
                    a_rel_tol=None)
    model = EdgeDiffRegressor(fit_intercept=False, **settings).fit(X, y, sample_weight=w)
    root = np.sqrt(n * (w / np.sum(w)))
    x = edgediff.edgediff(np.asfortranarray(X * root[:, None]), y * root, edges, n * 0.03,
                          n * 0.01, wt=weights, rho=2.0)
    assert same_bits(model.coef_, x)
    assert model.intercept_ == 0.0
    # Rescaling the weights changes nothing but rounding; the equal weights of
    # an unweighted fit change nothing, nor do zero weights, which leave their
    # samples out.
    np.testing.assert_allclose(EdgeDiffRegressor(fit_intercept=False, **settings)
                               .fit(X, y, sample_weight=7 * w).coef_, x, rtol=1e-9, atol=1e-12)
    unweighted = EdgeDiffRegressor(**settings).fit(X, y)
    assert same_bits(EdgeDiffRegressor(**settings).fit(X, y, np.full(n, 2.5)).coef_,
                     unweighted.coef_)
    dropped = np.ones(n)
    dropped[[3, 10]] = 0
    kept = dropped > 0
    assert same_bits(EdgeDiffRegressor(**settings).fit(X, y, dropped).coef_,
                     EdgeDiffRegressor(**settings).fit(X[kept], y[kept]).coef_)


def test_sample_weight_centres_and_scales_by_weighted_means():
    # Integer weights: the fit on every sample repeated as often as its weight.
    X, y, edges, weights = data(n=30)
    counts = np.arange(X.shape[0]) % 3 + 1
    settings = dict(lambda1=0.03, lambda2=0.01, edges=edges, weights=weights, standardize=True,
                    a_rel_tol=1e-11, a_max_iter=200000)
    weighted = EdgeDiffRegressor(**settings).fit(X, y, sample_weight=counts)
    repeated = EdgeDiffRegressor(**settings).fit(np.repeat(X, counts, axis=0),
                                                 np.repeat(y, counts))
    np.testing.assert_allclose(weighted.coef_, repeated.coef_, atol=1e-6)
    assert weighted.intercept_ == pytest.approx(repeated.intercept_, abs=1e-6)


def test_sample_weight_matches_scikit_learns_lasso():
    from sklearn.linear_model import Lasso

    X, y, _, _, w = weighted_data()
    for fit_intercept in (True, False):
        ours = EdgeDiffRegressor(lambda1=0.05, lambda2=0.0, fit_intercept=fit_intercept,
                                 a_rel_tol=1e-11, a_max_iter=200000).fit(X, y, sample_weight=w)
        theirs = Lasso(alpha=0.05, fit_intercept=fit_intercept, tol=1e-12,
                       max_iter=1000000).fit(X, y, sample_weight=w)
        np.testing.assert_allclose(ours.coef_, theirs.coef_, atol=1e-5)
        assert ours.intercept_ == pytest.approx(theirs.intercept_, abs=1e-5)
        # The weights matter: the unweighted lasso is another fit.
        assert not np.allclose(Lasso(alpha=0.05, fit_intercept=fit_intercept).fit(X, y).coef_,
                               ours.coef_, atol=1e-3)


def test_bad_sample_weights_are_refused():
    X, y, _, _ = data()
    n = X.shape[0]
    for weights, message in [(-np.ones(n), "Negative values in data passed to `sample_weight`"),
                             (np.zeros(n), "sample_weight must be finite with a positive sum"),
                             (np.full(n, np.inf), "Input sample_weight contains infinity"),
                             (np.ones(n + 1), r"sample_weight.shape == \(%d,\), expected \(%d,\)"
                              % (n + 1, n))]:
        with pytest.raises(ValueError, match=message):
            EdgeDiffRegressor().fit(X, y, sample_weight=weights)
