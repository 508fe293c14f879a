#!/usr/bin/env python3
"""Ctrl-C during a long solver call in R, for real.

Starts R on a pseudo-terminal, as a user's session, sets up a problem with
p = 1500, starts a call that would run for hours (aTol = 0, aMaxIter = 1e9
or maxIter = 1e9), sends SIGINT to R and measures the time until its prompt
is back. The call runs inside tryCatch(interrupt = ) and must arrive there
as an interrupt condition of class edgediff_interrupted; uncaught, it must
end the statement. Then the same early in long set-ups (SIGINT 0.1 s, 0.3 s
and 1 s into the call): the dense route at p = 12 000 (a 1.15 GB system
matrix to allocate, zero and factorise) and the low-rank route at n = 1000,
p = 50 000. Then checks that the session still works: a fixed call
gives, bit for bit, what a fresh R process gives for it.

usage: check_interrupt.py <R executable> <library folder holding edgediff>
"""
import os
import pty
import select
import signal
import subprocess
import sys
import time

R, LIBRARY = sys.argv[1], sys.argv[2]
PROMPT = b"PROMPT> "
# The bound the interrupt must meet (the one timing in the tests: it is the
# behaviour asked for, not a speed measurement).
LATENCY_LIMIT = 0.5

SETUP = (
    "options(prompt = paste0('PROM', 'PT> '), continue = 'CONT> '); library(edgediff); "
    "p <- 1500; n <- 100; "
    "A <- sin(outer(1:n, 1:p) * 0.37) + 0.1 * cos((1:n) * 0.5); y <- drop(A %*% cos(1:p)); "
    "E <- rbind(1:(p - 1), 2:p); cat('rea', 'dy\\n', sep = '')"
)
# The echoed commands never hold the words the test waits for: the prompt,
# "ready", "after" and the end marker are put together by R.
# A fixed call whose digits show whether the session is still sound.
REFERENCE = (
    "x <- edgemag_capboth(A[, 1:200], y, E[, 1:199], 0.2, 0.1, maxIter = 3, aMaxIter = 50); "
    "cat(sprintf('%.17g', x[1:20]), sep = '\\n'); cat(paste0('END', 'MARK'), '\\n')"
)
# Long set-ups (built without a matrix product): (what, call).
SETUP_PROBLEMS = (
    "set.seed(3); Ad <- matrix(rnorm(50 * 12000), 50); yd <- Ad[, 1]; "
    "Aw <- matrix(rnorm(1000 * 50000), 1000); yw <- Aw[, 1]; cat('big', 'ready\\n', sep = '')"
)
LONG_SETUPS = [
    ("dense set-up, p = 12000", "edgediff(Ad, yd, NULL, 0.1, 0.1, aTol = 0, aMaxIter = 1e6, solver = 'dense')"),
    ("low-rank set-up, signed, n = 1000, p = 50000", "edgediff(Aw, yw, NULL, 0.1, 0.1, aTol = 0, aMaxIter = 1e6, solver = 'lowrank')"),
    ("low-rank set-up, pair split, n = 1000, p = 50000", "edgemax(Aw, yw, NULL, 0.1, 0.1, aTol = 0, aMaxIter = 1e6, solver = 'lowrank')"),
]
SETUP_DELAYS = (0.1, 0.3, 1.0)
LONG_CALLS = [
    ("edgediff (ADMM loop)", "edgediff(A, y, E, 0.1, 0.1, aTol = 0, aMaxIter = 1e9, solver = 'dense')"),
    ("edgemax (pair-split ADMM)", "edgemax(A, y, E, 0.1, 0.1, aTol = 0, aMaxIter = 1e9, solver = 'dense')"),
    ("edgediff_capboth (DC passes)", "edgediff_capboth(A, y, E, 0.1, 0.1, tol = 0, maxIter = 1e9, aMaxIter = 20, solver = 'dense')"),
    ("edgemag on a lambda path", "edgemag(A, y, E, seq(0.5, 0.01, length.out = 1000), 0.1, tol = 0, maxIter = 1e9, solver = 'dense')"),
    ("edgediff by the low-rank route", "edgediff(A, y, E, 0.1, 0.1, aTol = 0, aMaxIter = 1e9, solver = 'lowrank')"),
]


