"""The module in a real application process: fork() while other threads
solve (also through a multiprocessing "fork" pool), the process ending while
a daemon thread solves, and an address-space limit. Each case runs in a child
interpreter, with OpenBLAS's default thread count and with one thread; a
timeout far above the time the case takes marks a hang."""

import json
import os
import subprocess
import sys
import time

import pytest

# A wide problem (200 by 600, the low-rank route) with an edge-free call, as
# an application would loop over it.
PROBLEM = r"""
import json, os, sys, threading, time
import numpy as np
import edgediff

rng = np.random.default_rng(0)
A = np.asfortranarray(rng.standard_normal((200, 600)))
y = rng.standard_normal(200)


def fit():
    return edgediff.edgediff(A, y, None, 5.0, 5.0, rho=200.0)


def bits(x):
    return np.ascontiguousarray(x).view(np.uint64)


def solve_in_threads(count, reference, mismatches):
    def loop():
        while True:
            if not np.array_equal(bits(fit()), reference):
                mismatches.append(1)
    for _ in range(count):
        threading.Thread(target=loop, daemon=True).start()
"""

FORK = PROBLEM + r"""
import multiprocessing

reference = bits(fit())
mismatches = []
solve_in_threads(3, reference, mismatches)
time.sleep(0.3)
codes = []
for k in range(20):
    pid = os.fork()
    if pid == 0:
        # The child has only this thread; it solves and compares with the
        # parent's bits.
        os._exit(0 if np.array_equal(bits(fit()), reference) else 3)
    codes.append(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))


def pool_fit(_):
    return fit().tobytes()


with multiprocessing.get_context("fork").Pool(2) as pool:
    pooled = pool.map(pool_fit, range(4))
print(json.dumps({"codes": codes, "threads agree": not mismatches,
                  "pool agrees": all(np.array_equal(np.frombuffer(x, dtype=np.uint64),
                                                    reference) for x in pooled)}))
"""

EXIT = PROBLEM + r"""
reference = bits(fit())
solve_in_threads(3, reference, [])
time.sleep(0.5)
print("leaving", flush=True)
# The interpreter ends here, with three daemon threads in the middle of solves.
"""

# The main thread may still call the module from an exit function of its own,
# registered before the module was imported (so run after the module's own).
EXIT_WITH_EXIT_FUNCTION = r"""
import atexit


def last_fit():
    print("exit function: finite" if np.all(np.isfinite(fit())) else "exit function: NaN",
          flush=True)


atexit.register(last_fit)
""" + EXIT

THREADS = [pytest.param(None, id="default BLAS threads"), pytest.param("1", id="one BLAS thread")]


def run_child(script, blas_threads, timeout=120):
    env = dict(os.environ)
    env.pop("OPENBLAS_NUM_THREADS", None)
    if blas_threads is not None:
        env["OPENBLAS_NUM_THREADS"] = blas_threads
    start = time.monotonic()
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                           timeout=timeout, env=env)
    return child, time.monotonic() - start


@pytest.mark.parametrize("blas_threads", THREADS)
def test_fork_while_threads_solve(blas_threads):
    child, _ = run_child(FORK, blas_threads)
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout.strip().splitlines()[-1])
    assert report == {"codes": [0] * 20, "threads agree": True, "pool agrees": True}


@pytest.mark.parametrize("blas_threads", THREADS)
def test_exit_while_daemon_threads_solve(blas_threads):
    for _ in range(3):
        child, seconds = run_child(EXIT, blas_threads, timeout=60)
        assert child.returncode == 0, child.stderr
        assert child.stdout.strip() == "leaving"
        assert "terminate" not in child.stderr
        assert seconds < 30, seconds
    child, _ = run_child(EXIT_WITH_EXIT_FUNCTION, blas_threads, timeout=60)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split() == ["leaving", "exit", "function:", "finite"]


# An address-space limit set while the module is loaded: a limit with no
# room for OpenBLAS's working buffer, or for the dense route's system matrix,
# fails at once with MemoryError naming RLIMIT_AS; a limit with that room
# runs 20 calls.
ADDRESS_SPACE = PROBLEM + r"""
import re, resource


def vm_size():
    return int(re.search(r"VmSize:\s+(\d+) kB", open("/proc/self/status").read()).group(1)) * 1024


def limited(room, call):
    resource.setrlimit(resource.RLIMIT_AS, (vm_size() + room, resource.RLIM_INFINITY))
    start = time.monotonic()
    try:
        call()
        outcome = "ran"
    except MemoryError as error:
        outcome = str(error)
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    return {"outcome": outcome, "seconds": time.monotonic() - start}


MiB = 2 ** 20
wide = np.asfortranarray(rng.standard_normal((100, 8000)))  # dense: a 512 MB matrix
report = {
    "no room for the buffer": limited(16 * MiB, fit),
    "room for the buffer": limited(128 * MiB + 64 * MiB, lambda: [fit() for _ in range(20)]),
    "no room for the matrix": limited(
        # rho=5, the classic stop: the whole 8000-by-8000 system (working sets would not need it).
        256 * MiB, lambda: edgediff.edgediff(wide, y[:100], None, 1.0, 0.0, solver="dense",
                                             rho=5)),
}
print(json.dumps(report))
"""


