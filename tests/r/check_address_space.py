#!/usr/bin/env python3
"""The R package under an address-space limit (RLIMIT_AS, as `ulimit -v` sets).

Under limits of 1.5, 2, 3 and 4 GiB set before R starts, with OpenBLAS's default
thread count: library(edgediff), a small call (30 by 12) and the end of the
process. The call runs or is refused naming RLIMIT_AS; the process ends by
itself, with status 0 (the package's OpenBLAS pool is sized to the limit when
it loads; a pool of one worker per CPU under such a limit cannot map its
buffers, retries forever, and R then never exits). A timeout far above the
time the case takes marks a hang.

usage: check_address_space.py <Rscript> <library folder holding edgediff>
"""
import os
import resource
import signal
import subprocess
import sys

RSCRIPT, LIBRARY = sys.argv[1], sys.argv[2]
GiB = 2 ** 30
SCRIPT = (
    "library(edgediff); set.seed(1); A <- matrix(rnorm(360), 30); "
    "said <- tryCatch({edgediff(A, A[, 1], NULL, 0.5, 0.5); 'RAN'}, "
    "error = function(e) conditionMessage(e)); cat(said, '\\n')"
)


def run(limit, timeout=60):
    def set_limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    environment = dict(os.environ, R_LIBS=LIBRARY)
    environment.pop("OPENBLAS_NUM_THREADS", None)
    child = subprocess.Popen([RSCRIPT, "--vanilla", "-e", SCRIPT], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, env=environment,
                             preexec_fn=set_limit, start_new_session=True)
    try:
        out, _ = child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.communicate()
        return None, "no exit within %d s" % timeout
    return child.returncode, out


def main():
    failures = 0
    for gib in (1.5, 2, 3, 4):
        status, out = run(int(gib * GiB))
        said = out.strip().splitlines()[-1] if out.strip() else ""
        ok = status == 0 and (said == "RAN" or "RLIMIT_AS" in said)
        failures += not ok
        print("  %s  under %g GiB: load, a 30-by-12 call and exit: status %s, %s" % (
            "ok  " if ok else "FAIL", gib, status, " ".join(out.split()[-30:])))
    print("%d passed, %d failed" % (4 - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
