"""Working sets on sparse problems: the lasso against glmnet and scikit-learn,
the graph plug-ins with and without working sets, a million features, and
cross-validation against cv.glmnet. Run by scripts/bench --sparse (one BLAS
thread); prints Markdown tables.

    python bench_sparse.py lasso P [P ...]    one lambda and a 50-lambda path
    python bench_sparse.py graph P [P ...]    four graph plug-ins, 'auto' vs 'off'
    python bench_sparse.py scale              p = 1e6, n = 500 (about 5 GB)
    python bench_sparse.py cv P               edgecv (Octave) vs cv.glmnet

Every solver is timed at its loosest tolerance whose objective is within a
relative gap of 1e-6 of a tight reference (the smallest objective any solver
reached at its tightest tolerance). glmnet minimises (1/2n)||y - Ax||^2 +
lam*||x||_1 (standardize = FALSE, intercept = FALSE), scikit-learn's Lasso
the same with alpha = lam; ours 0.5||y - Ax||^2 + lambda1*||x||_1, so
lambda1 = n*lam.
"""

import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

import edgediff

GAP = 1e-6
OUR_TOLS = [1e-2, 3e-3, 1e-3, 3e-4, 1e-4, 3e-5, 1e-5, 3e-6, 1e-6, 3e-7, 1e-7, 3e-8, 1e-8,
            1e-9, 1e-10]
GLMNET_TOLS = [1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14]
SKLEARN_TOLS = [1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12]
HERE = os.path.dirname(os.path.abspath(__file__))
REPS = 3


def lasso_problem(n, p, nonzeros, seed):
    rng = np.random.default_rng(seed)
    A = np.asfortranarray(rng.standard_normal((n, p)))
    truth = np.zeros(p)
    support = rng.choice(p, nonzeros, replace=False)
    truth[support] = rng.choice([-1.0, 1.0], nonzeros) * rng.uniform(1.0, 3.0, nonzeros)
    y = A @ truth + rng.standard_normal(n)
    return A, y


def random_graph(p, m, seed):
    rng = np.random.default_rng(seed + 1)
    i = rng.integers(0, p, m)
    j = (i + 1 + rng.integers(0, p - 1, m)) % p  # never a self-loop
    edges = np.ascontiguousarray(np.stack([i, j], axis=1), dtype=np.int64)
    weights = rng.uniform(0.5, 1.5, m) * np.where(rng.random(m) < 0.3, -1.0, 1.0)
    return edges, weights


def lasso_objective(A, y, X, lambdas):
    R = A @ X - y[:, None]
    return 0.5 * np.sum(R * R, axis=0) + lambdas * np.sum(np.abs(X), axis=0)


def best_time(run, reps=REPS):
    best = np.inf
    out = None
    for _ in range(reps):
        start = time.perf_counter()
        out = run()
        best = min(best, time.perf_counter() - start)
    return best, out


def run_glmnet(A, y, lambdas, tols, reps, workdir):
    """glmnet at every tolerance: (seconds, coefficients p-by-L) per tolerance."""
    n, p = A.shape
    np.asfortranarray(A).ravel(order="F").tofile(os.path.join(workdir, "A.bin"))
    y.tofile(os.path.join(workdir, "y.bin"))
    np.asarray(lambdas / n, dtype=np.float64).tofile(os.path.join(workdir, "lam.bin"))
    np.asarray(tols, dtype=np.float64).tofile(os.path.join(workdir, "tol.bin"))
    subprocess.run(["Rscript", os.path.join(HERE, "bench_glmnet.R"), "fit", workdir, str(n),
                    str(p), str(len(lambdas)), str(len(tols)), str(reps)], check=True)
    seconds = np.fromfile(os.path.join(workdir, "seconds.bin"))
    out = []
    for t in range(len(tols)):
        X = np.fromfile(os.path.join(workdir, "beta%d.bin" % (t + 1))).reshape(
            (p, len(lambdas)), order="F")
        out.append((seconds[t], X))
    return out


def ours(A, y, lambdas, tol, edges=None, weights=None, name="edgediff", lambda2=0.0, ws="auto"):
    options = {"aRelTol": tol, "workingSet": ws}
    if weights is not None:
        options["wt"] = weights
    return edgediff.solve(name, A, y, edges, lambdas, lambda2, return_info=True, **options)


def loosest(candidates, objective_of, reference):
    """The first candidate (loosest first) whose largest relative gap <= GAP."""
    for tol, seconds, X in candidates:
        gap = np.max((objective_of(X) - reference) / reference)
        if gap <= GAP:
            return tol, seconds, gap
    tol, seconds, X = candidates[-1]
    return tol, seconds, np.max((objective_of(X) - reference) / reference)


