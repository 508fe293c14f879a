"""The threads option and the thread policy from Python: the option's checks,
answers that differ between thread counts in the last bits only, the pool
set back after every call, the policy in build_info, and one BLAS thread in
the workers of joblib and multiprocessing."""

import numpy as np
import pytest
from joblib import Parallel, delayed

import edgediff

# The calls below stop at a small aMaxIter on purpose (the thread count, not
# the answer, is under test); they warn that they did not converge.
pytestmark = pytest.mark.filterwarnings("ignore::edgediff.ConvergenceWarning")


def wide_problem():
    """n * p = 10**6: large enough for the policy to give the call threads."""
    rng = np.random.default_rng(3)
    n, p = 200, 5000
    A = np.asfortranarray(rng.standard_normal((n, p)))
    x = np.zeros(p)
    x[rng.choice(p, 20, replace=False)] = 2.0
    y = A @ x + 0.1 * rng.standard_normal(n)
    edges = np.column_stack([np.arange(p - 1), np.arange(1, p)])
    return A, y, edges


@pytest.mark.parametrize("value, error, part", [
    (2.5, ValueError, "got 2.5"),
    (-1, ValueError, "got -1"),
    (float("nan"), ValueError, "got NaN"),
    ("max", ValueError, "got 'max'"),
    ([1, 2], TypeError, "threads must be 'auto' or a whole number of threads"),
    (True, TypeError, "threads must be 'auto' or a whole number of threads"),
])
def test_threads_option_is_checked(problem, value, error, part):
    with pytest.raises(error, match="threads") as raised:
        edgediff.edgediff(problem.A, problem.y, problem.edges, 0.3, 0.4, threads=value)
    assert part in str(raised.value)
    assert raised.value.reason == "invalidOption"


def test_thread_counts_change_only_the_last_bits_and_the_pool_is_restored():
    A, y, edges = wide_problem()
    before = edgediff.build_info()["blas_threads"]
    results = {}
    for threads in (1, 2, "auto", 0, 1):
        # The classic stop with a fixed rho: the same iterations whatever the
        # threads, so the answers differ by rounding only.
        x = edgediff.edgediff(A, y, edges, 20.0, 10.0, threads=threads, aMaxIter=200, rho=5)
        assert edgediff.build_info()["blas_threads"] == before, threads
        results.setdefault(threads, []).append(x)
    one = results[1][0]
    assert np.array_equal(one, results[1][1]), "one thread twice gives the same bits"
    scale = np.max(np.abs(one))
    assert scale > 0
    for threads in (2, "auto", 0):
        np.testing.assert_allclose(results[threads][0], one, rtol=0, atol=1e-9 * scale)


def test_build_info_reports_the_policy():
    info = edgediff.build_info()
    assert info["usable_cpus"] >= 1
    assert 1 <= info["blas_pool"] <= 64
    assert info["blas_pool"] == info["blas_threads"]  # no call runs now
    assert info["threaded_work"] == 1e6


def worker_call(A, y, edges):
    from edgediff._api import _in_parallel_worker
    x = edgediff.edgediff(A, y, edges, 20.0, 10.0, aMaxIter=200, rho=5)
    return _in_parallel_worker(), x


def test_workers_of_parallel_work_run_one_thread():
    from edgediff._api import _in_parallel_worker
    assert not _in_parallel_worker()
    A, y, edges = wide_problem()
    serial = edgediff.edgediff(A, y, edges, 20.0, 10.0, aMaxIter=200, rho=5, threads=1)
    scale = np.max(np.abs(serial))
    for backend in ("loky", "multiprocessing"):
        outcomes = Parallel(n_jobs=2, backend=backend)(
            delayed(worker_call)(A, y, edges) for _ in range(2))
        for in_worker, x in outcomes:
            assert in_worker, backend
            np.testing.assert_allclose(x, serial, rtol=0, atol=1e-9 * scale)


@pytest.mark.parametrize("in_worker, given, passed", [
    (False, {}, None),
    (True, {}, 1),
    (True, {"threads": 4}, 4),
    (True, {"threads": "auto"}, "auto"),
    (True, {"threads": None}, 1),
    (False, {"threads": 3}, 3),
])
def test_workers_default_to_one_thread_unless_told(monkeypatch, problem, in_worker, given, passed):
    from edgediff import _api
    seen = {}

    def capture(name, A, y, edges, lambda1, lambda2, options, return_info, *rest):
        seen.update(options)
        x = np.zeros(problem.p)
        return (x, {"status": "converged"}) if return_info else x

    monkeypatch.setattr(_api, "_in_parallel_worker", lambda: in_worker)
    monkeypatch.setattr(_api._core, "solve", capture)
    edgediff.edgediff(problem.A, problem.y, problem.edges, 0.3, 0.4, **given)
    assert seen.get("threads") == passed
