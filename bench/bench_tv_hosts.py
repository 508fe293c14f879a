"""TV with a scipy.sparse identity from Python: the median time of whole
edgediff calls (chain route, lambda1 = 0, lambda2 = 1, aRelTol 1e-8) on
y_t = sin(t) + t/100 and the chain (t, t + 1) as (m, 2) int64 pairs, for the
identity in CSC, DIA (scipy.sparse.identity's own) and CSR.
scripts/bench --tv-hosts runs it."""

import time

import numpy as np
import scipy.sparse as sp

import edgediff


def main():
    for p in (10**4, 10**5, 10**6):
        t = np.arange(1, p + 1, dtype=float)
        y = np.sin(t) + t / 100
        edges = np.column_stack([np.arange(p - 1), np.arange(1, p)]).astype(np.int64)
        for label, A in (("identity(p, format='csc')", sp.identity(p, format="csc")),
                         ("identity(p) (DIA)", sp.identity(p)),
                         ("eye(p, format='csr')", sp.eye(p, format="csr"))):
            x, info = edgediff.edgediff(A, y, edges, 0.0, 1.0, aRelTol=1e-8, return_info=True)
            times = []
            for _ in range(max(7, 200000 // p)):
                start = time.perf_counter()
                edgediff.edgediff(A, y, edges, 0.0, 1.0, aRelTol=1e-8)
                times.append(time.perf_counter() - start)
            print("| Python | %s, E (m, 2) int64 | %d | %.3g ms | %s | %.1e |"
                  % (label, p, 1e3 * np.median(times), info["solver"], info["gap"]), flush=True)


if __name__ == "__main__":
    main()
