"""Bad calls: each broken rule raises the Python exception its reason maps to
(ValueError, TypeError for a wrong kind, MemoryError), with the call layer's
message in Python's words, and unknown options warn."""

import warnings

import numpy as np
import pytest
import scipy.sparse

import edgediff
from problems import CAPPED, SOLVERS


def call(name, P, **changes):
    arguments = dict(A=P.A, y=P.y, edges=P.edges, lambda1=P.lambda1, lambda2=P.lambda2)
    options = {"wt": P.wt}
    for key, value in changes.items():
        (arguments if key in arguments else options)[key] = value
    return getattr(edgediff, name)(**arguments, **options)


def with_value(array, index, value):
    array = np.array(array, dtype=float)  # keeps the memory order
    array[index] = value
    return array


P0 = __import__("problems").SmallProblem()


class ArrayRefused:
    def __array__(self, *args):
        raise ValueError("no array here")


class ArrayRaising:
    def __init__(self, error):
        self.error = error

    def __array__(self, *args):
        raise self.error

# (description, changes, exception, message, reason)
CASES = [
    ("A complex", {"A": P0.A + 0j}, TypeError,
     "A must be a real double matrix (full or sparse); got a complex128 array of shape (12, 6)",
     "invalidInput"),
    ("A sparse boolean", {"A": scipy.sparse.csr_matrix(P0.A > 0)}, TypeError,
     "A must be a real double matrix (full or sparse); got a scipy.sparse matrix of shape "
     "(12, 6) and dtype bool (convert with .astype(float))", "invalidInput"),
    ("A sparse complex", {"A": scipy.sparse.csc_matrix(P0.A + 1j)}, TypeError,
     "A must be a real double matrix (full or sparse); got a scipy.sparse matrix of shape "
     "(12, 6) and dtype complex128", "invalidInput"),
    ("A text", {"A": "A"}, TypeError, "A must be a real double matrix (full or sparse); got a str",
     "invalidInput"),
    ("A None", {"A": None}, TypeError, "A must be a real double matrix (full or sparse); got None",
     "invalidInput"),
    ("A a dict", {"A": {"A": 1}}, TypeError,
     "A must be a real double matrix (full or sparse); got an object of type dict", "invalidInput"),
    ("A boolean", {"A": P0.A > 0}, TypeError,
     "A must be a real double matrix (full or sparse); got a bool array of shape (12, 6) "
     "(convert with .astype(float))", "invalidInput"),
    ("A whose __array__ raises ValueError", {"A": ArrayRefused()}, TypeError,
     "A must be a real double matrix (full or sparse); got an object of type ArrayRefused "
     "(numpy.asarray could not convert it: ValueError: no array here)", "invalidInput"),
    ("A a vector", {"A": P0.y}, TypeError,
     "A must be a two-dimensional matrix; got a float64 array of shape (12,)", "invalidInput"),
    ("A three-dimensional", {"A": np.stack([P0.A, P0.A], axis=2)}, TypeError,
     "A must be a two-dimensional matrix; got a float64 array of shape (12, 6, 2)",
     "invalidInput"),
    ("A with a NaN", {"A": with_value(np.asfortranarray(P0.A), (7, 0), np.nan)}, ValueError,
     "A must be finite; A[7, 0] is NaN", "invalidInput"),
    ("A with an Inf, C-ordered", {"A": with_value(np.ascontiguousarray(P0.A), (2, 1), np.inf)},
     ValueError, "A must be finite; A[2, 1] is Inf", "invalidInput"),
    ("y shorter than n", {"y": P0.y[:-1]}, ValueError,
     "y must have at least 12 values (one per row of A); got 11", "invalidInput"),
    ("y longer than n (a transposed A)", {"y": np.ones(13)}, ValueError,
     "y must have one value per row of A (12); got 13. Is A transposed? A must be n-by-p, one "
     "row per sample", "invalidInput"),
    ("edges floats with whole values (np.loadtxt)", {"edges": P0.edges.astype(float)},
     TypeError, "edges must be an (m, 2) integer array of 0-based index pairs, one edge per row, "
     "or a scipy.sparse adjacency matrix; got a float64 array of shape (5, 2) (its values are "
     "whole numbers: convert with .astype(int))", "invalidInput"),
    ("y with a -Inf", {"y": with_value(P0.y, 3, -np.inf)}, ValueError,
     "y must be finite; y[3] is -Inf", "invalidInput"),
    ("y complex", {"y": P0.y + 1j}, TypeError,
     "y must be a real full double array; got a complex128 array of shape (12,)",
     "invalidInput"),
    ("lambda1 negative", {"lambda1": -0.1}, ValueError,
     "lambda1 must be finite and not negative; got -0.10000000000000001", "invalidInput"),
    ("lambda2 NaN", {"lambda2": float("nan")}, ValueError,
     "lambda2 must be finite and not negative; got NaN", "invalidInput"),
    ("lambda1 a vector with a NaN", {"lambda1": [0.1, np.nan]}, ValueError,
     "lambda1 must be finite and not negative; got lambda1[1] = NaN", "invalidInput"),
    ("lambda1 a matrix", {"lambda1": np.ones((2, 2))}, TypeError,
     "lambda1 must be a real numeric scalar or a real double vector; got a float64 array of "
     "shape (2, 2)", "invalidInput"),
    ("lambda1 text", {"lambda1": "a"}, TypeError,
     "lambda1 must be a real numeric scalar or a real double vector; got a str", "invalidInput"),
    ("lambda1 a bool", {"lambda1": True}, TypeError,
     "lambda1 must be a real numeric scalar or a real double vector; got a bool",
     "invalidInput"),
    ("lambda2 complex", {"lambda2": 2j}, TypeError,
     "lambda2 must be a real numeric scalar or a real double vector; got a complex",
     "invalidInput"),
    ("lambda1 empty", {"lambda1": []}, TypeError,
     "lambda1 must be a real numeric scalar or a real double vector; got a list",
     "invalidInput"),
    ("rho 0", {"rho": 0}, ValueError, "rho must be positive and finite; got 0", "invalidOption"),
    ("rho a vector", {"rho": [1, 2]}, TypeError,
     "rho must be a real numeric scalar; got a list", "invalidOption"),
    ("rho text other than 'auto'", {"rho": "5"}, ValueError,
     "rho must be a positive finite number or 'auto'; got '5'", "invalidOption"),
    ("aRelTol 0", {"aRelTol": 0}, ValueError, "aRelTol must be positive and finite; got 0",
     "invalidOption"),
    ("aRelTol Inf", {"aRelTol": np.inf}, ValueError,
     "aRelTol must be positive and finite; got Inf", "invalidOption"),
    ("aRelTol text", {"aRelTol": "1e-6"}, TypeError,
     "aRelTol must be a real numeric scalar; got a str", "invalidOption"),
    ("workingSet auto without the relative stop", {"workingSet": "auto", "rho": 5}, ValueError,
     "workingSet 'auto' needs the relative stop: give aRelTol (for example 1e-6) or "
     "rho = 'auto'", "invalidOption"),
    ("workingSet other text", {"workingSet": "on"}, ValueError,
     "workingSet must be 'auto' or 'off'; got 'on'", "invalidOption"),
    ("workingSet a number", {"workingSet": 1}, TypeError,
     "workingSet must be 'auto' or 'off'; got an int", "invalidOption"),
    ("tol NaN", {"tol": np.nan}, ValueError,
     "tol must be a tolerance: not negative and not NaN; got NaN", "invalidOption"),
    ("aTol negative", {"aTol": -1}, ValueError,
     "aTol must be a tolerance: not negative and not NaN; got -1", "invalidOption"),
    ("maxIter 2^64", {"maxIter": 2.0**64}, ValueError,
     "maxIter must be an iteration count: finite, not negative and below 2^64; got "
     "1.8446744073709552e+19", "invalidOption"),
    ("aMaxIter a Python int of 2^64", {"aMaxIter": 2**64}, ValueError,
     "aMaxIter must be an iteration count: finite, not negative and below 2^64; got "
     "1.8446744073709552e+19", "invalidOption"),
    ("aMaxIter -Inf", {"aMaxIter": -np.inf}, ValueError,
     "aMaxIter must be an iteration count: finite, not negative and below 2^64; got -Inf",
     "invalidOption"),
    ("wt shorter than the edges", {"wt": [1, 2]}, ValueError,
     "wt must have at least 5 values (one per edge, the rows of edges); got 2",
     "invalidOption"),
    ("wt with a NaN", {"wt": with_value(P0.wt, 2, np.nan)}, ValueError,
     "wt must be finite; wt[2] is NaN", "invalidOption"),
    ("x0 shorter than p", {"x0": np.ones(5)}, ValueError,
     "x0 must have at least 6 values (one per column of A); got 5", "invalidOption"),
    ("x0 boolean", {"x0": np.ones(6, dtype=bool)}, TypeError,
     "x0 must be a real full double array; got a bool array of shape (6,) "
     "(convert with .astype(float))", "invalidOption"),
    ("x0 complex", {"x0": np.ones(6) * 1j}, TypeError,
     "x0 must be a real full double array; got a complex128 array of shape (6,)",
     "invalidOption"),
    ("solver an unknown name", {"solver": "sparse"}, ValueError,
     "solver must be 'auto', 'dense' or 'lowrank'; got 'sparse'", "invalidOption"),
    ("solver with a NUL inside", {"solver": "dense\0x"}, ValueError,
     "solver must be 'auto', 'dense' or 'lowrank'; got 'dense\\x00x'", "invalidOption"),
    ("solver a number", {"solver": 1}, TypeError,
     "solver must be 'auto', 'dense' or 'lowrank'; got an int", "invalidOption"),
    ("verbose negative", {"verbose": -1}, ValueError,
     "verbose must be finite and not negative; got -1", "invalidOption"),
    ("warmStart text", {"warmStart": "yes"}, TypeError,
     "warmStart must be a logical or numeric scalar; got a str", "invalidOption"),
]


