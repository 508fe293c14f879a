"""The seven solver functions and solve(): results, shapes, λ paths, the info
dicts, what is read in place and what is copied, and the edge forms."""

import math
import io
import os
import sys
from pathlib import Path

import numpy as np
import pytest
import scipy.sparse

import edgediff
from problems import CAPPED, OUTER, SOLVERS, same_bits


def run(name, P, **changes):
    arguments = dict(A=P.A, y=P.y, edges=P.edges, lambda1=P.lambda1, lambda2=P.lambda2)
    options = {"wt": P.wt}
    for key, value in changes.items():
        (arguments if key in arguments else options)[key] = value
    return edgediff.solve(name, arguments.pop("A"), arguments.pop("y"), arguments.pop("edges"),
                          arguments.pop("lambda1"), arguments.pop("lambda2"), **options)


@pytest.mark.parametrize("name", SOLVERS)
def test_each_function_is_solve_by_its_name(name, problem):
    function = getattr(edgediff, name)
    assert function.__name__ == name
    assert name in function.__doc__ and "scipy.sparse" in function.__doc__
    x = function(problem.A, problem.y, problem.edges, problem.lambda1, problem.lambda2,
                 wt=problem.wt)
    assert x.shape == (problem.p,) and x.dtype == np.float64 and np.all(np.isfinite(x))
    assert same_bits(x, run(name, problem))
    # The solvers differ: the same call through another name gives other numbers.
    others = [other for other in SOLVERS if other != name]
    assert not any(same_bits(x, run(other, problem)) for other in others[:1])


def test_the_worked_example():
    A = np.array([[1, 1], [1, 0], [0, 1], [0, 1]], dtype=float)
    y = np.array([1.0, 2, 3, 4])
    # The MEX help's example: about [0; 2.333] (the minimiser is (0, 7/3)).
    x = edgediff.edgediff(A, y, [[0, 1]], 0.5, 0.5, wt=-1, rho=1)
    np.testing.assert_allclose(x, [0, 7 / 3], atol=6e-4)
    x = edgediff.edgediff(A, y, [[0, 1]], 0.5, 0.5, wt=-1, rho=1, aMaxIter=1)
    np.testing.assert_allclose(x, [0, 1.125], atol=1e-12)


def test_unknown_solver_name(problem):
    with pytest.raises(ValueError, match="unknown solver 'lasso'"):
        edgediff.solve("lasso", problem.A, problem.y, problem.edges, 1, 1)


@pytest.mark.parametrize("name", SOLVERS)
def test_lambda_paths(name, problem):
    lambda1 = np.array([0.1, 0.3, 0.6])
    x, info = edgediff.solve(name, problem.A, problem.y, problem.edges, lambda1, problem.lambda2,
                             wt=problem.wt, warmStart=0, return_info=True)
    assert x.shape == (problem.p, 3) and x.flags.f_contiguous
    assert isinstance(info, list) and len(info) == 3
    # Without warm starts, column k is the single solve with pair k.
    for k in range(3):
        single = run(name, problem, lambda1=lambda1[k])
        assert same_bits(x[:, k], single), k
    # A scalar pairs with every value of the other; a length-1 vector still
    # gives a (p, 1) x.
    both = edgediff.solve(name, problem.A, problem.y, problem.edges, lambda1,
                          np.full(3, problem.lambda2), wt=problem.wt, warmStart=0)
    assert same_bits(both, x)
    one = edgediff.solve(name, problem.A, problem.y, problem.edges, [0.3], problem.lambda2,
                         wt=problem.wt)
    assert one.shape == (problem.p, 1) and same_bits(one[:, 0], run(name, problem, lambda1=0.3))
    with pytest.raises(ValueError, match="must have the same number of values"):
        edgediff.solve(name, problem.A, problem.y, problem.edges, [1, 2], [1, 2, 3])


