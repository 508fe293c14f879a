"""The Python module and the MEX files give bit-identical x (and the same
ADMM iteration and DC pass counts) for all seven solvers on the Octave
suite's problems: the same core and the same private OpenBLAS, run here in
an Octave process and in this Python process on the same inputs.

Both sides run the private OpenBLAS on one thread: with several, how a
threaded dgemm or dpotrf splits its work may differ between two processes,
and so may the last bits. When this process was started with another thread
count, the comparison runs again in a child Python with one thread.

The MEX files come from EDGEDIFF_MEX_DIR (scripts/test sets it, and the test
then fails if they or octave-cli are missing) or else build/mex."""

import os
import shutil
import subprocess
import sys
import warnings
from pathlib import Path

import numpy as np
import pytest
import scipy.io

import edgediff
from problems import SOLVERS, same_bits

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent


def mex_dir():
    required = os.environ.get("EDGEDIFF_MEX_DIR")
    folder = Path(required) if required else ROOT / "build" / "mex"
    found = shutil.which("octave-cli") and all(
        (folder / (name + ".mex")).is_file() for name in SOLVERS)
    if not found:
        if required:
            pytest.fail("octave-cli or the MEX files in %s are missing" % folder)
        pytest.skip("no octave-cli or no MEX files in %s (set EDGEDIFF_MEX_DIR)" % folder)
    return folder


ONE_THREAD = dict(os.environ, OPENBLAS_NUM_THREADS="1")
ON_ONE_THREAD = os.environ.get("OPENBLAS_NUM_THREADS") == "1"


@pytest.mark.skipif(ON_ONE_THREAD, reason="this process already runs the comparison itself")
def test_the_comparison_on_one_thread():
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                           str(Path(__file__))], env=ONE_THREAD, timeout=900)
    assert done.returncode == 0


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    if not ON_ONE_THREAD:
        pytest.skip("compared in a child process on one thread")
    folder = mex_dir()
    outfile = tmp_path_factory.mktemp("mex") / "reference.mat"
    script = "addpath('%s'); mex_reference('%s', '%s');" % (HERE, folder, outfile)
    subprocess.run(["octave-cli", "--no-history", "--norc", "--no-window-system", "--quiet",
                    "--eval", script], check=True, timeout=600, env=ONE_THREAD)
    loaded = scipy.io.loadmat(outfile, squeeze_me=True, struct_as_record=False)
    return list(np.atleast_1d(loaded["cases"]))


def options_of(opts):
    """The case's options for the functions. A plug-in called with no
    accuracy option takes the classic stop with rho = 5, the functions the
    relative stop: such a case names the plug-ins' default, rho = 5."""
    options = {field: getattr(opts, field) for field in getattr(opts, "_fieldnames", [])}
    if not any(key in options for key in ("rho", "aTol", "aRelTol")):
        options["rho"] = 5.0
    return options


def test_every_solver_gives_the_mex_bits(reference):
    assert {case.name for case in reference} == set(SOLVERS)
    assert len(reference) == 9 * len(SOLVERS)
    mismatches = []
    for case in reference:
        pairs = np.ascontiguousarray(np.atleast_2d(case.E).T.astype(np.int64) - 1)
        with warnings.catch_warnings():
            # Cases that stop at an iteration limit are compared as they are.
            warnings.simplefilter("ignore", edgediff.ConvergenceWarning)
            x, info = edgediff.solve(case.name, case.A, case.y, pairs, case.lambda1, case.lambda2,
                                     return_info=True, **options_of(case.opts))
        path = info if isinstance(info, list) else [info]
        iterations = np.concatenate([entry["iterations"] for entry in path])
        passes = [entry["passes"] for entry in path]
        if not (same_bits(x, case.x)
                and np.array_equal(iterations, np.atleast_1d(case.iterations))
                and np.array_equal(passes, np.atleast_1d(case.passes))):
            mismatches.append("%s, %s: max |difference| %g" % (
                case.name, case.label, np.max(np.abs(np.reshape(x, np.shape(case.x)) - case.x))))
    assert not mismatches, "\n".join(mismatches)
