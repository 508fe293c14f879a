"""The package's default accuracy and its ConvergenceWarning: a call that
names no accuracy option is solved to aRelTol 1e-6 and converges; a
returned answer that did not converge warns, naming the fix; a converged one
is silent."""

import warnings

import numpy as np
import pytest

import edgediff
from edgediff import ConvergenceWarning, EdgeDiffRegressor
from problems import CAPPED, OUTER, SOLVERS, same_bits


def call(name, P, **options):
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        x, info = edgediff.solve(name, P.A, P.y, P.edges, options.pop("lambda1", P.lambda1),
                                 P.lambda2, wt=P.wt, return_info=True, **options)
    return x, info, [entry for entry in record if entry.category is ConvergenceWarning]


def test_the_warning_class_is_the_packages():
    assert issubclass(ConvergenceWarning, UserWarning)
    assert ConvergenceWarning.__module__ == "edgediff" and "ConvergenceWarning" in edgediff.__all__


@pytest.mark.parametrize("name", SOLVERS)
def test_the_default_is_the_relative_stop_and_converges_silently(name, problem):
    x, info, caught = call(name, problem)
    assert info["status"] == "converged" and not caught
    assert same_bits(x, call(name, problem, aRelTol=1e-6)[0])
    assert 0 <= info["relPrimal"] <= 1e-6 and 0 <= info["relDual"] <= 1e-6
    # rho or aTol alone: the classic stop, rho fixed.
    for classic in ({"rho": 5}, {"aTol": 1e-3}):
        _, info, _ = call(name, problem, **classic)
        assert info["finalRho"] == 5.0 and info["workingSetRounds"] == 0


# (options, the status they end with, what the message says) on the small
# problem; the DC rows for the solvers with an outer loop only.
LIMITS = [
    ({"aMaxIter": 3}, "iterationLimit", "ADMM stopped at its iteration limit (aMaxIter = 3); "
                                        "raise aMaxIter"),
    ({"rho": 5, "aMaxIter": 3}, "iterationLimit", "give aRelTol=1e-6 (the relative stop"),
    ({"maxIter": 1, "tol": 1e-15}, "passLimit", "the DC loop stopped at its pass limit "
                                                "(maxIter = 1); raise maxIter or loosen tol"),
]


@pytest.mark.parametrize("name", SOLVERS)
@pytest.mark.parametrize("options, status, message", LIMITS, ids=["relative", "classic", "DC"])
def test_an_answer_at_a_limit_warns_with_the_fix(name, options, status, message, problem):
    if status == "passLimit" and name not in OUTER:
        pytest.skip("no DC loop")
    x, info, caught = call(name, problem, **options)
    assert info["status"] == status
    assert len(caught) == 1 and caught[0].filename == __file__  # at the caller
    assert str(caught[0].message).startswith("%s did not converge: " % name)
    assert message in str(caught[0].message)
    # The warning changes nothing: the same bits without it.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        assert same_bits(x, edgediff.solve(name, problem.A, problem.y, problem.edges,
                                           problem.lambda1, problem.lambda2, wt=problem.wt,
                                           **options))


# aMaxIter bounds ADMM's iterations and, on the 'cd' route (no edge term in
# the solve), coordinate descent's sweeps: the message names the method of the
# solves that ran out. (edges, lambda1, lambda2, their routes, the message.)
# The capped solvers get a cap above every coefficient (tau = 10), where
# their first pass is the lasso's and two sweeps are too few.
STOPPED = [
    (False, 0.3, 0.0, ["cd"], "coordinate descent stopped at its sweep limit (aMaxIter = 2 "
                              "sweeps); raise aMaxIter"),
    (True, 0.3, 0.4, ["dense"], "ADMM stopped at its iteration limit (aMaxIter = 2); raise "
                                "aMaxIter"),
    (True, [0.3, 0.3], [0.0, 0.4], ["cd", "dense"],
     "ADMM and coordinate descent stopped at their iteration limit (aMaxIter = 2 ADMM "
     "iterations or coordinate sweeps); raise aMaxIter"),
]