@pytest.mark.parametrize("name", SOLVERS)
def test_info(name, problem):
    # rho=5 alone: the classic stop (the plug-ins' default call).
    x, info = run(name, problem, rho=5, return_info=True)
    assert set(info) == {"status", "solver", "iterations", "passes", "objective",
                         "objectiveTrace", "residual", "change", "limitedSolves", "relPrimal",
                         "relDual", "finalRho", "gap", "workingSetSize", "workingSetRounds",
                         "setupSeconds", "solveSeconds"}
    assert info["workingSetSize"] == 0 and info["workingSetRounds"] == 0  # no aRelTol
    assert math.isnan(info["gap"])  # the classic stop certifies nothing
    assert info["limitedSolves"] == 0 and info["finalRho"] == 5.0
    assert info["status"] in ("converged", "iterationLimit", "passLimit")
    assert info["solver"] == "dense"
    assert info["iterations"].dtype == np.int64 and np.all(info["iterations"] >= 1)
    if name in OUTER:
        assert info["passes"] == len(info["iterations"]) == len(info["objectiveTrace"]) >= 1
        assert info["objective"] == info["objectiveTrace"][-1]
    else:
        assert info["passes"] == 0 and len(info["iterations"]) == 1
    assert info["setupSeconds"] >= 0 and info["solveSeconds"] >= 0
    assert same_bits(x, run(name, problem, rho=5))
    # One ADMM iteration per solve, and the limits named in the status.
    _, limited = run(name, problem, aMaxIter=1, aTol=0, maxIter=2, tol=0, return_info=True)
    assert np.all(limited["iterations"] == 1)
    assert limited["status"] == ("passLimit" if name in OUTER else "iterationLimit")
    assert limited["limitedSolves"] == len(limited["iterations"])


@pytest.mark.parametrize("name", SOLVERS)
def test_the_relative_stop_and_rho_auto(name, problem):
    # rho='auto' alone takes aRelTol=1e-6; aRelTol alone takes rho='auto';
    # under aRelTol, aTol is not read.
    x, info = run(name, problem, rho="auto", return_info=True)
    assert same_bits(x, run(name, problem, aRelTol=1e-6))
    assert same_bits(x, run(name, problem, aRelTol=1e-6, rho="auto", aTol=0.5))
    assert info["status"] == "converged" and info["limitedSolves"] == 0
    assert 0 <= info["relPrimal"] <= 1e-6 and 0 <= info["relDual"] <= 1e-6
    assert info["finalRho"] > 0 and info["finalRho"] != 5.0
    # A looser tolerance is read: another answer, or, where both end at the
    # exact minimiser on the solution's pattern (the signed family), the
    # same bits after fewer iterations.
    loose, looser = run(name, problem, aRelTol=1e-3, return_info=True)
    assert not same_bits(x, loose) or \
        np.sum(looser["iterations"]) < np.sum(info["iterations"])
    # A numeric rho with aRelTol stays fixed.
    _, fixed = run(name, problem, aRelTol=1e-6, rho=2.5, return_info=True)
    assert fixed["finalRho"] == 2.5 and fixed["relPrimal"] <= 1e-6
    # The answer in other units is the same answer scaled: y*c gives x*c
    # (tau*c; lambdas of capped terms by c^2, the others by c).
    c = 1000.0
    capped1 = name in ("edgediff_capcoef", "edgediff_capboth", "edgemag_capboth")
    capped2 = name in ("edgediff_capedge", "edgediff_capboth", "edgemag_capboth")
    scaled = run(name, problem, y=problem.y * c, tau=0.15 * c,
                 lambda1=problem.lambda1 * (c * c if capped1 else c),
                 lambda2=problem.lambda2 * (c * c if capped2 else c), aRelTol=1e-6)
    np.testing.assert_allclose(scaled / c, x, rtol=0, atol=1e-5 * np.linalg.norm(x))
    # No solve meets its test in 3 iterations: every one is counted.
    _, few = run(name, problem, aRelTol=1e-6, aMaxIter=3, return_info=True)
    assert few["status"] == "iterationLimit"
    assert few["limitedSolves"] == len(few["iterations"]) >= 1