class Session:
    def __init__(self):
        environment = dict(os.environ, R_LIBS=LIBRARY)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe(R, [R, "--vanilla", "--quiet", "--interactive", "--no-readline"],
                       environment)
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
            self.send("q('no')")
            os.waitpid(self.pid, 0)
        except OSError:
            pass


def digits(text):
    lines = [l.strip() for l in text.splitlines()]
    return [l for l in lines if l and l[0] in "-0123456789"]


def fresh_reference():
    script = SETUP.replace("options(prompt = paste0('PROM', 'PT> '), continue = 'CONT> '); ",
                           "") + "; " + REFERENCE
    out = subprocess.run([os.path.join(os.path.dirname(R), "Rscript"), "--vanilla", "-e", script],
                         capture_output=True, text=True, timeout=300,
                         env=dict(os.environ, R_LIBS=LIBRARY))
    return digits(out.stdout)


def main():
    failures = 0
    expected = fresh_reference()
    session = Session()
    session.send(SETUP)
    session.read_until(b"ready", 120)
    session.read_until(PROMPT, 30)
    for what, call in LONG_CALLS:
        session.send("tryCatch(%s, interrupt = function(e) cat('caught', class(e)[1], '\\n')); "
                     "cat('af', 'ter\\n', sep = '')" % call)
        time.sleep(1.5)  # well inside the iterations (the set-up takes a fraction of this)
        start = time.monotonic()
        os.kill(session.pid, signal.SIGINT)
        out = session.read_until(PROMPT, 30)
        latency = time.monotonic() - start
        raised = "caught edgediff_interrupted" in out and "after" in out
        ok = raised and latency < LATENCY_LIMIT
        failures += not ok
        print("  %s  %s: prompt back %.3f s after SIGINT%s" % (
            "ok  " if ok else "FAIL", what, latency,
            "" if raised else ", but the call did not signal edgediff_interrupted: %r" % out))

    session.send(SETUP_PROBLEMS)
    session.read_until(b"bigready", 300)
    session.read_until(PROMPT, 30)
    for what, call in LONG_SETUPS:
        for delay in SETUP_DELAYS:
            session.send("tryCatch(%s, interrupt = function(e) cat('caught', class(e)[1], '\\n')); "
                         "cat('af', 'ter\\n', sep = '')" % call)
            time.sleep(delay)
            start = time.monotonic()
            os.kill(session.pid, signal.SIGINT)
            out = session.read_until(PROMPT, 60)
            latency = time.monotonic() - start
            raised = "caught edgediff_interrupted" in out and "after" in out
            ok = raised and latency < LATENCY_LIMIT
            failures += not ok
            print("  %s  %s, SIGINT %.1f s in: prompt back %.3f s after%s" % (
                "ok  " if ok else "FAIL", what, delay, latency,
                "" if raised else ", but the call did not signal edgediff_interrupted: %r" % out))
    session.send("rm(Ad, yd, Aw, yw); invisible(gc())")
    session.read_until(PROMPT, 30)

    # Uncaught, the interrupt ends the statement and the prompt comes back.
    session.send("x <- edgediff(A, y, E, 0.1, 0.1, aTol = 0, aMaxIter = 1e9, solver = 'dense'); "
                 "cat('not', 'reached\\n')")
    time.sleep(1.5)
    os.kill(session.pid, signal.SIGINT)
    out = session.read_until(PROMPT, 30)
    ok = "not reached" not in out and "edgediff: interrupted by the user (Ctrl-C)" in out
    failures += not ok
    print("  %s  an uncaught interrupt stops the statement with the message%s" % (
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
    total = len(LONG_CALLS) + len(LONG_SETUPS) * len(SETUP_DELAYS) + 2
    print("%d passed, %d failed" % (total - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