def lasso_case(p, workdir):
    n = 200
    A, y = lasso_problem(n, p, 30, seed=p)
    lmax = np.max(np.abs(A.T @ y))
    rows = []
    for label, lambdas in (("one λ (0.1·λmax)", np.array([0.1 * lmax])),
                           ("50-λ path", lmax * np.logspace(0, -2, 50))):
        objective_of = lambda X: lasso_objective(A, y, X.reshape(p, -1), lambdas)
        path = len(lambdas) > 1
        # ours: one call with the whole path (warm starts), each tolerance
        our_runs = []
        for tol in OUR_TOLS:
            seconds, (X, info) = best_time(lambda: ours(A, y, lambdas, tol))
            our_runs.append((tol, seconds, X.reshape(p, -1)))
        glm = run_glmnet(A, y, lambdas, GLMNET_TOLS, REPS, workdir)
        glm_runs = [(tol, s, X) for tol, (s, X) in zip(GLMNET_TOLS, glm)]
        sk_runs = []
        if not path:
            from sklearn.linear_model import Lasso
            import warnings
            from sklearn.exceptions import ConvergenceWarning
            warnings.simplefilter("ignore", ConvergenceWarning)
            for tol in SKLEARN_TOLS:
                model = Lasso(alpha=lambdas[0] / n, fit_intercept=False, tol=tol, max_iter=100000)
                seconds, fitted = best_time(lambda: model.fit(A, y))
                sk_runs.append((tol, seconds, fitted.coef_.copy().reshape(p, 1)))
        everything = our_runs + glm_runs + sk_runs
        reference = np.min(np.stack([objective_of(X) for _, _, X in everything]), axis=0)
        tight_ours = objective_of(our_runs[-1][2])
        nz = int(np.count_nonzero(our_runs[-1][2][:, -1]))
        o = loosest(our_runs, objective_of, reference)
        g = loosest(glm_runs, objective_of, reference)
        row = {"p": p, "case": label, "ours": o, "glmnet": g, "nonzeros_last": nz,
               "ours_tight_gap": float(np.max((tight_ours - reference) / reference))}
        if sk_runs:
            row["sklearn"] = loosest(sk_runs, objective_of, reference)
        # working-set figures at the chosen tolerance
        _, (X, info) = best_time(lambda: ours(A, y, lambdas, o[0]), reps=1)
        infos = info if isinstance(info, list) else [info]
        row["ws_size"] = max(int(i["workingSetSize"]) for i in infos)
        row["ws_rounds"] = int(sum(int(i["workingSetRounds"]) for i in infos))
        rows.append(row)
        print(json.dumps(row, default=float), file=sys.stderr, flush=True)
    return rows


def print_lasso(rows):
    print("| p | case | non-zeros (last λ) | ours: aRelTol, s | glmnet: thresh, s | "
          "sklearn: tol, s | ours / glmnet | largest final W, rounds |")
    print("|---|---|---|---|---|---|---|---|")
    for r in rows:
        o, g = r["ours"], r["glmnet"]
        sk = r.get("sklearn")
        sk_text = "%.0e, %.4f" % (sk[0], sk[1]) if sk else "—"
        flag = lambda t: "" if t[2] <= GAP else " (gap %.1e: not reached)" % t[2]
        print("| %d | %s | %d | %.0e, %.4f%s | %.0e, %.4f%s | %s | %.2f | %d, %d |" % (
            r["p"], r["case"], r["nonzeros_last"], o[0], o[1], flag(o), g[0], g[1], flag(g),
            sk_text + (flag(sk) if sk else ""), o[1] / g[1], r["ws_size"], r["ws_rounds"]))


class Stopped(Exception):
    pass


def _alarm(signum, frame):
    raise Stopped()