def test_options_none_take_their_defaults(problem):
    # With no accuracy option: aRelTol 1e-6; with rho or aTol: the classic
    # stop, rho 5 and aTol 0.001 by default.
    written = dict(aRelTol=1e-6, aMaxIter=1000, maxIter=100, tol=0.001, tau=0.15,
                   x0=np.zeros(problem.p))
    classic = dict(written, rho=5, aTol=0.001)
    del classic["aRelTol"]
    for name in SOLVERS:
        default = run(name, problem)
        assert same_bits(default, run(name, problem, **written)), name
        assert same_bits(default, run(name, problem, rho=None, x0=None, solver=None,
                                      aTol=None, aRelTol=None)), name
        assert not same_bits(default, run(name, problem, rho=5)), name
        assert same_bits(run(name, problem, rho=5), run(name, problem, **classic)), name
        assert same_bits(run(name, problem, aTol=0.001), run(name, problem, **classic)), name
        assert not same_bits(run(name, problem, rho=5), run(name, problem, rho=4.9)), name
    # tau reaches the capped solvers: at tau = 1 their minimisers move (a cap
    # between the coefficients' sizes). Next to the default 0.15, a tau of
    # 0.14 can cap the same terms, and then the certified answers agree to
    # rounding or exactly (edgemag_capboth's, by its pattern solve).
    for name in CAPPED:
        moved = run(name, problem, tau=1.0) - run(name, problem)
        assert np.max(np.abs(moved)) > 1e-3, name


# Each way of passing A: (description, transform, read in place).
LAYOUTS = [
    ("float64 Fortran-ordered", lambda A: np.asfortranarray(A), True),
    ("float64 C-ordered", lambda A: np.ascontiguousarray(A), False),
    ("a Fortran-ordered slice",
     lambda A: np.asfortranarray(np.hstack([A, A]))[:, :A.shape[1]], True),
    ("a strided view", lambda A: np.asfortranarray(np.vstack([A, A]))[::2], False),
    ("nested lists", lambda A: A.tolist(), False),
    ("read-only", lambda A: read_only(np.asfortranarray(A)), True),
]


def read_only(array):
    array.setflags(write=False)
    return array


@pytest.mark.parametrize("what, transform, in_place", LAYOUTS, ids=[row[0] for row in LAYOUTS])
def test_what_is_read_in_place_and_what_is_copied(what, transform, in_place, problem):
    A = transform(problem.A)
    core = edgediff._core.core_array(A)
    assert core.flags.f_contiguous and core.dtype == np.float64
    assert (core is A) == in_place, what
    assert np.array_equal(core, problem.A if what != "a strided view" else np.asarray(A))
    if what != "a strided view":
        for name in SOLVERS:
            assert same_bits(run(name, problem, A=A), run(name, problem)), name


def test_integer_and_float32_values_are_converted(problem):
    A = np.round(problem.A * 4)
    y = np.round(problem.y * 4)
    reference = run("edgediff", problem, A=A, y=y)
    for converted_A, converted_y in [(A.astype(np.int32), y.astype(np.int64)),
                                     (A.astype(np.float32), y.astype(np.float32)),
                                     (A.astype(np.int8), y.tolist())]:
        assert same_bits(run("edgediff", problem, A=converted_A, y=converted_y), reference)
    assert edgediff._core.core_array("text") is None
    assert edgediff._core.core_array(np.ones(2, dtype=complex)) is None
    assert edgediff._core.core_array(np.ones(2, dtype=bool)) is None


def test_switches_take_booleans(problem, capsys):
    for name in SOLVERS:
        path = dict(lambda1=[0.1, 0.3])
        assert same_bits(run(name, problem, warmStart=False, **path),
                         run(name, problem, warmStart=0, **path)), name
        assert same_bits(run(name, problem, warmStart=np.True_, **path),
                         run(name, problem, **path)), name
        run(name, problem, verbose=True)
        assert capsys.readouterr().out.startswith("set-up (dense route)"), name
    # On this path the warm start changes edgemag's second column, so False
    # is seen as off and not taken for the default.
    path = dict(lambda1=[0.1, 0.3])
    assert not same_bits(run("edgemag", problem, warmStart=False, **path),
                         run("edgemag", problem, **path))


