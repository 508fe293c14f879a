"""BLAS threads per call: calls and cross-validations at their defaults (the
thread policy) against one thread and against every thread of the pool, on
the machine as it is and with one busy process per core.

usage: python bench_threads.py [--quick] [--reps N] [--cases full,cv,...] [--no-load]
       python bench_threads.py --sweep [REPS]   (where threads start to pay)
       python bench_threads.py --child CASE SETTING N P   (one timing, printed)

Every timing runs in a process of its own, started with the variable
OPENBLAS_NUM_THREADS unset (OpenBLAS's pool then has one thread per core);
SETTING is 'one' (option threads = 1), 'policy' (no option: the default) or
'all' (threads = the pool, what every call ran with before the policy). The
load is one process per core spinning in a shell loop, started before and
stopped after each timing. Prints a Markdown table."""

import json
import os
import warnings
import signal
import subprocess
import sys
import time

import numpy as np

SETTINGS = ("one", "policy", "all")


def tree(p, rng):
    """A scale-free tree (preferential attachment), as a gene network."""
    ends = [0]
    edges = np.empty((p - 1, 2), dtype=np.int64)
    for i in range(1, p):
        j = ends[rng.integers(len(ends))]
        edges[i - 1] = (j, i)
        ends += [i, j]
    return edges


def problem(n, p, seed=1):
    rng = np.random.default_rng(seed)
    A = np.asfortranarray(rng.standard_normal((n, p)))
    x = np.zeros(p)
    x[rng.choice(p, 40, replace=False)] = 2.0 * rng.standard_normal(40)
    y = A @ x + rng.standard_normal(n)
    return A, y, tree(p, rng)


# name: (description, n, p)
CASES = {
    "full": ("one call, classic stop (rho 5, aTol), low-rank route", 200, 20000),
    "workingset": ("one call, aRelTol 1e-6 (working sets)", 200, 20000),
    "dense": ("one call, classic stop, dense route, 100 iterations", 2500, 2500),
    "small": ("one call, aRelTol 1e-6", 200, 2000),
    "cv": ("10-fold CV in one process, 10-value lambda1 path per fold, aRelTol 1e-6", 200, 2000),
    "search": ("GridSearchCV(EdgeDiffRegressor), 4 x 3 grid, cv = 5, n_jobs = 5", 200, 2000),
}
QUICK = {"full": (200, 5000), "workingset": (200, 5000), "dense": (1200, 1200),
         "small": (200, 1000), "cv": (100, 1000), "search": (100, 1000)}


def child(case, setting, n, p):
    import edgediff
    # The classic stop ends at its iteration limit here, as it did when
    # every call was timed; the warning says so and is not what is timed.
    warnings.simplefilter("ignore")
    pool = edgediff.build_info()["blas_pool"]
    options = {"one": {"threads": 1}, "policy": {}, "all": {"threads": pool}}[setting]
    A, y, E = problem(n, p)
    start = time.perf_counter()
    cpu = time.process_time()
    # The classic stop is asked for by aTol (the functions' default is aRelTol).
    if case == "full":
        edgediff.edgediff(A, y, E, 20.0, 20.0, aTol=1e-3, **options)
    elif case == "workingset":
        edgediff.edgediff(A, y, E, 20.0, 20.0, aRelTol=1e-6, **options)
    elif case == "dense":
        edgediff.edgediff(A, y, E, 20.0, 20.0, aTol=1e-3, solver="dense", aMaxIter=100,
                          **options)
    elif case == "small":
        edgediff.edgediff(A, y, E, 20.0, 20.0, aRelTol=1e-6, **options)
    elif case == "cv":
        folds = np.arange(n) % 10
        top = np.max(np.abs(A.T @ y))
        path = top * np.logspace(0, -2, 10)
        for k in range(10):
            train = folds != k
            edgediff.edgediff(np.asfortranarray(A[train]), y[train], E, path, 0.1 * top,
                              aRelTol=1e-6, **options)
    elif case == "search":
        from sklearn.model_selection import GridSearchCV
        estimator = edgediff.EdgeDiffRegressor(edges=E, threads=options.get("threads"))
        grid = {"lambda1": [0.5, 0.2, 0.1, 0.05], "lambda2": [0.0, 0.1, 1.0]}
        GridSearchCV(estimator, grid, cv=5, n_jobs=5).fit(A, y)
    seconds = time.perf_counter() - start
    # CPU seconds of every thread of this process (not of joblib's workers).
    cpu = time.process_time() - cpu
    print(json.dumps({"seconds": seconds, "cpu": cpu, "pool": pool}))


class Load:
    """One busy process per core while the block runs."""

    def __enter__(self):
        self.processes = []
        try:
            for _ in range(os.cpu_count() or 1):
                self.processes.append(subprocess.Popen(["sh", "-c", "while :; do :; done"],
                                                       start_new_session=True))
            time.sleep(0.5)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            os.killpg(process.pid, signal.SIGKILL)
        for process in self.processes:
            process.wait()


# A timing of the old default (every thread) on the loaded machine is
# stopped after this many seconds: it only shows how much slower it is.
LIMIT = 120.0