@pytest.mark.parametrize("what, changes, exception, message, reason", CASES,
                         ids=[case[0] for case in CASES])
def test_broken_rules(what, changes, exception, message, reason):
    for name in SOLVERS:
        with pytest.raises(exception) as caught:
            call(name, P0, **changes)
        assert str(caught.value) == message, name
        assert caught.value.reason == reason and caught.value.identifier == name + ":" + reason


def test_tau_is_read_by_the_capped_solvers_only(problem):
    for name in SOLVERS:
        if name in CAPPED:
            with pytest.raises(ValueError, match="^tau must be positive and finite; got 0$"):
                call(name, problem, tau=0)
        else:
            assert np.array_equal(call(name, problem, tau=0), call(name, problem))


def test_capped_slopes_that_overflow_are_refused_by_the_capped_solvers_only(problem):
    # lambda/tau = 1e310: the capped terms' slope is not a number the passes
    # can use; the uncapped solvers have no such slope and solve.
    for name in SOLVERS:
        if name in CAPPED:
            with pytest.raises(ValueError, match=r"^lambda(1|2) / tau \(the slope of the capped "
                                                 r"(coefficient|edge) term\) must be finite; "
                                                 r".* Give a smaller lambda(1|2) or a larger tau$"):
                call(name, problem, lambda1=1e300, lambda2=1e300, tau=1e-10)
        else:
            x = call(name, problem, lambda1=1e300, lambda2=1e300, tau=1e-10)
            assert np.array_equal(x, np.zeros(problem.p)), name