def test_inputs_are_not_written(problem):
    A, y, wt, x0 = problem.A.copy(), problem.y.copy(), problem.wt.copy(), np.ones(problem.p)
    for name in SOLVERS:
        edgediff.solve(name, A, y, problem.edges, [0.1, 0.2], 0.3, wt=wt, x0=x0)
    assert np.array_equal(A, problem.A) and np.array_equal(y, problem.y)
    assert np.array_equal(wt, problem.wt) and np.array_equal(x0, np.ones(problem.p))


def edge_forms(P):
    pairs = P.edges
    adjacency = scipy.sparse.coo_matrix((P.wt, (pairs[:, 0], pairs[:, 1])), shape=(P.p, P.p))
    strided = np.zeros((5, 4), dtype=np.int64)
    strided[:, ::2] = pairs
    return [
        ("int64 pairs", pairs, True),
        ("int32 pairs", pairs.astype(np.int32), True),
        ("uint8 pairs", pairs.astype(np.uint8), True),
        ("a list of pairs", pairs.tolist(), True),
        ("a strided int64 view", strided[:, ::2], True),
        ("the transpose of a 2-by-m array", np.ascontiguousarray(pairs.T).T, True),
        ("an upper-triangular adjacency", adjacency.tocsr(), False),
        ("a symmetric adjacency", (adjacency + adjacency.T).tocsc(), False),
        ("an adjacency with a diagonal and explicit zeros",
         adjacency + scipy.sparse.diags(np.ones(P.p)) + scipy.sparse.coo_matrix(
             ([0.0], ([0], [3])), shape=(P.p, P.p)), False),
    ]


def test_edge_forms_give_the_same_call(problem):
    for name in SOLVERS:
        reference = run(name, problem)
        for what, edges, with_wt in edge_forms(problem):
            changes = {"edges": edges}
            if not with_wt:
                changes["wt"] = None
            assert same_bits(run(name, problem, **changes), reference), (name, what)


def test_no_edges(problem):
    for name in SOLVERS:
        reference = run(name, problem, edges=None, wt=None)
        for empty in ([], np.empty((0, 2), dtype=np.int64), np.zeros((2, 0)),
                      scipy.sparse.csr_matrix((problem.p, problem.p))):
            assert same_bits(run(name, problem, edges=empty, wt=None), reference), name


# (description, changes, exception, message pattern, reason)
EDGE_ERRORS = [
    ("float endpoints", {"edges": np.array([[0.0, 1.0]])}, TypeError,
     r"edges must be an \(m, 2\) integer array of 0-based index pairs.*got a float64 array of "
     r"shape \(1, 2\)", "invalidInput"),
    ("the MEX's 2-by-m form", {"edges": np.array([[0, 1, 2], [1, 2, 3]])}, ValueError,
     r"edges must be an \(m, 2\) array, one edge per row; got shape \(2, 3\) \(did you mean "
     r"edges.T\?\)", "invalidInput"),
    ("three columns", {"edges": np.zeros((4, 3), dtype=int)}, ValueError,
     r"got shape \(4, 3\)$", "invalidInput"),
    ("an endpoint p", {"edges": [[0, 6]]}, ValueError,
     r"^edges has \[0, 1\] = 6, which is not a column of A: endpoints must lie in 0..5$",
     "invalidInput"),
    ("a negative endpoint", {"edges": [[0, 1], [-1, 2]]}, ValueError,
     r"^edges has \[1, 0\] = -1, which is not a column of A", "invalidInput"),
    ("a uint64 endpoint past int64", {"edges": np.array([[0, 2**64 - 1]], dtype=np.uint64)},
     ValueError, r"= 9223372036854775807, which is not a column of A", "invalidInput"),
    ("text", {"edges": "0 1"}, TypeError, r"got a str$", "invalidInput"),
    ("an adjacency of the wrong size", {"edges": scipy.sparse.eye(5), "wt": None}, ValueError,
     r"must be p-by-p, p = 6 .*got shape \(5, 5\)", None),
    ("an adjacency with wt", {"edges": scipy.sparse.eye(6)}, ValueError,
     r"wt must not be given with a scipy.sparse adjacency matrix", None),
    ("a complex adjacency", {"edges": scipy.sparse.eye(6, dtype=complex), "wt": None}, TypeError,
     r"must hold real weights; got dtype complex128", None),
]


