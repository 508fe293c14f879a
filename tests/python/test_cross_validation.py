"""EdgeDiffCV: the grid and the choices against scikit-learn's LassoCV (the
lasso case) and R's cv.edgediff on the same folds, the 1-SE rule, the fold
forms, joblib and dask, progress, the plot, warnings and scikit-learn's
checks."""

import os
import shutil
import subprocess
import warnings
from pathlib import Path

import numpy as np
import pytest
from sklearn.linear_model import LassoCV
from sklearn.model_selection import GroupKFold, KFold, PredefinedSplit
from sklearn.utils.estimator_checks import parametrize_with_checks

import edgediff
from edgediff import EdgeDiffCV, EdgeDiffRegressor
from edgediff.cross_validation import select

ROOT = Path(__file__).resolve().parent.parent.parent


def data(n=60, p=12, seed=3, noise=0.8):
    rng = np.random.default_rng(seed)
    X = rng.standard_normal((n, p)) * rng.uniform(0.5, 2.0, p) + rng.uniform(-1, 1, p)
    coef = np.zeros(p)
    coef[2:6] = [1.5, 1.5, -1.0, 0.7]
    y = X @ coef + 0.5 + noise * rng.standard_normal(n)
    edges = np.column_stack([np.arange(p - 1), np.arange(1, p)])
    weights = np.where(np.arange(p - 1) == 3, -1.0, 1.0)
    return np.asfortranarray(X), y, edges, weights


@parametrize_with_checks([EdgeDiffCV(n_lambdas=8, cv=3)])
def test_scikit_learn_checks(estimator, check):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", edgediff.ConvergenceWarning)
        check(estimator)


@pytest.mark.parametrize("fit_intercept", [True, False])
def test_the_lasso_case_chooses_what_lasso_cv_chooses(fit_intercept):
    # No edges: one curve, lambda2 = 0. With standardize=False both minimise
    # 1/(2n)*||y - X w - b||^2 + lambda1*||w||_1 per fold: LassoCV's alpha is
    # lambda1 (both per sample). Folds of equal size: LassoCV's plain mean
    # over folds is the weighted one.
    X, y, _, _ = data(n=60, noise=1.5)
    folds = KFold(5, shuffle=True, random_state=1)
    ours = EdgeDiffCV(cv=folds, standardize=False, fit_intercept=fit_intercept,
                      n_lambdas=30).fit(X, y)
    assert ours.lambdas_.shape == (1, 30) and np.all(ours.lambda2_grid_ == 0)
    theirs = LassoCV(alphas=ours.lambdas_[0], cv=folds, fit_intercept=fit_intercept, tol=1e-12,
                     max_iter=100000).fit(X, y)
    # LassoCV's path runs from the largest alpha, as ours.
    np.testing.assert_allclose(theirs.alphas_, ours.lambdas_[0], rtol=1e-15)
    np.testing.assert_allclose(ours.mse_path_[0], theirs.mse_path_, rtol=1e-4)
    assert ours.lambda1_ == theirs.alpha_
    # Our grid starts where the lasso on all the data is zero, as LassoCV's.
    default = LassoCV(n_alphas=30, eps=1e-2 if X.shape[0] <= X.shape[1] else 1e-3,
                      fit_intercept=fit_intercept).fit(X, y)
    np.testing.assert_allclose(default.alphas_, ours.lambdas_[0], rtol=1e-12)
    assert np.count_nonzero(ours.coef_path_[0][:, 0]) == 0
    assert np.count_nonzero(ours.coef_path_[0][:, 1]) > 0
    np.testing.assert_allclose(ours.coef_, theirs.coef_, rtol=0, atol=1e-4)