@pytest.mark.parametrize("name", SOLVERS)
@pytest.mark.parametrize("with_edges, lambda1, lambda2, routes, message", STOPPED,
                         ids=["cd", "admm", "both"])
def test_the_warning_names_what_stopped(name, with_edges, lambda1, lambda2, routes, message,
                                        problem):
    tau = {"tau": 10.0} if name in CAPPED else {}
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        _, info = edgediff.solve(name, problem.A, problem.y,
                                 problem.edges if with_edges else None, lambda1, lambda2,
                                 wt=problem.wt if with_edges else None, aMaxIter=2,
                                 return_info=True, **tau)
    infos = info if isinstance(info, list) else [info]
    assert [entry["solver"] for entry in infos] == routes
    assert all(entry["status"] == "iterationLimit" for entry in infos)
    caught = [entry for entry in record if entry.category is ConvergenceWarning]
    assert len(caught) == 1 and message in str(caught[0].message)
    if routes == ["cd"]:
        assert "ADMM" not in str(caught[0].message)
    # The estimator says it in its own option names.
    if not with_edges:
        with pytest.warns(ConvergenceWarning) as record:
            EdgeDiffRegressor(penalty=name, lambda1=0.3 / problem.n, lambda2=0.0,
                              tau=tau.get("tau", 0.15), a_max_iter=2, standardize=False,
                              fit_intercept=False).fit(problem.A, problem.y)
        assert "coordinate descent stopped at its sweep limit (a_max_iter = 2 sweeps)" in str(
            record[0].message)


@pytest.mark.parametrize("name", SOLVERS)
def test_the_warning_fires_exactly_when_a_status_is_not_converged(name, problem):
    # Across option sets and lambdas, on paths too: one warning per call
    # with a pair short of convergence, none otherwise.
    settings = [{}, {"rho": 5}, {"rho": 1, "aMaxIter": 50}, {"aRelTol": 1e-9, "aMaxIter": 40},
                {"aTol": 1e-8, "aMaxIter": 200}, {"aMaxIter": 2}]
    seen = set()
    for options in settings:
        for lambda1 in (0.05, [0.6, 0.3, 0.05]):
            x, info, caught = call(name, problem, lambda1=lambda1, **options)
            statuses = [entry["status"] for entry in (info if isinstance(info, list) else [info])]
            failed = [k for k, status in enumerate(statuses) if status != "converged"]
            seen.add(bool(failed))
            assert len(caught) == (1 if failed else 0), (options, lambda1, statuses)
            if failed and len(statuses) > 1:
                assert "at %d of 3 lambda pairs (the first at index %d)" % (
                    len(failed), failed[0]) in str(caught[0].message)
    assert seen == {True, False}  # both kinds of call were met


def test_the_estimator_warns_in_its_own_words_and_keeps_its_default_bits(problem):
    X, y = problem.A, problem.y
    with warnings.catch_warnings():
        warnings.simplefilter("error", ConvergenceWarning)
        default = EdgeDiffRegressor(lambda1=0.01, lambda2=0.01, edges=problem.edges,
                                    weights=problem.wt).fit(X, y)
    assert default.info_["status"] == "converged"
    # The defaults before rho, a_tol and a_rel_tol became None.
    before = EdgeDiffRegressor(lambda1=0.01, lambda2=0.01, edges=problem.edges,
                               weights=problem.wt, rho="auto", a_tol=1e-3,
                               a_rel_tol=1e-6).fit(X, y)
    assert same_bits(default.coef_, before.coef_)
    with pytest.warns(ConvergenceWarning) as record:
        EdgeDiffRegressor(lambda1=0.01, lambda2=0.01, edges=problem.edges, weights=problem.wt,
                          a_max_iter=2).fit(X, y)
    assert len(record) == 1 and record[0].filename == __file__
    assert "raise a_max_iter" in str(record[0].message)
    # rho alone selects the classic stop.
    classic = EdgeDiffRegressor(lambda1=0.01, lambda2=0.01, edges=problem.edges,
                                weights=problem.wt, rho=5).fit(X, y)
    assert classic.info_["finalRho"] == 5.0 and classic.info_["workingSetRounds"] == 0