@pytest.mark.parametrize("blas_threads", THREADS)
def test_address_space_limit(blas_threads):
    child, _ = run_child(ADDRESS_SPACE, blas_threads)
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout.strip().splitlines()[-1])
    assert report["no room for the buffer"]["outcome"].startswith(
        "not enough memory for the BLAS working buffer (134 MB; ")
    assert report["room for the buffer"]["outcome"] == "ran"
    assert report["no room for the matrix"]["outcome"].startswith(
        "not enough memory for the 8000-by-8000 system matrix (512 MB; ")
    for case in ("no room for the buffer", "no room for the matrix"):
        assert report[case]["outcome"].endswith(
            " left under the address-space limit, RLIMIT_AS)"), report[case]
        assert report[case]["seconds"] < 5, report[case]  # refused at once, not hung
    print({case: round(seen["seconds"], 3) for case, seen in report.items()})


# The address-space limit lowered below the process's size right after the
# import (numpy and the module's BLAS pool already hold hundreds of MB to
# GB), then a small call and the end of the process. Workers of the pool may
# still be mapping their buffers when the limit drops; exit must not wait for
# them. Five times, as the workers' start races with the lowering.
LOWERED_LIMIT = r"""
import re, resource
import numpy as np
import edgediff

size = int(re.search(r"VmSize:\s+(\d+) kB", open("/proc/self/status").read()).group(1)) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size // 2, size // 2))
rng = np.random.default_rng(0)
A = np.asfortranarray(rng.standard_normal((30, 12)))
try:
    edgediff.edgediff(A, A[:, 0].copy(), None, 0.5, 0.5)
    print("ran")
except MemoryError as error:
    print(error)
"""


@pytest.mark.parametrize("blas_threads", THREADS)
def test_exit_after_the_limit_is_lowered_below_the_size(blas_threads):
    for _ in range(5):
        child, seconds = run_child(LOWERED_LIMIT, blas_threads, timeout=30)
        assert child.returncode == 0, child.stderr
        said = child.stdout.strip()
        assert said == "ran" or said.endswith(
            " left under the address-space limit, RLIMIT_AS)"), said


# A limit set before the interpreter starts, with OpenBLAS's default thread
# count, at room above what `import numpy` alone takes (numpy's own BLAS pool
# may hold gigabytes; it is not the module's to size): the module sizes its
# pool to what is left when it loads, so the import, a 30-by-12 call and the
# end of the process all come through; the call runs (or, should the room be
# too small for OpenBLAS's buffer, is refused naming RLIMIT_AS).
SIZE_OF_NUMPY = r"""
import re
import numpy
print(int(re.search(r"VmSize:\s+(\d+) kB", open("/proc/self/status").read()).group(1)) * 1024)
"""

LIMITED_FROM_THE_START = r"""
import numpy as np
import edgediff

rng = np.random.default_rng(0)
A = np.asfortranarray(rng.standard_normal((30, 12)))
try:
    edgediff.edgediff(A, A[:, 0].copy(), None, 0.5, 0.5)
    print("ran", edgediff.build_info()["blas_threads"])
except MemoryError as error:
    print(error)
"""


@pytest.mark.parametrize("room_mb", [256, 1024, 2048])
def test_limit_set_before_the_interpreter_starts(room_mb):
    env = dict(os.environ)
    env.pop("OPENBLAS_NUM_THREADS", None)
    numpy_size = int(subprocess.run([sys.executable, "-c", SIZE_OF_NUMPY], capture_output=True,
                                    text=True, timeout=60, env=env, check=True).stdout)
    limit = numpy_size + room_mb * 2 ** 20

    def set_limit():
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    child = subprocess.run([sys.executable, "-c", LIMITED_FROM_THE_START], capture_output=True,
                           text=True, timeout=60, env=env, preexec_fn=set_limit)
    assert child.returncode == 0, child.stderr
    said = child.stdout.strip()
    assert said.startswith("ran ") or said.endswith(
        " left under the address-space limit, RLIMIT_AS)"), said