# Beyond memory the message also says what is available; beyond the address
# space it cannot.
@pytest.mark.parametrize("p, size", [(5_000_000, "(200 TB; "), (2_000_000_000, "(32 EB)")],
                         ids=["beyond memory", "beyond the address space"])
def test_a_system_matrix_that_does_not_fit_is_a_memory_error(p, size, problem):
    # A has no rows, so only the p-by-p system matrix is large (the classic
    # stop: the relative one's working sets never form it here).
    for name in SOLVERS:
        with pytest.raises(MemoryError) as caught:
            edgediff.solve(name, np.zeros((0, p)), [], None, 1, 1, solver="dense", rho=5)
        assert str(caught.value).startswith(
            "not enough memory for the %d-by-%d system matrix %s" % (p, p, size))
        assert caught.value.identifier == name + ":outOfMemory"
        assert call(name, problem).shape == (problem.p,)  # and the next call works


def test_unknown_options_warn_and_are_ignored(problem):
    with pytest.warns(edgediff.UnknownOptionWarning) as record:
        x = call("edgediff", problem, maxiter=3, Rho=2, lambda3=1)
    messages = [str(entry.message) for entry in record]
    assert messages == ["maxiter is not an option and is ignored; did you mean 'maxIter'?",
                        "Rho is not an option and is ignored; did you mean 'rho'?",
                        "lambda3 is not an option and is ignored"]
    assert record[0].filename == __file__  # the warning points at the caller
    assert np.array_equal(x, call("edgediff", problem))
    assert issubclass(edgediff.UnknownOptionWarning, UserWarning)
    # Turned into an error, the warning stops the call before it runs.
    with warnings.catch_warnings():
        warnings.simplefilter("error", edgediff.UnknownOptionWarning)
        with pytest.raises(edgediff.UnknownOptionWarning):
            call("edgediff", problem, rhoo=2)