def test_the_model_is_the_estimators_fit_at_the_chosen_point():
    # The same per-sample scale and the same standardisation as
    # EdgeDiffRegressor: the fit on all data at the choice is its fit there.
    X, y, edges, weights = data()
    cv = EdgeDiffCV(edges=edges, weights=weights, cv=4).fit(X, y)
    for lambda1, lambda2, coef, intercept in (
            (cv.lambda1_, cv.lambda2_, cv.coef_, cv.intercept_),
            (cv.lambda1_1se_, cv.lambda2_1se_, cv.coef_1se_, cv.intercept_1se_)):
        single = EdgeDiffRegressor(lambda1=lambda1, lambda2=lambda2, edges=edges,
                                   weights=weights, standardize=True, a_rel_tol=1e-10,
                                   a_max_iter=100000).fit(X, y)
        np.testing.assert_allclose(coef, single.coef_, rtol=0, atol=1e-4)
        assert intercept == pytest.approx(single.intercept_, abs=1e-3)
    np.testing.assert_allclose(cv.predict(X), X @ cv.coef_ + cv.intercept_)
    assert cv.score(X, y) > 0.8
    # The default grid: ratios (0, 0.3, 1, 3, 10) with edges.
    np.testing.assert_array_equal(cv.ratios_, [0, 0.3, 1, 3, 10])
    np.testing.assert_allclose(cv.lambda2_grid_, cv.ratios_[:, None] * cv.lambdas_)
    assert cv.lambda2_ == cv.ratio_ * cv.lambda1_


# (description, cv_mean, cv_se, n_nonzero, lambda1, lambda2, minimum, 1-SE) on
# two curves of three lambdas each, (curve, lambda) indices.
L1 = np.array([[3.0, 2.0, 1.0], [3.0, 2.0, 1.0]])
L2 = np.array([[0.0, 0.0, 0.0], [3.0, 2.0, 1.0]])
SELECTIONS = [
    ("the sparsest within one SE, on another curve",
     [[5.0, 2.0, 1.0], [4.0, 1.5, 1.2]], [[0.1, 0.1, 0.6], [0.1, 0.1, 0.1]],
     [[1, 5, 9], [2, 4, 8]], (0, 2), (1, 1)),
    ("ties in the error: the largest lambda1",
     [[2.0, 1.0, 1.0], [2.0, 3.0, 3.0]], [[0.1, 0.1, 0.1], [0.1, 0.1, 0.1]],
     [[1, 3, 6], [1, 3, 6]], (0, 1), (0, 1)),
    ("ties in non-zeros: the larger lambda1",
     [[1.1, 1.0, 1.05], [3.0, 3.0, 3.0]], [[0.2, 0.2, 0.2], [0.1, 0.1, 0.1]],
     [[4, 4, 4], [1, 1, 1]], (0, 1), (0, 0)),
    ("ties in non-zeros and lambda1: the larger lambda2",
     [[1.0, 2.0, 2.0], [1.05, 2.0, 2.0]], [[0.1, 0.1, 0.1], [0.1, 0.1, 0.1]],
     [[3, 5, 5], [3, 5, 5]], (0, 0), (1, 0)),
    ("never denser than the minimum",
     [[1.0, 1.2, 1.3], [1.01, 1.02, 1.03]], [[0.5, 0.5, 0.5], [0.5, 0.5, 0.5]],
     [[7, 8, 9], [10, 11, 12]], (0, 0), (0, 0)),
]


@pytest.mark.parametrize("what, mean, se, nonzero, minimum, one_se", SELECTIONS,
                         ids=[row[0] for row in SELECTIONS])
def test_the_one_standard_error_rule_takes_the_simplest(what, mean, se, nonzero, minimum,
                                                         one_se):
    at, se1 = select(np.array(mean), np.array(se), np.array(nonzero), L1, L2)
    assert at == minimum and se1 == one_se


