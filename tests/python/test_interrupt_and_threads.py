"""Ctrl-C and threads: the GIL is released while the core runs, SIGINT stops
a solve in the main thread with KeyboardInterrupt within 0.5 s, Python's own
handler is back after every call, and a solve in another thread is not
stopped by the main thread's Ctrl-C."""

import json
import subprocess
import sys
import threading
import time

import numpy as np

import edgediff
from problems import SOLVERS, same_bits

# Runs in a child process, so that a SIGINT that is not caught cannot end the
# test session. Prints one JSON object.
CHILD = r"""
import json, os, signal, threading, time
import numpy as np
import edgediff

# SIGINT handled as Python handles it by default, also where this process
# started with it ignored (a background job of a shell without job control).
signal.signal(signal.SIGINT, signal.default_int_handler)

rng = np.random.default_rng(0)
n, p = 300, 200
A = np.asfortranarray(rng.standard_normal((n, p)))
y = rng.standard_normal(n)
edges = np.column_stack([np.arange(p - 1), np.arange(1, p)])
# About 15 s per solve if nothing stops it (one DC pass of a million ADMM
# iterations), so that a missed interrupt fails the test instead of hanging it.
endless = dict(aMaxIter=1e6, aTol=0, maxIter=1, tol=0)


def sigint_after(delay, sent):
    def fire():
        time.sleep(delay)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)
    thread = threading.Thread(target=fire)
    thread.start()
    return thread


def python_handler_is_back():
    # With Python's own handler in place a SIGINT raises KeyboardInterrupt in
    # the main thread at once; a handler left behind would only set a flag.
    try:
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(3)
        return False
    except KeyboardInterrupt:
        return True


report = {"interrupted": {}, "after": {}}
for name in edgediff.SOLVERS:
    sent = []
    thread = sigint_after(0.3, sent)
    outcome, latency = "returned", None
    try:
        edgediff.solve(name, A, y, edges, 1.0, 1.0, **endless)
    except KeyboardInterrupt as error:
        latency = time.monotonic() - sent[0]
        outcome = "%s: %s" % (getattr(error, "identifier", "-"), error)
    thread.join()
    report["interrupted"][name] = {"outcome": outcome, "latency": latency,
                                   "handler back": python_handler_is_back()}

# The other ways out of a call.
edgediff.edgediff(A, y, edges, 1.0, 1.0)
report["after"]["a call that returns"] = python_handler_is_back()
try:
    edgediff.edgediff(A, y, edges, -1.0, 1.0)
except ValueError:
    report["after"]["a call that raises ValueError"] = python_handler_is_back()

# A solve in another thread runs on while the main thread is interrupted.
result = {}
def background():
    result["x"], result["info"] = edgediff.edgediff(A, y, edges, 1.0, 1.0, aMaxIter=20000,
                                                    aTol=0, return_info=True)
worker = threading.Thread(target=background)
worker.start()
time.sleep(0.2)
try:
    os.kill(os.getpid(), signal.SIGINT)
    time.sleep(10)
    report["main thread"] = "not interrupted"
except KeyboardInterrupt:
    report["main thread"] = "KeyboardInterrupt"
worker.join()
report["other thread"] = {"status": result["info"]["status"],
                          "iterations": int(result["info"]["iterations"][0]),
                          "finite": bool(np.all(np.isfinite(result["x"])))}
print(json.dumps(report))
"""


def test_ctrl_c():
    child = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True,
                           timeout=600)
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout.strip().splitlines()[-1])
    for name in SOLVERS:
        seen = report["interrupted"][name]
        assert seen["outcome"] == name + ":interrupted: interrupted by the user (Ctrl-C)", name
        assert seen["latency"] < 0.5, (name, seen["latency"])
        assert seen["handler back"], name
    assert report["after"] == {"a call that returns": True, "a call that raises ValueError": True}
    assert report["main thread"] == "KeyboardInterrupt"
    assert report["other thread"] == {"status": "iterationLimit", "iterations": 20000,
                                      "finite": True}
    print("Ctrl-C latencies (s):", {name: round(report["interrupted"][name]["latency"], 4)
                                    for name in SOLVERS})


def long_problem():
    rng = np.random.default_rng(1)
    n, p = 300, 200
    A = np.asfortranarray(rng.standard_normal((n, p)))
    return A, rng.standard_normal(n), np.column_stack([np.arange(p - 1), np.arange(1, p)])