def test_an_array_conversion_that_raises_is_the_callers_exception(problem):
    # Only numpy's refusals become the argument's message; Ctrl-C during the
    # conversion, or the object's own failure, reach the caller as they are.
    for error in (KeyboardInterrupt("pressed"), RuntimeError("broken array")):
        for argument in ("A", "y", "lambda1", "x0"):
            with pytest.raises(type(error), match="^%s$" % error):
                call("edgediff", problem, **{argument: ArrayRaising(error)})


@pytest.mark.parametrize("what, run, exception, message", [
    ("edges with no columns in A",
     lambda: edgediff.edgediff(np.zeros((3, 0)), np.ones(3), [[0, 1]], 1.0, 1.0), ValueError,
     "edges has [0, 0] = 0, which is not a column of A: A has no columns, so there can be no "
     "edges"),
    ("a NaN in a sparse adjacency",
     lambda: edgediff.edgediff(P0.A, P0.y, scipy.sparse.csr_matrix(
         ([1.0, np.nan], ([0, 1], [1, 3])), shape=(6, 6)), 1.0, 1.0), ValueError,
     "edges as a scipy.sparse adjacency matrix must hold finite weights; edges[1, 3] is NaN"),
], ids=lambda value: value if isinstance(value, str) else "")
def test_messages_name_what_was_given(what, run, exception, message):
    with pytest.raises(exception) as caught:
        run()
    assert str(caught.value) == message


def test_option_names_are_shown_whole_and_estimator_names_suggest_options(problem):
    with pytest.warns(edgediff.UnknownOptionWarning) as record:
        call("edgediff", problem, **{"rho\0x": 2, "a_max_iter": 5, "warm_start": False})
    assert [str(entry.message) for entry in record] == [
        "rho\\x00x is not an option and is ignored",
        "a_max_iter is not an option and is ignored; did you mean 'aMaxIter'?",
        "warm_start is not an option and is ignored; did you mean 'warmStart'?"]


def test_the_documentation_says_a_bad_rho_is_refused():
    for function in [edgediff.solve] + [getattr(edgediff, name) for name in SOLVERS]:
        doc = " ".join(function.__doc__.split())
        assert "A rho that is not positive and finite is refused (ValueError)" in doc
        assert "(rho <= 0 or data that are not finite)" not in doc