def test_fold_forms_give_the_same_folds():
    X, y, edges, weights = data()
    groups = np.arange(X.shape[0]) % 4
    labels = PredefinedSplit(groups)
    reference = EdgeDiffCV(edges=edges, weights=weights, cv=labels).fit(X, y)
    forms = [
        ("a list of (train, test)", {"cv": list(labels.split(X, y))}, None),
        ("GroupKFold with groups", {"cv": GroupKFold(4)}, groups),
    ]
    for what, settings, fit_groups in forms:
        other = EdgeDiffCV(edges=edges, weights=weights, **settings).fit(X, y, groups=fit_groups)
        order = np.argsort([test[0] for _, test in other.cv.split(X, y, fit_groups)]) \
            if hasattr(other.cv, "split") else np.arange(4)
        # Same process, same library: the same bits (fold order aside).
        assert np.array_equal(other.mse_path_[..., order], reference.mse_path_), what
        assert other.index_ == reference.index_, what
    ten = EdgeDiffCV(edges=edges, weights=weights).fit(X, y)  # the default: KFold(10)
    assert ten.n_splits_ == 10 and ten.mse_path_.shape == (5, 25, 10)
    expected = EdgeDiffCV(edges=edges, weights=weights, cv=KFold(10)).fit(X, y)
    assert np.array_equal(ten.mse_path_, expected.mse_path_)


def test_parallel_folds_give_the_serial_results():
    X, y, edges, weights = data()
    serial = EdgeDiffCV(edges=edges, weights=weights, cv=4).fit(X, y)
    parallel = EdgeDiffCV(edges=edges, weights=weights, cv=4, n_jobs=2).fit(X, y)
    # Other processes may run another BLAS thread count: tolerances.
    np.testing.assert_allclose(parallel.mse_path_, serial.mse_path_, rtol=1e-9)
    assert parallel.index_ == serial.index_ and parallel.index_1se_ == serial.index_1se_
    # In parallel each curve of each fit is a task of its own, the fit on all
    # data among them: its paths and counts are reassembled in curve order.
    scale = np.max(np.abs(serial.coef_path_))
    np.testing.assert_allclose(parallel.coef_path_, serial.coef_path_, rtol=0, atol=1e-9 * scale)
    np.testing.assert_allclose(parallel.intercept_path_, serial.intercept_path_, rtol=1e-9)
    assert np.array_equal(parallel.unconverged_, serial.unconverged_)


def test_folds_on_a_local_dask_cluster():
    distributed = pytest.importorskip("distributed")
    import joblib

    X, y, edges, weights = data()
    serial = EdgeDiffCV(edges=edges, weights=weights, cv=4).fit(X, y)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        workers = set(client.scheduler_info()["workers"])
        with distributed.get_task_stream(client) as stream, joblib.parallel_backend("dask"):
            on_cluster = EdgeDiffCV(edges=edges, weights=weights, cv=4).fit(X, y)
        ran_on = {task["worker"] for task in stream.data}
    assert ran_on and ran_on <= workers
    np.testing.assert_allclose(on_cluster.mse_path_, serial.mse_path_, rtol=1e-9)
    assert on_cluster.index_ == serial.index_


def test_capped_penalties_search_tau_curves():
    X, y, edges, weights = data()
    cv = EdgeDiffCV(penalty="edgediff_capcoef", edges=edges, weights=weights, ratios=[0, 1],
                    cv=3, n_lambdas=6).fit(X, y)
    taus = np.array([0.1, 0.3, 1.0]) * np.std(y, ddof=1) / np.sqrt(len(y))
    np.testing.assert_allclose(cv.taus_, np.repeat(taus, 2))
    np.testing.assert_array_equal(cv.ratios_, [0, 1, 0, 1, 0, 1])
    # A capped coefficient term: the lambda1 path is scaled by tau.
    np.testing.assert_allclose(cv.lambdas_ / cv.taus_[:, None],
                               np.tile(cv.lambdas_[0] / cv.taus_[0], (6, 1)))
    assert cv.tau_ in cv.taus_ and cv.cv_results_["param_tau"].shape == (36,)
    fixed = EdgeDiffCV(penalty="edgediff_capedge", edges=edges, weights=weights,
                       lambda2s=[0.0, 0.05], taus=[0.5], cv=3, n_lambdas=6).fit(X, y)
    np.testing.assert_array_equal(fixed.lambda2_grid_, [[0.0] * 6, [0.05] * 6])
    assert np.all(np.isnan(fixed.ratios_)) and np.all(fixed.taus_ == 0.5)
    # capedge's coefficient term is not capped: the path is not scaled.
    np.testing.assert_array_equal(fixed.lambdas_[0], fixed.lambdas_[1])


