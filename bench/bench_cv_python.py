"""EdgeDiffCV against GridSearchCV over the same grid, on a simulated gene
network; and the package's default accuracy on one direct call. Prints
Markdown tables. Run by scripts/bench --cvpython (one BLAS thread).

    python bench_cv_python.py cv [--jobs J]   EdgeDiffCV vs GridSearchCV(EdgeDiffRegressor)
    python bench_cv_python.py accuracy        one call at aRelTol 1e-5 .. 1e-8 and classic

The task: n = 200 samples, p = 2000 genes on a scale-free tree grown by
preferential attachment with one edge per new gene (igraph's
sample_pa(p, m = 1): a new gene joins gene j with probability proportional
to j's in-degree + 1), expression correlated along the tree (a gene is 0.5
times its parent plus noise), 40 true genes in 4 connected groups of 10 (a
breadth-first neighbourhood of each of 4 hubs, coefficients 2, -2, 1.5 and
-1.5 per group), noise with var(A x) / var(noise) = 2 (SNR 2). Edge weights
1: the signed-difference penalty fuses the coefficients along each edge.
"""

import argparse
import os
import sys
import time
from collections import deque

import numpy as np

import edgediff


def scale_free_tree(p, rng):
    """The edges (parent, child), 0-based, of a preferential-attachment tree:
    gene t > 0 joins a gene j < t with probability proportional to
    in-degree(j) + 1."""
    indegree = np.zeros(p)
    parents = np.zeros(p, dtype=np.int64)
    for t in range(1, p):
        weights = indegree[:t] + 1.0
        j = rng.choice(t, p=weights / weights.sum())
        parents[t] = j
        indegree[j] += 1
    return np.column_stack([parents[1:], np.arange(1, p)]).astype(np.int64)


def gene_network(n=200, p=2000, groups=4, group_size=10, snr=2.0, seed=1):
    rng = np.random.default_rng(seed)
    edges = scale_free_tree(p, rng)
    parent = np.full(p, -1)
    parent[edges[:, 1]] = edges[:, 0]
    A = np.empty((n, p))
    A[:, 0] = rng.standard_normal(n)
    for t in range(1, p):  # parents come first
        A[:, t] = 0.5 * A[:, parent[t]] + np.sqrt(0.75) * rng.standard_normal(n)
    neighbours = [[] for _ in range(p)]
    for i, j in edges:
        neighbours[i].append(j)
        neighbours[j].append(i)
    degree = np.array([len(k) for k in neighbours])
    truth = np.zeros(p)
    taken = np.zeros(p, dtype=bool)
    values = [2.0, -2.0, 1.5, -1.5]
    hubs = [h for h in np.argsort(-degree, kind="stable")]
    group = 0
    for hub in hubs:
        if group == groups:
            break
        if taken[hub]:
            continue
        members, queue, seen = [], deque([hub]), {hub}
        while queue and len(members) < group_size:
            g = queue.popleft()
            if taken[g]:
                continue
            members.append(g)
            for h in neighbours[g]:
                if h not in seen:
                    seen.add(h)
                    queue.append(h)
        if len(members) < group_size:
            continue
        taken[members] = True
        truth[members] = values[group % len(values)]
        group += 1
    signal = A @ truth
    noise_sd = np.sqrt(np.var(signal) / snr)
    y = signal + noise_sd * rng.standard_normal(n)
    return np.asfortranarray(A), y, edges, truth


class TimedCore:
    """The compiled module with its solve timed: the seconds spent in the
    core's calls, to tell them from the Python around them."""

    def __init__(self, core):
        self.core = core
        self.seconds = 0.0

    def __getattr__(self, name):
        return getattr(self.core, name)

    def solve(self, *arguments):
        start = time.perf_counter()
        try:
            return self.core.solve(*arguments)
        finally:
            self.seconds += time.perf_counter() - start


def timed_fit(make, A, y, serial):
    """The fit and its seconds; serially also the seconds inside the core's
    calls (in worker processes they are not seen from here)."""
    from edgediff import _api

    core = _api._core
    timed = TimedCore(core) if serial else None
    if timed is not None:
        _api._core = timed
    try:
        start = time.perf_counter()
        fitted = make().fit(A, y)
        seconds = time.perf_counter() - start
    finally:
        _api._core = core
    return fitted, seconds, (timed.seconds if timed is not None else float("nan"))