@pytest.mark.parametrize("what, changes, exception, pattern, reason", EDGE_ERRORS,
                         ids=[row[0] for row in EDGE_ERRORS])
def test_edge_errors(what, changes, exception, pattern, reason, problem):
    with pytest.raises(exception, match=pattern) as caught:
        run("edgediff", problem, **changes)
    assert getattr(caught.value, "reason", None) == reason


def test_verbose_lines_and_the_factorisation_message_reach_sys_stdout(problem, capsys):
    run("edgediff_capboth", problem, verbose=1)
    printed = capsys.readouterr().out
    assert printed.startswith("set-up (dense route):") and "pass     1" in printed
    run("edgediff_capboth", problem)
    assert capsys.readouterr().out == ""
    x0 = np.arange(1.0, problem.p + 3)
    for name in SOLVERS:
        x, info = run(name, problem, A=problem.A * 1e200, x0=x0, solver="dense", rho=5,
                      return_info=True)
        assert capsys.readouterr().out == "Chol factorization fails\n", name
        assert np.array_equal(x, x0[:problem.p]) and info["status"] == "factorizationFailed"


def test_a_failed_factorisation_on_working_sets_is_reported_as_such(problem, capsys):
    # A'A overflows in the factorisation; with working sets (aRelTol, and the
    # estimator's defaults) the systems are built along the path, and a
    # failure there ends the call as without them.
    rng = np.random.default_rng(7)
    A = rng.standard_normal((30, 12)) * 1e200
    y = A[:, :4].sum(axis=1) / 1e200
    chain = np.column_stack([np.arange(11), np.arange(1, 12)])
    x0 = np.linspace(-1.0, 1.0, 12)
    for name in SOLVERS:
        for working_set in ("auto", "off"):
            x, info = edgediff.solve(name, A, y, chain, [0.5, 0.25], 0.5, aRelTol=1e-6, x0=x0,
                                     workingSet=working_set, return_info=True)
            assert capsys.readouterr().out == "Chol factorization fails\n", (name, working_set)
            assert [pair["status"] for pair in info] == ["factorizationFailed"] * 2, name
            assert np.array_equal(x, np.column_stack([x0, x0])), name
        model = edgediff.EdgeDiffRegressor(penalty=name, lambda1=0.5, lambda2=0.5,
                                           edges=chain).fit(A, y)
        assert capsys.readouterr().out == "Chol factorization fails\n", name
        assert model.info_["status"] == "factorizationFailed", name


def test_a_failing_stdout_loses_the_line_not_the_call(problem, monkeypatch):
    class Broken(io.StringIO):
        def write(self, text):
            raise OSError("no console")

    monkeypatch.setattr(sys, "stdout", Broken())
    x = run("edgemag", problem, verbose=1)
    monkeypatch.undo()
    assert same_bits(x, run("edgemag", problem))


def test_version_and_build_info():
    """__version__ and build_info() say what the module was built from and with."""
    version = (Path(__file__).resolve().parents[2] / "VERSION").read_text().splitlines()[0].strip()
    assert edgediff.__version__ == version
    build = edgediff.build_info()
    assert set(build) == {"version", "host", "blas", "blas_threads", "cholmod", "cholmod_version",
                          "definitions", "usable_cpus", "blas_pool", "threaded_work"}
    listed = [line.strip() for line in
              (Path(__file__).resolve().parents[2] / "BUILD_DEFINITIONS").read_text().splitlines()
              if line[:1].isupper()]
    assert build["definitions"] == " ".join(listed)
    assert build["version"] == version and build["host"] == "python"
    assert build["blas"].startswith("OpenBLAS ") and "USE64BITINT" in build["blas"]
    assert build["cholmod"] is True and build["cholmod_version"].count(".") == 2
    threads = os.environ.get("OPENBLAS_NUM_THREADS")
    if threads:
        assert build["blas_threads"] == int(threads)
    else:
        assert build["blas_threads"] >= 1
