#!/usr/bin/env python3
"""Ctrl-C during a long plug-in call, for real.

Starts octave-cli on a pseudo-terminal, as a user's session, sets up a
problem with p = 1500, starts a call that would run for hours (aTol = 0,
aMaxIter = 1e9 or maxIter = 1e9), sends SIGINT to Octave and measures the
time until its prompt is back. Then the same inside long set-ups: the dense
factorisation at p = 12 000 and the low-rank set-up at n = 1000, p = 50 000
(SIGINT 0.1 s and 0.3 s into the call, and at fractions of the set-up time,
measured once uninterrupted). Then
checks that the session still works: a fixed call gives, bit for bit, what
a fresh Octave process gives for it.

usage: check_interrupt.py <octave-cli> <folder of the built plug-ins>
"""
import os
import pty
import select
import signal
import subprocess
import sys
import time

OCTAVE, MEXDIR = sys.argv[1], sys.argv[2]
PROMPT = b"PROMPT> "
# The bound the interrupt must meet (the one timing in the tests: it is the
# behaviour asked for, not a speed measurement).
LATENCY_LIMIT = 0.5

SETUP = (
    "PS1('PROMPT> '); addpath('{mexdir}'); p = 1500; n = 100; "
    "A = sin((1:n)' * (1:p) * 0.37) + 0.1 * cos((1:n)' * 0.5); y = A * cos(1:p)'; "
    "E = [1:p-1; 2:p]; disp('ready')"
).format(mexdir=MEXDIR)
# A fixed call whose digits show whether the session is still sound.
REFERENCE = (
    "x = edgemag_capboth(A(:, 1:200), y, E(:, 1:199), 0.2, 0.1, "
    "struct('maxIter', 3, 'aMaxIter', 50)); fprintf('%.17g\\n', x(1:20)); disp(['END' 'MARK'])"
)
# Each long call: (what, Octave statement). The statement catches the error
# and prints its identifier, so the test sees how the call ended.
LONG_CALLS = [
    ("edgediff (ADMM loop)", "edgediff(A, y, E, 0.1, 0.1, struct('aTol', 0, 'aMaxIter', 1e9, 'solver', 'dense'))"),
    ("edgemax (pair-split ADMM)", "edgemax(A, y, E, 0.1, 0.1, struct('aTol', 0, 'aMaxIter', 1e9, 'solver', 'dense'))"),
    ("edgediff_capboth (DC passes)", "edgediff_capboth(A, y, E, 0.1, 0.1, struct('tol', 0, 'maxIter', 1e9, 'aMaxIter', 20, 'solver', 'dense'))"),
    ("edgemag on a lambda path", "edgemag(A, y, E, linspace(0.5, 0.01, 1000), 0.1, struct('tol', 0, 'maxIter', 1e9, 'solver', 'dense'))"),
]

# Long set-ups: (what, plug-in, A, y, route). SIGINT comes at these fractions
# of the set-up's own time, measured first by a call with aMaxIter = 1.
SETUP_PROBLEMS = (
    "randn('state', 3); Ad = randn(50, 12000); yd = Ad(:, 1); "
    "Aw = randn(1000, 50000); yw = Aw(:, 1); disp('big ready')"
)
LONG_SETUPS = [
    ("dense factorisation, p = 12000", "edgediff", "Ad", "yd", "dense"),
    ("low-rank set-up, pair split, n = 1000, p = 50000", "edgemax", "Aw", "yw", "lowrank"),
    ("low-rank set-up, signed, n = 1000, p = 50000", "edgediff", "Aw", "yw", "lowrank"),
]
SETUP_FRACTIONS = (0.2, 0.6)
# And early, at these seconds into the call: the system matrix (1.15 GB for
# the dense route) is being allocated and zeroed.
EARLY_DELAYS = (0.1, 0.3)


class Session:
    def __init__(self):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvp(OCTAVE, [OCTAVE, "--no-history", "--norc", "--quiet", "--interactive",
                               "--no-line-editing", "--no-window-system"])
        self.buffer = b""

    def send(self, line):
        os.write(self.fd, (line + "\n").encode())

    def read_until(self, token, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.01)
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                self.buffer += chunk
            if token in self.buffer:
                cut = self.buffer.index(token) + len(token)
                out, self.buffer = self.buffer[:cut], self.buffer[cut:]
                return out.decode(errors="replace")
        raise RuntimeError("no %r within %g s; got %r" % (token, timeout, self.buffer[-2000:]))

    def close(self):
        try:
            self.send("exit")
            os.waitpid(self.pid, 0)
        except OSError:
            pass


def resident_mb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


# What an interrupted set-up may leave behind in the session (Octave's own
# allocations come and go; the set-up's arrays are hundreds of MB).
KEPT_LIMIT_MB = 100


