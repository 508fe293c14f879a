#!/usr/bin/env python3
"""The plug-ins under an address-space limit (RLIMIT_AS, as `ulimit -v` sets).

Measures octave-cli's own size once it has started, then starts it again
under a limit just above that size: the first plug-in call has no room for
OpenBLAS's working buffer and must end at once with <plugin>:outOfMemory
naming RLIMIT_AS (not hang with OpenBLAS retrying the mapping). Under a limit
with room for the buffer, the same call runs; and a session busy with
plug-in calls under that limit ends soon after SIGTERM (a pool that cannot be
joined must not keep the process alive).

The fixture is built without a matrix product: Octave's own BLAS (OpenBLAS
where Octave was installed with its recommended packages) would map a buffer
of its own under the limit, and retries that mapping forever.

usage: check_address_space.py <octave-cli> <folder of the built plug-ins>
"""
import os
import resource
import signal
import subprocess
import sys
import time

OCTAVE, MEXDIR = sys.argv[1], sys.argv[2]
MiB = 2 ** 20

SIZE = "s = fileread('/proc/self/status'); disp(regexp(s, 'VmSize:\\s*(\\d+)', 'tokens'){1}{1})"
CALL = (
    "addpath('{mexdir}'); A = sin(0.37 * ((1:200)' .* (1:2000))); y = A(:, 1); "
    "try, for k = 1:20, x = edgediff(A, y, zeros(2, 0), 5, 5, struct('rho', 200)); end, "
    "disp('RAN'), catch err, disp(err.identifier), disp(err.message), end"
).format(mexdir=MEXDIR)


def octave(code, limit=None, timeout=120):
    def set_limit():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
    start = time.monotonic()
    # A session of its own, so that a hung octave-cli (which may ignore
    # SIGTERM) is killed with everything it started.
    child = subprocess.Popen([OCTAVE, "--no-history", "--norc", "--quiet", "--eval", code],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             preexec_fn=set_limit, start_new_session=True)
    try:
        out, _ = child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.communicate()
        out = "TIMEOUT after %d s" % timeout
    return out, time.monotonic() - start


LOOP = (
    "addpath('{mexdir}'); A = sin(0.37 * ((1:200)' .* (1:2000))); y = A(:, 1); "
    "disp('STARTED'); fflush(stdout); "
    "for k = 1:100000, x = edgediff(A, y, zeros(2, 0), 5, 5, struct('rho', 200)); end"
).format(mexdir=MEXDIR)


def seconds_to_end_after_sigterm(limit, delay=2.0, bound=30.0):
    """Starts the loop under `limit`, sends SIGTERM `delay` seconds after it
    started calling, and returns the seconds until the process ended (None:
    still alive after `bound`, then killed)."""
    def set_limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
    child = subprocess.Popen([OCTAVE, "--no-history", "--norc", "--quiet", "--eval", LOOP],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                             preexec_fn=set_limit, start_new_session=True)
    try:
        if child.stdout.readline().strip() != "STARTED":
            return None
        time.sleep(delay)
        sent = time.monotonic()
        child.send_signal(signal.SIGTERM)
        try:
            child.wait(timeout=bound)
            return time.monotonic() - sent
        except subprocess.TimeoutExpired:
            return None
    finally:
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()


def main():
    # The array A and the call's own arrays take a few MB; the buffer 128 MiB.
    size = int(octave(SIZE)[0].split()[-1]) * 1024
    cases = [
        ("no room for the buffer", size + 64 * MiB, "edgediff:outOfMemory"),
        ("room for the buffer", size + 512 * MiB, "RAN"),
    ]
    failures = 0
    for what, limit, expected in cases:
        out, seconds = octave(CALL, limit)
        ok = expected in out and (expected == "RAN" or "RLIMIT_AS" in out)
        failures += not ok
        print("  %s  %s (limit %d MB above octave's %d MB): %s in %.1f s" % (
            "ok  " if ok else "FAIL", what, (limit - size) // MiB, size // MiB,
            " ".join(out.split()[-12:]), seconds))
    limit = size + 512 * MiB
    seconds = seconds_to_end_after_sigterm(limit)
    # A bound far above the time an exit takes, so that only a process that
    # survives SIGTERM fails.
    ok = seconds is not None and seconds < 10.0
    failures += not ok
    print("  %s  SIGTERM to a session calling the plug-in under the limit (%d MB above "
          "octave's): %s" % ("ok  " if ok else "FAIL", (limit - size) // MiB,
                             "still running after 30 s" if seconds is None
                             else "ended %.2f s after" % seconds))
    total = len(cases) + 1
    print("%d passed, %d failed" % (total - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