def test_the_gil_is_released_during_a_solve():
    A, y, edges = long_problem()
    thread = threading.Thread(
        target=lambda: edgediff.edgediff(A, y, edges, 1.0, 1.0, aMaxIter=30000, aTol=0))
    thread.start()
    # The main thread can only count while the solver thread lets go of the GIL.
    counted = 0
    while thread.is_alive():
        counted += 1
        time.sleep(0.001)
    thread.join()
    assert counted >= 20


def test_solves_in_threads_at_once_give_the_serial_numbers(problem):
    serial = {name: edgediff.solve(name, problem.A, problem.y, problem.edges, [0.1, 0.3, 0.6],
                                   0.4, wt=problem.wt) for name in SOLVERS}
    found = {}

    def work(name):
        found[name] = edgediff.solve(name, problem.A, problem.y, problem.edges, [0.1, 0.3, 0.6],
                                     0.4, wt=problem.wt)

    threads = [threading.Thread(target=work, args=(name,)) for name in SOLVERS]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(same_bits(found[name], serial[name]) for name in SOLVERS)


# Ctrl-C inside the set-up of a large call: the dense route's factorisation
# at p = 12 000 (1.15 GB, seconds of work) and the low-rank route's products
# at n = 1000, p = 50 000, in both families. Each call's set-up is timed once
# uninterrupted (aMaxIter = 1); SIGINT then comes 0.1 s and 0.3 s in (while
# the system matrix is allocated and zeroed) and at fractions of that time,
# inside the set-up, and the memory the call took must be given back.
SETUP_CHILD = r"""
import json, os, re, signal, threading, time
import numpy as np
import edgediff

# SIGINT handled as Python handles it by default, also where this process
# started with it ignored (a background job of a shell without job control).
signal.signal(signal.SIGINT, signal.default_int_handler)


def rss():
    return int(re.search(r"VmRSS:\s+(\d+) kB", open("/proc/self/status").read()).group(1)) * 1024


def sigint_after(delay, sent):
    def fire():
        time.sleep(delay)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)
    thread = threading.Thread(target=fire)
    thread.start()
    return thread


rng = np.random.default_rng(3)
dense_A = np.asfortranarray(rng.standard_normal((50, 12000)))
wide_A = np.asfortranarray(rng.standard_normal((1000, 50000)))
cases = [
    ("dense factorisation, p = 12000", "edgediff", dense_A, "dense"),
    ("low-rank set-up, pair split, n = 1000, p = 50000", "edgemax", wide_A, "lowrank"),
    ("low-rank set-up, signed, n = 1000, p = 50000", "edgediff", wide_A, "lowrank"),
]
report = {}
for what, name, A, route in cases:
    y = A[:, 0].copy()
    # aTol=0, the classic stop, as below: the set-up of the whole problem.
    _, info = edgediff.solve(name, A, y, None, 0.1, 0.1, solver=route, aMaxIter=1, aTol=0,
                             return_info=True)
    setup = info["setupSeconds"]
    seen = []
    # Early (the matrices are being allocated and zeroed) and at fractions
    # of the set-up's own time.
    for delay in (0.1, 0.3, 0.2 * setup, 0.6 * setup):
        before = rss()
        sent = []
        thread = sigint_after(delay, sent)
        outcome, latency = "returned", None
        try:
            edgediff.solve(name, A, y, None, 0.1, 0.1, solver=route, aMaxIter=10**6, aTol=0)
        except KeyboardInterrupt:
            latency = time.monotonic() - sent[0]
            outcome = "interrupted"
        thread.join()
        seen.append({"outcome": outcome, "latency": latency,
                     "kept MB": (rss() - before) / 1e6})
    report[what] = {"setup": setup, "interrupts": seen}
print(json.dumps(report))
"""


def test_ctrl_c_inside_a_long_set_up():
    child = subprocess.run([sys.executable, "-c", SETUP_CHILD], capture_output=True, text=True,
                           timeout=900)
    assert child.returncode == 0, child.stderr
    report = json.loads(child.stdout.strip().splitlines()[-1])
    for what, seen in report.items():
        for interrupt in seen["interrupts"]:
            assert interrupt["outcome"] == "interrupted", (what, seen)
            assert interrupt["latency"] < 0.5, (what, seen)
            assert interrupt["kept MB"] < 100, (what, seen)  # the set-up's arrays are released
    print("set-up interrupts:", {what: (round(seen["setup"], 2),
                                        [round(i["latency"], 3) for i in seen["interrupts"]])
                                 for what, seen in report.items()})
