"""Working-set rounds and seconds per point along warm lambda1 paths, on the
gene-network task of bench_cv_python.py (all 200 samples, standardised as
EdgeDiffCV does): one path call per lambda2 ratio (EdgeDiffCV's default
curves, 25 lambda1 values from lambda_max to 0.01*lambda_max, aRelTol 1e-6),
and cold single calls at a few of its points. Prints Markdown tables. Run
with one BLAS thread:

    OPENBLAS_NUM_THREADS=1 python bench_path_rounds.py [--points] [--repeat R]
"""

import argparse
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import edgediff  # noqa: E402
from bench_cv_python import gene_network  # noqa: E402
from edgediff.cross_validation import standardise  # noqa: E402

RATIOS = (0.0, 0.3, 1.0, 3.0, 10.0)


def path_grid(A, y, count=25, smallest=1e-2):
    n = A.shape[0]
    lambda_max = float(np.max(np.abs(A.T @ y))) / n
    return n * lambda_max * np.exp(np.linspace(0.0, np.log(smallest), count))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--points", action="store_true",
                        help="print every point of every path")
    parser.add_argument("--repeat", type=int, default=1,
                        help="time each path this many times, keep the fastest")
    arguments = parser.parse_args()
    if os.environ.get("OPENBLAS_NUM_THREADS") != "1":
        print("(OPENBLAS_NUM_THREADS is not 1)", file=sys.stderr)
    A, y, edges, _ = gene_network()
    As, ys, _, _, _ = standardise(A, y, True, True)
    lambda1 = path_grid(As, ys)
    options = {"aRelTol": 1e-6}
    print("| λ2 ratio | path seconds | rounds (sum over points) | most rounds at a point | "
          "largest W | ADMM iterations | non-zeros at the end | largest gap |")
    print("|---|---|---|---|---|---|---|---|")
    rows = []
    for ratio in RATIOS:
        best = np.inf
        for _ in range(max(1, arguments.repeat)):
            start = time.perf_counter()
            x, info = edgediff.edgediff(As, ys, edges, lambda1, ratio * lambda1,
                                        return_info=True, **options)
            best = min(best, time.perf_counter() - start)
        info = info if isinstance(info, list) else [info]
        rounds = [entry["workingSetRounds"] for entry in info]
        sizes = [entry["workingSetSize"] for entry in info]
        iterations = [int(np.sum(entry["iterations"])) for entry in info]
        gaps = [entry["gap"] for entry in info]
        statuses = {entry["status"] for entry in info}
        print("| %g | %.3f | %d | %d | %d | %d | %d | %.2g%s |"
              % (ratio, best, sum(rounds), max(rounds), max(sizes), sum(iterations),
                 np.count_nonzero(x[:, -1]), np.nanmax(gaps),
                 "" if statuses == {"converged"} else " (" + ", ".join(sorted(statuses)) + ")"))
        rows.append((ratio, x, info))
    if arguments.points:
        for ratio, x, info in rows:
            print()
            print("λ2 ratio %g: point, rounds, |W|, iterations, non-zeros, solve seconds, gap"
                  % ratio)
            for k, entry in enumerate(info):
                print("  %2d %2d %5d %6d %5d %.4f %.2g" % (
                    k, entry["workingSetRounds"], entry["workingSetSize"],
                    int(np.sum(entry["iterations"])), np.count_nonzero(x[:, k]),
                    entry["solveSeconds"], entry["gap"]))


if __name__ == "__main__":
    main()