def digits(text):
    lines = [l.strip() for l in text.splitlines()]
    return [l for l in lines if l and l[0] in "-0123456789"]


def fresh_reference():
    script = SETUP.replace("PS1('PROMPT> '); ", "") + "; " + REFERENCE
    out = subprocess.run([OCTAVE, "--no-history", "--norc", "--quiet", "--eval", script],
                         capture_output=True, text=True, timeout=300)
    return digits(out.stdout)


def main():
    failures = 0
    expected = fresh_reference()
    session = Session()
    session.send(SETUP)
    session.read_until(b"ready", 120)
    session.read_until(PROMPT, 30)
    for what, call in LONG_CALLS:
        plugin = call.split("(")[0]
        session.send("try, %s; catch err, disp(err.identifier), end, disp('after')" % call)
        time.sleep(1.5)  # well inside the iterations (the set-up takes a fraction of this)
        start = time.monotonic()
        os.kill(session.pid, signal.SIGINT)
        out = session.read_until(PROMPT, 30)
        latency = time.monotonic() - start
        raised = (plugin + ":interrupted") in out and "after" in out
        ok = raised and latency < LATENCY_LIMIT
        failures += not ok
        print("  %s  %s: prompt back %.3f s after SIGINT%s" % (
            "ok  " if ok else "FAIL", what, latency,
            "" if raised else ", but the call did not raise %s:interrupted: %r" % (plugin, out)))

    session.send(SETUP_PROBLEMS)
    session.read_until(b"big ready", 300)
    session.read_until(PROMPT, 30)
    for what, plugin, A, y, route in LONG_SETUPS:
        session.send("[~, info] = %s(%s, %s, zeros(2, 0), 0.1, 0.1, struct('solver', '%s', "
                     "'aMaxIter', 1)); printf('SETUP %%.6f\\n', info.setupSeconds); "
                     "disp(['TIMED' 'MARK'])" % (plugin, A, y, route))
        out = session.read_until(b"TIMEDMARK", 600)
        session.read_until(PROMPT, 30)
        setup = float(out.split("SETUP ")[-1].split()[0])
        delays = [(delay, "%.1f s in" % delay) for delay in EARLY_DELAYS] + [
            (fraction * setup, "at %.0f%%" % (100 * fraction)) for fraction in SETUP_FRACTIONS]
        for delay, when in delays:
            before = resident_mb(session.pid)
            session.send("try, %s(%s, %s, zeros(2, 0), 0.1, 0.1, struct('solver', '%s', "
                         "'aTol', 0, 'aMaxIter', 1e6)); catch err, disp(err.identifier), end, "
                         "disp('after')" % (plugin, A, y, route))
            time.sleep(delay)
            start = time.monotonic()
            os.kill(session.pid, signal.SIGINT)
            out = session.read_until(PROMPT, 60)
            latency = time.monotonic() - start
            raised = (plugin + ":interrupted") in out and "after" in out
            kept = resident_mb(session.pid) - before
            ok = raised and latency < LATENCY_LIMIT and kept < KEPT_LIMIT_MB
            failures += not ok
            print("  %s  %s (set-up %.2f s), SIGINT %s: prompt back %.3f s after, "
                  "%.0f MB kept%s" % (
                      "ok  " if ok else "FAIL", what, setup, when, latency, kept,
                      "" if raised else ", but the call did not raise %s:interrupted: %r"
                      % (plugin, out)))
    session.send("clear Ad yd Aw yw")
    session.read_until(PROMPT, 30)

    # Uncaught, the interrupt ends the statement and the prompt comes back.
    session.send("x = edgediff(A, y, E, 0.1, 0.1, struct('aTol', 0, 'aMaxIter', 1e9, 'solver', 'dense')); disp('not reached')")
    time.sleep(1.5)
    os.kill(session.pid, signal.SIGINT)
    out = session.read_until(PROMPT, 30)
    # The echoed command holds the words once; the statement must not print them.
    ok = out.count("not reached") == 1 and "error: edgediff: interrupted by the user (Ctrl-C)" in out
    failures += not ok
    print("  %s  an uncaught interrupt stops the statement with the error%s" % (
        "ok  " if ok else "FAIL", "" if ok else ": %r" % out))

    session.send(REFERENCE)
    # The marker is built by the call, so the echoed command cannot match it.
    got = digits(session.read_until(b"ENDMARK", 120))
    session.read_until(PROMPT, 30)
    ok = got == expected and len(expected) == 20
    failures += not ok
    print("  %s  after the interrupts a call gives what a fresh process gives%s" % (
        "ok  " if ok else "FAIL", "" if ok else ": %r against %r" % (got, expected)))
    session.close()
    total = len(LONG_CALLS) + len(LONG_SETUPS) * (len(EARLY_DELAYS) + len(SETUP_FRACTIONS)) + 2
    print("%d passed, %d failed" % (total - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