def cv_bench(jobs):
    from sklearn.model_selection import GridSearchCV, KFold

    A, y, edges, truth = gene_network()
    folds = KFold(10, shuffle=True, random_state=0)
    serial = jobs in (None, 1)
    # EdgeDiffCV is cheap: the fastest of three fits; the grid search once.
    runs = [timed_fit(lambda: edgediff.EdgeDiffCV(edges=edges, cv=folds, n_jobs=jobs), A, y,
                      serial) for _ in range(3)]
    cv, cv_seconds, cv_core = min(runs, key=lambda run: run[1])

    grid = [{"lambda1": [float(l1)], "lambda2": [float(l2)]}
            for k in range(cv.lambdas_.shape[0])
            for l1, l2 in zip(cv.lambdas_[k], cv.lambda2_grid_[k])]
    search = GridSearchCV(edgediff.EdgeDiffRegressor(edges=edges, standardize=True), grid,
                          cv=folds, scoring="neg_mean_squared_error", n_jobs=jobs)
    search, grid_seconds, grid_core = timed_fit(lambda: search, A, y, serial)
    fits = len(grid) * cv.n_splits_ + 1

    best = search.best_params_
    same = np.isclose(best["lambda1"], cv.lambda1_, rtol=1e-12) and \
        np.isclose(best["lambda2"], cv.lambda2_, rtol=1e-12, atol=0)
    grid_mse = -search.cv_results_["mean_test_score"]
    ours = cv.cv_results_["mean_test_mse"]
    gap = np.max(np.abs(grid_mse - ours) / ours)
    print("### EdgeDiffCV against GridSearchCV (n = 200, p = 2000, scale-free tree, 40 true "
          "genes, SNR 2; 10 folds, %s)" % ("serial" if serial else "n_jobs = %d" % jobs))
    print()
    print("| | seconds | of them in the core's calls | solver calls | choice λ1, λ2 (per sample) "
          "| non-zeros | CV MSE |")
    print("|---|---|---|---|---|---|---|")
    print("| EdgeDiffCV (%d curves x %d λ1, one path call per curve and fold; fastest of 3: %s) "
          "| %.2f | %.2f | %d | %.4g, %.4g | %d | %.4f |"
          % (cv.lambdas_.shape[0], cv.lambdas_.shape[1],
             ", ".join("%.2f" % run[1] for run in runs), cv_seconds, cv_core,
             cv.lambdas_.shape[0] * (cv.n_splits_ + 1), cv.lambda1_, cv.lambda2_,
             np.count_nonzero(cv.coef_), cv.cv_mean_[cv.index_]))
    print("| GridSearchCV(EdgeDiffRegressor), the same %d points | %.2f | %.2f | %d | %.4g, %.4g "
          "| %d | %.4f |" % (len(grid), grid_seconds, grid_core, fits, best["lambda1"],
                            best["lambda2"], np.count_nonzero(search.best_estimator_.coef_),
                            -search.best_score_))
    print()
    print("Speed-up %.1fx; same choice: %s; largest relative difference of the CV MSE over the "
          "%d points: %.2g. 1-SE choice: λ1 = %.4g, λ2 = %.4g, %d non-zeros (truth: %d, found "
          "%d of them at the minimum)."
          % (grid_seconds / cv_seconds, "yes" if same else "NO", len(grid), gap,
             cv.lambda1_1se_, cv.lambda2_1se_, np.count_nonzero(cv.coef_1se_),
             np.count_nonzero(truth), np.count_nonzero(cv.coef_[truth != 0])))
    print()


def accuracy_bench():
    import warnings

    A, y, edges, _ = gene_network()
    print("### One direct call edgediff(A, y, E, 20, 20) on the gene network (sums over samples)")
    print()
    reference, info = edgediff.edgediff(A, y, edges, 20.0, 20.0, aRelTol=1e-9, aMaxIter=100000,
                                        return_info=True)
    print("Reference: aRelTol=1e-9, aMaxIter=100000: %s, %d non-zeros, objective %.6f."
          % (info["status"], np.count_nonzero(reference), info["objective"]))
    print()
    print("| options | status | ADMM iterations | non-zeros | objective | seconds | "
          "max abs difference to the reference |")
    print("|---|---|---|---|---|---|---|")
    settings = [("default (aRelTol 1e-6)", {}), ("aRelTol=1e-5", {"aRelTol": 1e-5}),
                ("aRelTol=1e-7", {"aRelTol": 1e-7}), ("aRelTol=1e-8", {"aRelTol": 1e-8}),
                ("rho=5 (classic, the MEX default)", {"rho": 5})]
    for label, options in settings:
        best = np.inf
        for _ in range(3):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                start = time.perf_counter()
                x, info = edgediff.edgediff(A, y, edges, 20.0, 20.0, return_info=True, **options)
                best = min(best, time.perf_counter() - start)
        print("| %s | %s | %d | %d | %.6f | %.3f | %.2g |"
              % (label, info["status"], int(np.sum(info["iterations"])), np.count_nonzero(x),
                 info["objective"], best, np.max(np.abs(x - reference))))
    print()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("part", choices=["cv", "accuracy"])
    parser.add_argument("--jobs", type=int, default=None)
    arguments = parser.parse_args()
    if os.environ.get("OPENBLAS_NUM_THREADS") != "1":
        print("(OPENBLAS_NUM_THREADS is not 1)", file=sys.stderr)
    if arguments.part == "cv":
        cv_bench(arguments.jobs)
    else:
        accuracy_bench()


if __name__ == "__main__":
    main()