def test_cv_results_describe_every_grid_point():
    X, y, edges, weights = data()
    cv = EdgeDiffCV(edges=edges, weights=weights, cv=3, n_lambdas=5).fit(X, y)
    results = cv.cv_results_
    assert len(results["params"]) == 25
    for k in range(3):
        np.testing.assert_array_equal(results["split%d_test_mse" % k], cv.mse_path_[..., k].ravel())
    best = np.argmin(results["mean_test_mse"])
    assert results["rank_test_mse"][best] == 1
    assert results["params"][best]["lambda1"] == cv.lambda1_
    np.testing.assert_array_equal(results["n_nonzero"], cv.n_nonzero_.ravel())


BAD = [
    ({"ratios": [0, 1], "lambda2s": [0.1]}, "give ratios or lambda2s, not both"),
    ({"ratios": [-1]}, "ratios must be a non-empty list of finite values >= 0"),
    ({"ratios": "many"}, "ratios must be a non-empty list of finite values >= 0; got 'many'"),
    ({"taus": [0.1]}, "taus is not read by edgediff (only by the capped penalties"),
    ({"penalty": "edgemag_capboth", "taus": [0]}, "taus must be a non-empty list of finite "
                                                  "values > 0"),
    ({"n_lambdas": 0}, "n_lambdas must be a positive integer"),
    ({"lambda_min_ratio": 2}, "lambda_min_ratio must be a number in (0, 1)"),
    ({"lambdas": [0.1, np.nan]}, "lambdas must be a non-empty list of finite values >= 0"),
    ({"a_max_iter": -1}, "a_max_iter must be an iteration count"),
    ({"penalty": "lasso"}, "penalty must be one of edgediff"),
]


@pytest.mark.parametrize("settings, message", BAD, ids=[row[1][:30] for row in BAD])
def test_bad_parameters_are_refused(settings, message):
    X, y, edges, weights = data(n=30)
    with pytest.raises(ValueError) as caught:
        EdgeDiffCV(edges=edges, weights=weights, cv=3, **settings).fit(X, y)
    assert str(caught.value).startswith(message)
    assert caught.value.reason in ("invalidInput", "invalidOption")


def test_verbose_prints_folds_and_time_left(capsys):
    X, y, edges, weights = data()
    EdgeDiffCV(edges=edges, weights=weights, cv=3, verbose=1).fit(X, y)
    lines = capsys.readouterr().out.splitlines()
    assert lines[0].startswith("EdgeDiffCV: 3 folds x 5 curves x 25 lambda1 values")
    folds = [line for line in lines if " done, " in line and "left" in line]
    assert [line.split(" done")[0] for line in folds] == [
        "EdgeDiffCV: fold %d of 3" % k for k in (1, 2, 3)]
    assert "per-sample lambdas" in lines[-1] and "1-SE at lambda1 = " in lines[-1]
    EdgeDiffCV(edges=edges, weights=weights, cv=3).fit(X, y)
    assert capsys.readouterr().out == ""


