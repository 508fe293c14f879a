"""The module uses a 64-bit-integer BLAS/LAPACK of its own and never the one
numpy and scipy load into the process under the same names (dgemv_, dgemm_,
dsyrk_, dtrsm_, dpotrf_, dpotrs_, dsyevd_, with 32-bit integers), and the low-rank
route's sparse Cholesky (the shared CHOLMOD) runs its simplicial path, which
calls no BLAS.

1. In the file: none of the routines is imported, each is defined inside the
   module, and PyInit__core is the only export.
2. At run time: Python runs with the loader's binding trace on, loads
   numpy's and scipy's BLAS, calls scipy's dgemv and then every solver. The
   trace must show bindings from the module (so it was traced) and none of
   the four routines among them, while scipy's own dgemv_ binding to the
   system BLAS shows that the check sees such a binding when there is one.
   Every solver also runs by the low-rank route on a wide problem (the
   signed ones through CHOLMOD's factorisation, which must be bound). Python
   loads extension modules with RTLD_NOW, so libcholmod's references are all
   bound at load: its BLAS routines must go to the system's BLAS (the
   32-bit-integer one CHOLMOD is built for), never into the module. That its
   simplicial path calls none of them is shown in Octave, where binding is
   lazy (tests/octave/check_blas_binding.sh).
"""

import os
import subprocess
import sys

import edgediff

ROUTINES = ("dgemv_", "dgemm_", "dsyrk_", "dtrsm_", "dpotrf_", "dpotrs_", "dsyevd_")
CHOLMOD_BLAS = ("dgemm_", "dgemv_", "dsyrk_", "dtrsm_", "dtrsv_", "dpotrf_")
MODULE = os.path.abspath(edgediff._core.__file__)
# The loader names a file by the path it was opened with; accept either form.
MODULE_PATHS = {MODULE, os.path.realpath(MODULE)}


def symbols(*flags):
    listing = subprocess.run(["nm", *flags, MODULE], capture_output=True, text=True, check=True)
    return {line.split()[-1] for line in listing.stdout.splitlines() if line.strip()}


def test_the_module_file_defines_its_own_routines_and_exports_only_its_init():
    imported = symbols("-D", "--undefined-only")
    defined = symbols("--defined-only")
    for routine in ROUTINES:
        assert routine not in imported
        assert routine in defined
    assert symbols("-D", "--defined-only") == {"PyInit__core"}


CALLS = """
import numpy as np
import scipy.linalg.blas
a = np.asfortranarray([[1.0, 2.0], [3.0, 4.0]])
assert np.allclose(scipy.linalg.blas.dgemv(1.0, a, np.ones(2)), [3.0, 7.0])
import edgediff
A = np.asfortranarray(np.sin(np.arange(1.0, 241.0)).reshape(40, 6))
y = np.cos(np.arange(1.0, 41.0))
for name in edgediff.SOLVERS:
    assert np.all(np.isfinite(edgediff.solve(name, A, y, [[0, 1], [2, 3]], 0.5, 0.5, rho=1)))
W = np.asfortranarray(np.sin(np.arange(1.0, 721.0)).reshape(12, 60))
yw = np.cos(np.arange(1.0, 13.0))
edges = [[k, k + 1] for k in range(59)]
for name in edgediff.SOLVERS:
    # rho=5: the classic stop, whose fixed rho makes both routes take the same steps.
    low = edgediff.solve(name, W, yw, edges, 0.05, 0.05, solver="lowrank", rho=5)
    dense = edgediff.solve(name, W, yw, edges, 0.05, 0.05, solver="dense", rho=5)
    assert np.linalg.norm(low - dense) <= 1e-10 * max(1.0, np.linalg.norm(dense))
    # rho='auto': the spectral low-rank form (dsyevd_) and the dense refactorisation.
    for solver in ("lowrank", "dense"):
        assert np.all(np.isfinite(edgediff.solve(name, W, yw, edges, 0.05, 0.05, solver=solver,
                                                 rho="auto")))
"""


def test_the_loader_binds_none_of_the_routines_to_another_library(tmp_path):
    trace = tmp_path / "bindings"
    environment = dict(os.environ, LD_DEBUG="bindings", LD_DEBUG_OUTPUT=str(trace))
    subprocess.run([sys.executable, "-c", CALLS], env=environment, check=True)
    lines = [line for path in tmp_path.iterdir() for line in path.read_text().splitlines()]
    from_module = [line for line in lines
                   if any("binding file %s " % path in line for path in MODULE_PATHS)]
    assert from_module, "the module's bindings were not traced"
    for routine in ROUTINES:
        assert not [line for line in from_module if "symbol `%s'" % routine in line], routine
    from_cholmod = [line for line in lines
                    if "binding file " in line and "libcholmod.so" in line.split(" to ")[0]]
    called = [line for line in lines if "symbol `cholmod_l_factorize'" in line
              and any("binding file %s " % path in line for path in MODULE_PATHS)]
    assert called, "CHOLMOD's factorisation was not called"
    cholmod_blas = [line for line in from_cholmod
                    if any("symbol `%s'" % routine in line for routine in CHOLMOD_BLAS)]
    assert cholmod_blas, "libcholmod's BLAS references were not traced"
    assert not [line for line in cholmod_blas if any(path in line for path in MODULE_PATHS)]
    fblas = [line for line in lines
             if "binding file " in line and "_fblas" in line and "symbol `dgemv_'" in line]
    assert fblas and not any(path in line for line in fblas for path in MODULE_PATHS)