def graph_case(p, tol, limit):
    n = 200
    A, y = lasso_problem(n, p, 30, seed=p + 7)
    edges, weights = random_graph(p, 2 * p, seed=p)
    lmax = np.max(np.abs(A.T @ y))
    tau = 0.15
    cases = (("edgediff", 0.1 * lmax, 0.02 * lmax),
             ("edgemax", 0.1 * lmax, 0.02 * lmax),
             ("edgediff_capboth", 0.1 * lmax * tau, 0.02 * lmax * tau),
             ("edgemag_capboth", 0.1 * lmax * tau, 0.02 * lmax * tau))
    rows = []
    signal.signal(signal.SIGALRM, _alarm)
    for name, l1, l2 in cases:
        row = {"p": p, "name": name, "tol": tol}
        for ws in ("auto", "off"):
            signal.alarm(limit)
            try:
                start = time.perf_counter()
                x, info = edgediff.solve(name, A, y, edges, l1, l2, return_info=True,
                                         aRelTol=tol, workingSet=ws, wt=weights)
                seconds = time.perf_counter() - start
                signal.alarm(0)
                row[ws] = {"seconds": seconds, "objective": float(info["objective"]),
                           "nonzeros": int(np.count_nonzero(x)), "status": info["status"],
                           "size": int(info["workingSetSize"]),
                           "rounds": int(info["workingSetRounds"]),
                           "passes": int(info["passes"])}
            except (Stopped, KeyboardInterrupt):
                signal.alarm(0)
                row[ws] = {"stopped": limit}
        rows.append(row)
        print(json.dumps(row), file=sys.stderr, flush=True)
    return rows