def timing(case, setting, n, p, limit=None):
    environment = dict(os.environ)
    environment.pop("OPENBLAS_NUM_THREADS", None)
    try:
        output = subprocess.run(
            [sys.executable, __file__, "--child", case, setting, str(n), str(p)],
            env=environment, capture_output=True, text=True, check=True, timeout=limit).stdout
    except subprocess.TimeoutExpired:
        return {"seconds": float("inf"), "cpu": float("inf"), "pool": 0}
    return json.loads(output.strip().splitlines()[-1])


def load_average():
    with open("/proc/loadavg") as file:
        return float(file.read().split()[0])


def main():
    quick = "--quick" in sys.argv
    reps = int(sys.argv[sys.argv.index("--reps") + 1]) if "--reps" in sys.argv else 3
    names = sys.argv[sys.argv.index("--cases") + 1].split(",") if "--cases" in sys.argv \
        else list(CASES)
    sizes = {name: QUICK[name] if quick else CASES[name][1:] for name in names}
    times = {}
    pool = 0
    before = load_average()
    for name in names:
        n, p = sizes[name]
        for loaded in ((False,) if "--no-load" in sys.argv else (False, True)):
            for rep in range(reps):
                # The settings in a different order each repetition, so that
                # a change in the other work on the machine spreads over all.
                order = SETTINGS[rep % 3:] + SETTINGS[:rep % 3]
                for setting in order:
                    if loaded and setting == "all" and rep > 0:
                        continue  # once is enough to see it
                    if loaded:
                        with Load():
                            result = timing(name, setting, n, p,
                                            LIMIT if setting == "all" else None)
                    else:
                        result = timing(name, setting, n, p)
                    pool = max(pool, result["pool"])
                    times.setdefault((name, loaded, setting), []).append(result["seconds"])
                    times.setdefault((name, loaded, setting, "cpu"), []).append(result["cpu"])
                    print("%s %s %s: %.3f s, %.3f s CPU" % (
                        name, "loaded" if loaded else "as is", setting, result["seconds"],
                        result["cpu"]), file=sys.stderr, flush=True)
    after = load_average()

    def median(key):
        return float(np.median(times[key])) if key in times else float("nan")

    print("BLAS threads per call: seconds (median of %d; each timing a process of its own; "
          "%d threads loaded: once, stopped after %.0f s), the pool %d threads, load average "
          "%.1f before and %.1f after the run (other work on the shared machine included)\n"
          % (reps, pool, LIMIT, pool, before, after))
    print("| case | n × p | as is: 1 thread | policy | %d threads | loaded: 1 thread | policy "
          "| %d threads | loaded: policy / 1 thread | as is: 1 thread / policy |" % (pool, pool))
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name in names:
        description = CASES[name][0]
        n, p = sizes[name]
        row = [median((name, loaded, setting)) for loaded in (False, True) for setting in SETTINGS]
        cells = ["%.3f" % value if np.isfinite(value) else
                 ("—" if np.isnan(value) else "> %.0f" % LIMIT) for value in row]
        print("| %s | %d × %d | %s | %.2f | %.2f |" % (
            description, n, p, " | ".join(cells), row[4] / row[3], row[0] / row[1]))
    print("\nThe CPU seconds of the same runs (every thread of the timed process; the "
          "search's joblib workers are other processes and not counted):\n")
    print("| case | as is: 1 thread | policy | %d threads | loaded: 1 thread | policy | %d "
          "threads |" % (pool, pool))
    print("|---|---|---|---|---|---|---|")
    for name in names:
        description = CASES[name][0]
        row = [median((name, loaded, setting, "cpu")) for loaded in (False, True)
               for setting in SETTINGS]
        cells = ["%.3f" % value if np.isfinite(value) else
                 ("—" if np.isnan(value) else "> %.0f" % LIMIT) for value in row]
        print("| %s | %s |" % (description, " | ".join(cells)))


def sweep(reps):
    """Where threads start to pay: one call by the classic stop and by
    aRelTol at n = 200 and growing p, with one thread and with the pool, on
    the machine as it is."""
    sizes = [(200, 1000), (200, 2500), (200, 5000), (200, 10000), (200, 20000)]
    rows = []
    for case in ("full", "workingset"):
        for n, p in sizes:
            seconds = {}
            for rep in range(reps):
                for setting in (("one", "all") if rep % 2 == 0 else ("all", "one")):
                    seconds.setdefault(setting, []).append(timing(case, setting, n, p)["seconds"])
            one, every = (float(np.median(seconds[key])) for key in ("one", "all"))
            rows.append((CASES[case][0], n, p, one, every))
            print("sweep %s %dx%d: %.3f %.3f" % (case, n, p, one, every), file=sys.stderr,
                  flush=True)
    print("Where threads start to pay (seconds, median of %d, the machine as it is, load "
          "average %.1f at the end):\n" % (reps, load_average()))
    print("| case | n × p | entries of A | 1 thread | the pool | 1 thread / pool |")
    print("|---|---|---|---|---|---|")
    for description, n, p, one, every in rows:
        print("| %s | %d × %d | %.1e | %.3f | %.3f | %.2f |" % (description, n, p, n * p, one,
                                                              every, one / every))


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "--sweep":
        sweep(int(sys.argv[2]) if len(sys.argv) > 2 else 3)
    elif len(sys.argv) >= 3 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    else:
        main()