def test_unconverged_solves_are_counted_and_warned_once_near_the_choice():
    X, y, edges, weights = data()
    with pytest.warns(edgediff.ConvergenceWarning) as record:
        cv = EdgeDiffCV(edges=edges, weights=weights, cv=3, n_lambdas=5, a_max_iter=3).fit(X, y)
    assert len(record) == 1 and record[0].filename == __file__
    # Every solve with edges but those at lambda1_max (zero at once) stops at
    # 3 iterations; the lasso curve's coordinate descent may end sooner, by
    # its exact solve on the support.
    assert np.array_equal(cv.unconverged_[1:, 1:], np.full((4, 4), 4))
    assert np.all(cv.unconverged_[0] <= 4)
    assert "did not converge, %d in all; raise a_max_iter (now 3)" % np.sum(cv.unconverged_) \
        in str(record[0].message)
    with warnings.catch_warnings():
        warnings.simplefilter("error", edgediff.ConvergenceWarning)
        cv = EdgeDiffCV(edges=edges, weights=weights, cv=3, n_lambdas=5).fit(X, y)
    assert not np.any(cv.unconverged_)


def test_the_plot_has_labelled_ticks_a_legend_and_the_choices_marked(tmp_path):
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    X, y, edges, weights = data()
    cv = EdgeDiffCV(edges=edges, weights=weights, cv=4).fit(X, y)
    ax = cv.plot()
    ax.figure.savefig(tmp_path / "cv.png")
    assert (tmp_path / "cv.png").stat().st_size > 0
    ax.figure.canvas.draw()
    lo, hi = ax.get_xlim()
    xlabels = [tick.get_text() for tick in ax.get_xticklabels()
               if lo <= tick.get_position()[0] <= hi and tick.get_text()]
    ylabels = [tick.get_text() for tick in ax.get_yticklabels() if tick.get_text()]
    assert len(xlabels) >= 3 and len(ylabels) >= 3
    assert ax.get_xscale() == "log" and "per sample" in ax.get_xlabel()
    legend = [text.get_text() for text in ax.get_legend().get_texts()]
    assert len(legend) == 5 + 2
    assert "λ2 = 0" in legend and "λ2 = 10·λ1" in legend
    assert [text for text in legend if text.endswith("(chosen)")] == [
        ("λ2 = %g·λ1 (chosen)" % cv.ratio_) if cv.ratio_ else "λ2 = 0 (chosen)"]
    minimum = [line for line in ax.get_lines() if line.get_label().startswith("minimum")]
    one_se = [line for line in ax.get_lines() if line.get_label().startswith("1-SE")]
    assert len(minimum) == 1 and len(one_se) == 1
    assert minimum[0].get_marker() == "*"
    np.testing.assert_array_equal(minimum[0].get_xydata(),
                                  [[cv.lambda1_, cv.cv_mean_[cv.index_]]])
    np.testing.assert_array_equal(one_se[0].get_xydata(),
                                  [[cv.lambda1_1se_, cv.cv_mean_[cv.index_1se_]]])
    plt.close(ax.figure)


def r_library():
    """The R library with edgediff that scripts/test installs (build/r-lib),
    or EDGEDIFF_R_LIB; None when R or the package is absent."""
    library = Path(os.environ.get("EDGEDIFF_R_LIB", ROOT / "build" / "r-lib"))
    if shutil.which("Rscript") is None or not (library / "edgediff").is_dir():
        return None
    return library


R_SCRIPT = """
args <- commandArgs(TRUE)
library(edgediff)
A <- as.matrix(read.table(args[1]))
y <- scan(args[2], quiet = TRUE)
E <- as.matrix(read.table(args[3]))
foldid <- scan(args[4], quiet = TRUE)
penalty <- args[5]
wt <- scan(args[6], quiet = TRUE)
fit <- cv.edgediff(A, y, E, penalty = penalty, foldid = foldid, wt = wt, nlambda = 12)
out <- args[7]
write.table(fit$lambda, file.path(out, "lambda.txt"), row.names = FALSE, col.names = FALSE)
write.table(fit$cvm, file.path(out, "cvm.txt"), row.names = FALSE, col.names = FALSE)
write.table(fit$cvsd, file.path(out, "cvsd.txt"), row.names = FALSE, col.names = FALSE)
write.table(fit$nzero, file.path(out, "nzero.txt"), row.names = FALSE, col.names = FALSE)
write.table(fit$index, file.path(out, "index.txt"), row.names = FALSE, col.names = FALSE)
cat(format(c(fit$lambda.min, fit$lambda2.min), digits = 17), file = file.path(out, "min.txt"))
"""


