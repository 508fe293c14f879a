"""The fit of release_fit.m by the installed Python package: reads the
problem that release_fit.m wrote, runs the same three calls and writes x the
same way; prints where edgediff was imported from, its __version__ and
build_info().

usage: python release_fit.py <problem file> <x file>"""

import sys

import numpy as np

import edgediff


def main(problem_file, x_file):
    values = np.fromfile(problem_file, dtype=np.float64)
    n, p, m = (int(v) for v in values[:3])
    A = np.asfortranarray(values[3:3 + n * p].reshape((n, p), order="F"))
    y = values[3 + n * p:3 + n * p + n].copy()
    pairs = values[3 + n * p + n:].reshape((m, 2)).astype(np.int64) - 1
    x1, info1 = edgediff.edgediff(A, y, pairs, [0.5, 0.2], 0.3, rho=float(n), return_info=True)
    # rho=5 is the plug-ins' default call (the classic stop); the functions'
    # default is the relative stop.
    x2, info2 = edgediff.edgediff_capboth(A, y, pairs, 0.3, 0.2, tau=0.2, solver="dense",
                                          rho=5, return_info=True)
    x3, info3 = edgediff.edgemag(A, y, pairs, 0.3, 0.2, solver="lowrank", rho=5,
                                 return_info=True)
    routes = [info1[0]["solver"], info2["solver"], info3["solver"]]
    if routes != ["lowrank", "dense", "lowrank"]:
        raise SystemExit("the calls took the routes %s" % routes)
    np.concatenate([x1.ravel(order="F"), x2, x3]).astype(np.float64).tofile(x_file)
    print("file=%s" % edgediff.__file__)
    print("version=%s" % edgediff.__version__)
    build = edgediff.build_info()
    print("build_version=%s" % build["version"])
    print("cholmod=%s" % build["cholmod"])
    print("blas=%s" % build["blas"])
    print("definitions=%s" % build["definitions"])


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
