"""Model selection on a dask cluster: GridSearchCV over lambda1, lambda2 and
tau through joblib's dask backend, on a LocalCluster of two worker processes
on the loopback address, gives exactly the serial results."""

import joblib
import numpy as np
import pytest
from sklearn.model_selection import GridSearchCV, KFold

from edgediff import EdgeDiffRegressor

distributed = pytest.importorskip("distributed")


def problem():
    rng = np.random.default_rng(11)
    n, p = 80, 12
    X = np.asfortranarray(rng.standard_normal((n, p)))
    coef = np.zeros(p)
    coef[2:6] = [1.0, 1.0, -1.0, 0.5]
    y = X @ coef + 0.3 * rng.standard_normal(n)
    edges = np.column_stack([np.arange(p - 1), np.arange(1, p)])
    weights = np.where(np.arange(p - 1) == 3, -1.0, 1.0)
    return X, y, edges, weights


def search():
    X, y, edges, weights = problem()
    estimator = EdgeDiffRegressor(penalty="edgediff_capboth", edges=edges, weights=weights)
    grid = {"lambda1": [0.005, 0.02, 0.08], "lambda2": [0.0, 0.01, 0.04], "tau": [0.1, 0.5]}
    return GridSearchCV(estimator, grid, cv=KFold(4, shuffle=True, random_state=0),
                        n_jobs=-1), X, y


def test_grid_search_on_a_local_cluster_equals_the_serial_run():
    serial, X, y = search()
    serial.set_params(n_jobs=None).fit(X, y)

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        workers = set(client.scheduler_info()["workers"])
        assert len(workers) == 2 and all(w.startswith("tcp://127.0.0.1:") for w in workers)
        parallel, X, y = search()
        with distributed.get_task_stream(client) as stream, joblib.parallel_backend("dask"):
            parallel.fit(X, y)
        ran_on = {task["worker"] for task in stream.data}

    # The fits ran on the cluster's workers, not in this process.
    assert ran_on and ran_on <= workers
    # 18 candidates x 4 folds: every split score, bit for bit.
    for key in serial.cv_results_:
        if key.startswith("split") or key in ("mean_test_score", "std_test_score",
                                              "rank_test_score"):
            assert np.array_equal(serial.cv_results_[key], parallel.cv_results_[key]), key
    assert serial.best_params_ == parallel.best_params_
    assert np.array_equal(serial.best_estimator_.coef_, parallel.best_estimator_.coef_)