def print_graph(rows):
    print("| p | plug-in | aRelTol | working sets: s | final W, rounds | non-zeros | 'off': s | "
          "speed-up | relative objective difference (auto − off)/off | status auto / off |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        a, o = r["auto"], r["off"]
        if "stopped" in o:
            print("| %d | %s | %.0e | %.3f | %d, %d | %d | > %d (stopped) | > %.0f× | — | %s / — |"
                  % (r["p"], r["name"], r["tol"], a["seconds"], a["size"], a["rounds"],
                     a["nonzeros"], o["stopped"], o["stopped"] / a["seconds"], a["status"]))
            continue
        diff = (a["objective"] - o["objective"]) / abs(o["objective"])
        print("| %d | %s | %.0e | %.3f | %d, %d | %d | %.3f | %.0f× | %.1e | %s / %s |" % (
            r["p"], r["name"], r["tol"], a["seconds"], a["size"], a["rounds"], a["nonzeros"],
            o["seconds"], o["seconds"] / a["seconds"], diff, a["status"], o["status"]))


def scale_case(tol, fraction, rank=300):
    """p = 1e6, n = 500: A built here column block by column block."""
    n = 500
    p = int(os.environ.get("SPARSE_SCALE_P", "1000000"))
    m = 2 * p
    start = time.perf_counter()
    A = np.empty((n, p), order="F")
    rng = np.random.default_rng(2026)
    block = min(20000, p)
    for first in range(0, p, block):
        A[:, first:first + block] = rng.standard_normal((block, n)).T
    truth = np.zeros(p)
    support = rng.choice(p, 100, replace=False)
    truth[support] = rng.choice([-1.0, 1.0], 100) * rng.uniform(1.0, 3.0, 100)
    y = A[:, support] @ truth[support] + rng.standard_normal(n)
    edges, weights = random_graph(p, m, seed=11)
    build = time.perf_counter() - start
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    correlation = np.abs(A.T @ y)
    lmax = np.max(correlation)
    calibration = []
    if fraction <= 0:
        # lambda1 near the rank-th largest |A'y|, then lowered until the
        # answer has about 100 non-zeros (these calibration solves are not
        # the one timed).
        fraction = np.partition(correlation, p - rank)[p - rank] / lmax
        for _ in range(8):
            x, info = edgediff.solve("edgediff", A, y, edges, fraction * lmax, 0.02 * lmax,
                                     return_info=True, aRelTol=tol, wt=weights)
            count = int(np.count_nonzero(x))
            calibration.append((fraction, count))
            print("calibration", fraction, count, file=sys.stderr, flush=True)
            if count >= 80:
                break
            fraction *= 0.85 if count >= 40 else 0.7
    del correlation
    start = time.perf_counter()
    x, info = edgediff.solve("edgediff", A, y, edges, fraction * lmax, 0.02 * lmax,
                             return_info=True, aRelTol=tol, wt=weights)
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    inputs = A.nbytes + y.nbytes + edges.nbytes + weights.nbytes
    bound = 1.3 * (8 * n * p + 100 * (p + m))
    row = {"n": n, "p": p, "edges": m, "build_seconds": build, "seconds": seconds,
           "nonzeros": int(np.count_nonzero(x)), "status": info["status"],
           "size": int(info["workingSetSize"]), "rounds": int(info["workingSetRounds"]),
           "iterations": int(np.sum(info["iterations"])), "peak_before_solve": before,
           "peak": peak, "inputs": inputs, "bound": bound, "fraction": fraction, "tol": tol,
           "setup": float(info["setupSeconds"]), "calibration": calibration}
    print(json.dumps(row), file=sys.stderr, flush=True)
    return row


def print_scale(r):
    gb = 1e9
    print("| n | p | edges | λ1, λ2 | aRelTol | s (target < 60) | set-up s | non-zeros | final W, "
          "rounds | ADMM iterations | peak RSS GB | peak − inputs GB | bound 1.3·(8np + 100·(p + "
          "edges)) GB | status |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    print("| %d | %d | %d | %.3f·λmax, 0.02·λmax | %.0e | %.1f | %.1f | %d | %d, %d | %d | %.2f | "
          "%.2f | %.2f | %s |" % (
              r["n"], r["p"], r["edges"], r["fraction"], r["tol"], r["seconds"], r["setup"],
              r["nonzeros"], r["size"], r["rounds"], r["iterations"], r["peak"] / gb,
              (r["peak"] - r["inputs"]) / gb, r["bound"] / gb, r["status"]))


def cv_case(p, tol, glmnet_tol, workdir, mexdir):
    n = 200
    A, y = lasso_problem(n, p, 30, seed=p)
    np.asfortranarray(A).ravel(order="F").tofile(os.path.join(workdir, "A.bin"))
    y.tofile(os.path.join(workdir, "y.bin"))
    rows = []
    out = subprocess.run(
        ["octave-cli", "--no-history", "--norc", "--no-window-system", "--quiet", "--eval",
         "addpath('%s'); addpath('%s'); bench_sparse_cv('%s', %d, %d, %g);" % (
             HERE, mexdir, workdir, n, p, tol)], check=True, capture_output=True, text=True)
    for line in out.stdout.splitlines():
        if line.startswith("edgecv"):
            fields = line.split()
            rows.append(("edgecv, lasso (ratio 0), 5 folds, 25 λ, opts.opts.aRelTol = %g" % tol,
                         float(fields[1]), int(fields[2])))
    # EdgeDiffRegressor at its defaults, 5 folds x 25 lambda (the grid edgecv used)
    from edgediff import EdgeDiffRegressor
    from sklearn.model_selection import KFold
    grid = np.fromfile(os.path.join(workdir, "grid.bin"))
    start = time.perf_counter()
    stopped = False
    signal.signal(signal.SIGALRM, _alarm)
    signal.alarm(int(os.environ.get("SPARSE_CV_LIMIT", "400")))
    fits = 0
    try:
        for train, _ in KFold(5, shuffle=True, random_state=0).split(A):
            for lam in grid:
                EdgeDiffRegressor(lambda1=lam / n, lambda2=0.0).fit(A[train], y[train])
                fits += 1
    except (Stopped, KeyboardInterrupt):
        stopped = True
    signal.alarm(0)
    seconds = time.perf_counter() - start
    rows.append(("EdgeDiffRegressor defaults (a_rel_tol 1e-6, rho 'auto'), 5 folds × 25 λ%s" % (
        ", stopped after %d fits" % fits if stopped else ""), seconds, fits))
    subprocess.run(["Rscript", os.path.join(HERE, "bench_glmnet.R"), "cv", workdir, str(n),
                    str(p), "25", "1", "1", "%g" % glmnet_tol], check=True)
    rows.append(("cv.glmnet, 5 folds, 25 λ, thresh = %g" % glmnet_tol,
                 float(np.fromfile(os.path.join(workdir, "seconds.bin"))[0]), 150))
    return rows


def print_cv(p, rows):
    print("| p = %d, n = 200 | s | λ fits (all data and folds) |" % p)
    print("|---|---|---|")
    for label, seconds, fits in rows:
        print("| %s | %.2f | %d |" % (label, seconds, fits))


def main():
    what = sys.argv[1]
    with tempfile.TemporaryDirectory() as workdir:
        if what == "lasso":
            rows = []
            for p in map(int, sys.argv[2:]):
                rows += lasso_case(p, workdir)
            print_lasso(rows)
        elif what == "graph":
            tol = float(os.environ.get("SPARSE_TOL", "1e-6"))
            limit = int(os.environ.get("SPARSE_LIMIT", "900"))
            rows = []
            for p in map(int, sys.argv[2:]):
                rows += graph_case(p, tol, limit)
            print_graph(rows)
        elif what == "scale":
            print_scale(scale_case(float(os.environ.get("SPARSE_TOL", "1e-6")),
                                   float(os.environ.get("SPARSE_FRACTION", "0"))))
        elif what == "cv":
            p = int(sys.argv[2])
            print_cv(p, cv_case(p, float(sys.argv[3]), float(sys.argv[4]), workdir, sys.argv[5]))
        else:
            raise SystemExit("unknown part %r" % what)


if __name__ == "__main__":
    main()