@pytest.mark.parametrize("penalty", ["edgediff", "edgediff_capcoef"])
def test_the_same_choice_as_r_cv_edgediff_on_the_same_folds(penalty, tmp_path):
    library = r_library()
    if library is None:
        pytest.skip("no Rscript or no edgediff in the R library (set EDGEDIFF_R_LIB)")
    X, y, edges, weights = data(n=48)
    foldid = np.arange(48) % 4 + 1
    np.random.default_rng(5).shuffle(foldid)
    for name, values in (("A", X), ("y", y), ("E", edges + 1), ("foldid", foldid),
                         ("wt", weights)):
        np.savetxt(tmp_path / (name + ".txt"), values, fmt="%.17g")
    (tmp_path / "cv.R").write_text(R_SCRIPT)
    subprocess.run(["Rscript", "--vanilla", str(tmp_path / "cv.R")] +
                   [str(tmp_path / (name + ".txt")) for name in ("A", "y", "E", "foldid")] +
                   [penalty, str(tmp_path / "wt.txt"), str(tmp_path)],
                   check=True, timeout=300, env=dict(os.environ, R_LIBS=str(library)))
    ours = EdgeDiffCV(penalty=penalty, edges=edges, weights=weights,
                      cv=PredefinedSplit(foldid - 1), n_lambdas=12).fit(X, y)
    load = lambda name: np.atleast_2d(np.loadtxt(tmp_path / name))
    # R keeps (lambda, curve); ours (curve, lambda).
    np.testing.assert_allclose(ours.lambdas_, load("lambda.txt").T, rtol=1e-12)
    np.testing.assert_allclose(ours.cv_mean_, load("cvm.txt").T, rtol=1e-4)
    np.testing.assert_allclose(ours.cv_se_, load("cvsd.txt").T, rtol=1e-3, atol=1e-6)
    # The two hosts standardise in their own arithmetic, so a coefficient at
    # a tie of a DC plug-in's linearisation can be 0 in one and tiny in the
    # other: a count may differ by one at the odd grid point. The choices
    # below are compared exactly.
    counts = np.abs(ours.n_nonzero_ - load("nzero.txt").T)
    assert counts.max() <= 1 and np.count_nonzero(counts) <= max(1, counts.size // 100), counts
    index = load("index.txt").astype(int)  # rows min, 1se; columns lambda, curve (1-based)
    assert ours.index_ == (index[0, 1] - 1, index[0, 0] - 1)
    lambda_min, lambda2_min = np.loadtxt(tmp_path / "min.txt")
    assert ours.lambda1_ == pytest.approx(lambda_min, rel=1e-12)
    assert ours.lambda2_ == pytest.approx(lambda2_min, rel=1e-12, abs=1e-300)


def test_a_sparse_adjacency_is_the_same_graph():
    scipy_sparse = pytest.importorskip("scipy.sparse")
    X, y, edges, weights = data()
    p = X.shape[1]
    adjacency = scipy_sparse.coo_matrix((weights, (edges[:, 0], edges[:, 1])), shape=(p, p))
    pairs = EdgeDiffCV(edges=edges, weights=weights, cv=3, n_lambdas=6).fit(X, y)
    sparse = EdgeDiffCV(edges=adjacency + adjacency.T, cv=3, n_lambdas=6).fit(X, y)
    assert np.array_equal(sparse.mse_path_, pairs.mse_path_)
    with pytest.raises(ValueError, match="^weights must be None when edges is a scipy.sparse"):
        EdgeDiffCV(edges=adjacency, weights=weights, cv=3).fit(X, y)
