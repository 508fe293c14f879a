"""edgediff.EdgeDiffClassifier and EdgeDiffRegressor(family='poisson'):
scikit-learn's checks, the numbers of the core's GLM they pass on, any two
labels, sample weights as repeated rows, and the core's GLM options."""

import numpy as np
import pytest
from sklearn.utils.estimator_checks import parametrize_with_checks

import edgediff
from edgediff import EdgeDiffClassifier, EdgeDiffRegressor

# The sample-weight checks compare a fit with rows of weight 0 and shuffled
# rows against one without them to 1e-7: in the second estimator that needs
# fits to more digits than the default stop (1e-6) gives.
CHECKED = [
    EdgeDiffClassifier(),
    EdgeDiffClassifier(penalty="edgemax", standardize=True, lambda1=0.05, a_rel_tol=1e-9),
    EdgeDiffRegressor(family="poisson"),
]


@parametrize_with_checks(CHECKED)
def test_scikit_learn_checks(estimator, check):
    check(estimator)


def data(n=60, p=6, seed=5):
    rng = np.random.default_rng(seed)
    X = rng.standard_normal((n, p)) * np.linspace(0.5, 2, p) + 1.0
    eta = X @ np.array([1.5, -1.5, 0, 1, 0, 0]) - 1.0
    labels = (rng.random(n) < 1 / (1 + np.exp(-eta))).astype(float)
    counts = rng.poisson(np.exp(0.3 * eta + 0.5)).astype(float)
    edges = np.column_stack([np.arange(p - 1), np.arange(1, p)])
    return np.asfortranarray(X), labels, counts, edges


TIGHT = dict(a_rel_tol=1e-10, a_max_iter=100000)


@pytest.mark.parametrize("penalty", ["edgediff", "edgemax", "edgediff_capboth"])
def test_the_classifier_is_the_cores_binomial_fit(penalty):
    X, labels, _, edges = data()
    n = X.shape[0]
    names = np.where(labels == 1, "tumour", "normal")
    fit = EdgeDiffClassifier(penalty=penalty, lambda1=0.02, lambda2=0.03, edges=edges,
                             **TIGHT).fit(X, names)
    assert list(fit.classes_) == ["normal", "tumour"]
    x, info = edgediff.solve(penalty, X, labels, edges, n * 0.02, n * 0.03, return_info=True,
                             family="binomial", intercept=True, aRelTol=1e-10, aMaxIter=100000)
    np.testing.assert_array_equal(fit.coef_, x)
    assert fit.intercept_ == info["intercept"]
    assert fit.info_["status"] == "converged"
    eta = X @ fit.coef_ + fit.intercept_
    np.testing.assert_allclose(fit.decision_function(X), eta)
    probability = fit.predict_proba(X)
    np.testing.assert_allclose(probability.sum(axis=1), 1.0)
    np.testing.assert_allclose(probability[:, 1], 1 / (1 + np.exp(-eta)))
    np.testing.assert_array_equal(fit.predict(X), np.where(eta > 0, "tumour", "normal"))


def test_labels_of_any_kind_give_one_fit():
    X, labels, _, edges = data()
    reference = EdgeDiffClassifier(lambda1=0.02, edges=edges, **TIGHT).fit(X, labels)
    for y in (labels.astype(bool), np.where(labels == 1, 7, -3), np.where(labels == 1, "b", "a")):
        fit = EdgeDiffClassifier(lambda1=0.02, edges=edges, **TIGHT).fit(X, y)
        np.testing.assert_array_equal(fit.coef_, reference.coef_)
        assert fit.classes_[1] == np.unique(y)[1]


def test_integer_sample_weights_are_repeated_rows():
    X, labels, counts, edges = data()
    repeats = np.arange(X.shape[0]) % 3 + 1
    rows = np.repeat(np.arange(X.shape[0]), repeats)
    for estimator, y in ((EdgeDiffClassifier(lambda1=0.02, lambda2=0.02, edges=edges,
                                             standardize=True, **TIGHT), labels),
                         (EdgeDiffRegressor(family="poisson", lambda1=0.02, lambda2=0.02,
                                            edges=edges, standardize=True, **TIGHT), counts)):
        weighted = estimator.fit(X, y, sample_weight=repeats)
        coef, intercept = weighted.coef_.copy(), weighted.intercept_
        repeated = estimator.fit(X[rows], y[rows])
        np.testing.assert_allclose(coef, repeated.coef_, atol=1e-8)
        assert abs(intercept - repeated.intercept_) < 1e-8


def test_the_poisson_regressor_predicts_the_mean():
    X, _, counts, edges = data()
    n = X.shape[0]
    fit = EdgeDiffRegressor(family="poisson", lambda1=0.01, lambda2=0.01, edges=edges,
                            **TIGHT).fit(X, counts)
    x, info = edgediff.solve("edgediff", X, counts, edges, n * 0.01, n * 0.01,
                             return_info=True, family="poisson", intercept=True,
                             aRelTol=1e-10, aMaxIter=100000)
    np.testing.assert_array_equal(fit.coef_, x)
    np.testing.assert_allclose(fit.predict(X), np.exp(X @ x + info["intercept"]))
    with pytest.raises(ValueError, match="counts"):
        EdgeDiffRegressor(family="poisson").fit(X, counts - 5)
    with pytest.raises(ValueError, match="family"):
        EdgeDiffRegressor(family="binomial").fit(X, counts)


def test_the_model_options_are_checked_with_their_names():
    X, labels, counts, edges = data()
    cases = [
        (dict(family="logistic"), "family"),
        (dict(weights=-np.ones(X.shape[0])), "weights must not be negative"),
        (dict(weights=np.ones(3)), "weights must have at least"),
        (dict(offset=np.full(X.shape[0], np.nan)), "offset must be finite"),
        (dict(penaltyFactor=-np.ones(X.shape[1])), "penaltyFactor must not be negative"),
        (dict(family="binomial", intercept=True, weights=np.r_[1.0, np.zeros(X.shape[0] - 1)]),
         "one class"),
    ]
    for options, message in cases:
        with pytest.raises(ValueError, match=message):
            edgediff.edgediff(X, labels, edges, 1.0, 0.0, aRelTol=1e-6, **options)
    with pytest.raises(ValueError, match="0 or 1"):
        edgediff.edgediff(X, counts, edges, 1.0, 0.0, family="binomial")
    with pytest.raises(ValueError, match="two classes"):
        EdgeDiffClassifier().fit(X, np.zeros(X.shape[0]))


def test_separable_classes_stop_saturated():
    X, _, _, edges = data()
    y = (X[:, 0] > 1.0).astype(float)
    fit = EdgeDiffClassifier(lambda1=1e-8, lambda2=0, edges=edges).fit(X, y)
    assert fit.info_["status"] == "saturated"
    assert fit.info_["devianceRatio"] > 0.999
    assert np.all(np.isfinite(fit.coef_)) and np.isfinite(fit.intercept_)
