"""scipy.sparse designs: the x of the dense copy for every solver, route,
stop and format; bad sparse input; the caller's matrix left as it was;
speye on a chain; implicit centring and scaling; the estimators."""

import numpy as np
import pytest
import scipy.sparse as sp

import edgediff
from problems import SOLVERS, same_bits


def sparse_problem(n, p, seed):
    """A third of the entries zero, a chain with mixed signs plus a chord."""
    rng = np.random.default_rng(seed)
    A = rng.standard_normal((n, p)) * (rng.random((n, p)) < 0.6)
    A = np.asfortranarray(A)
    y = A @ np.concatenate([np.full(3, 1.5), np.zeros(p - 5), [-1.0, 1.0]]) \
        + 0.1 * rng.standard_normal(n)
    edges = np.array([[k, k + 1] for k in range(p - 1)] + [[0, p - 1]], dtype=np.int64)
    wt = np.where(np.arange(p) % 3 == 1, -0.5, 1.0)
    return A, y, edges, wt


def relative_gap(a, b):
    return np.linalg.norm(np.ravel(a) - np.ravel(b)) / max(np.linalg.norm(np.ravel(b)), 1e-300)


# A tight stop: a rounding difference in A'y (the sparse sums run in another
# order than dgemv's) may move a loose stop test by an iteration.
STOPS = {"aTol": {"aTol": 1e-10, "aMaxIter": 50000},
         "aRelTol, working sets": {"aRelTol": 1e-12, "workingSet": "auto"}}


@pytest.mark.parametrize("name", SOLVERS)
@pytest.mark.parametrize("shape", [(14, 8), (10, 30)], ids=["tall", "wide"])
@pytest.mark.parametrize("solver", ["dense", "lowrank"])
@pytest.mark.parametrize("stop", sorted(STOPS))
def test_sparse_gives_the_x_of_its_dense_copy(name, shape, solver, stop):
    A, y, edges, wt = sparse_problem(*shape, seed=3)
    options = dict(STOPS[stop], wt=wt, tau=0.3, solver=solver)
    lambda1, lambda2 = [0.6, 0.3, 0.15], 0.3
    dense, dense_info = edgediff.solve(name, A, y, edges, lambda1, lambda2, return_info=True,
                                       **options)
    results = {fmt: edgediff.solve(name, sp.csc_matrix(A).asformat(fmt), y, edges, lambda1,
                                   lambda2, return_info=True, **options)
               for fmt in ("csc", "csr", "coo")}
    x, info = results["csc"]
    same_iterations = all(np.array_equal(a["iterations"], b["iterations"])
                          for a, b in zip(info, dense_info))
    bound = 1e-11 if solver == "lowrank" and shape[1] < shape[0] else 1e-12
    assert relative_gap(x, dense) <= (bound if same_iterations else 1e-10)
    assert [i["solver"] for i in info] == [i["solver"] for i in dense_info]
    assert [i["passes"] for i in info] == [i["passes"] for i in dense_info]
    # Every format becomes the same CSC arrays: the same bits.
    for fmt in ("csr", "coo"):
        assert same_bits(results[fmt][0], x)


def test_conversions_never_write_the_callers_matrix():
    A, y, edges, wt = sparse_problem(12, 6, seed=4)
    rows, cols = np.nonzero(A)
    values = A[rows, cols]
    # COO in a shuffled order, one entry split into two halves (a duplicate).
    order = np.random.default_rng(5).permutation(rows.size)
    r, c, v = rows[order], cols[order], values[order].copy()
    v[0] /= 2
    coo = sp.coo_matrix((np.append(v, v[0]), (np.append(r, r[0]), np.append(c, c[0]))),
                        shape=A.shape)
    # CSC whose row indices run backwards in each column.
    csc = sp.csc_matrix(A)
    indices, data = csc.indices.copy(), csc.data.copy()
    for j in range(A.shape[1]):
        lo, hi = csc.indptr[j], csc.indptr[j + 1]
        indices[lo:hi], data[lo:hi] = indices[lo:hi][::-1], data[lo:hi][::-1]
    unsorted = sp.csc_matrix((data, indices, csc.indptr.copy()), shape=A.shape)
    # An explicitly stored zero in every column.
    zeros = sp.coo_matrix((np.append(values, np.zeros(6)),
                           (np.append(rows, np.zeros(6, dtype=int) + 11),
                            np.append(cols, np.arange(6)))), shape=A.shape).tocsc()
    zeros.sum_duplicates()
    assert zeros.nnz > np.count_nonzero(A)  # the zeros are stored
    expected = edgediff.edgediff(A, y, edges, 0.3, 0.4, wt=wt, aRelTol=1e-12)
    for matrix in (coo, unsorted, sp.csr_matrix(A), zeros):
        before = {key: np.copy(getattr(matrix, key)) for key in
                  ("data", "indices", "indptr", "row", "col") if hasattr(matrix, key)}
        x = edgediff.edgediff(matrix, y, edges, 0.3, 0.4, wt=wt, aRelTol=1e-12)
        assert relative_gap(x, expected) <= 1e-12
        for key, value in before.items():
            assert np.array_equal(getattr(matrix, key), value), key


def test_integer_sparse_matrices_are_read_as_doubles():
    A, y, edges, wt = sparse_problem(12, 6, seed=6)
    counts = np.round(3 * A)
    x_int = edgediff.edgemax(sp.csr_matrix(counts.astype(np.int32)), y, edges, 0.2, 0.2, wt=wt)
    x_float = edgediff.edgemax(sp.csc_matrix(counts), y, edges, 0.2, 0.2, wt=wt)
    assert same_bits(x_int, x_float)


def stored(data, rows, cols, shape=(12, 6)):
    return sp.coo_matrix((np.asarray(data, dtype=float), (rows, cols)), shape=shape)


@pytest.mark.parametrize("matrix, exception, message", [
    (stored([1.0, np.nan], [0, 7], [0, 2]), ValueError, "A must be finite; A[7, 2] is NaN"),
    (stored([1.0, np.inf, 2.0], [3, 3, 1], [4, 4, 0]), ValueError,
     "A must be finite; A[3, 4] is Inf"),  # a duplicate whose sum is infinite
    (sp.csc_matrix(np.eye(12, 6) > 0), TypeError,
     "A must be a real double matrix (full or sparse); got a scipy.sparse matrix of shape "
     "(12, 6) and dtype bool (convert with .astype(float))"),
    (sp.csr_matrix(np.eye(12, 6) * 1j), TypeError, "and dtype complex128"),
    (sp.csc_matrix(np.ones((12, 6, ))).reshape(6, 12), ValueError,
     "y must have at least 6 values|y must have one value per row of A"),
], ids=["NaN stored", "Inf from duplicates", "pattern (bool)", "complex", "transposed"])
def test_bad_sparse_input_is_refused_with_its_position(matrix, exception, message):
    y = np.ones(12)
    with pytest.raises(exception, match=message.replace("(", r"\(").replace(")", r"\)")
                       .replace("[", r"\[").replace("]", r"\]") if "|" not in message
                       else message):
        edgediff.edgediff(matrix, y, None, 0.1, 0.1)


def test_a_broken_csc_structure_is_refused():
    A = sp.csc_matrix(np.eye(12, 6))
    broken = sp.csc_matrix((A.data, A.indices.copy(), A.indptr), shape=A.shape)
    broken.indices[2] = 40  # a row outside A, past scipy's own checks
    broken.has_canonical_format = True
    with pytest.raises(ValueError, match="invalid structure: the row indices of column 2"):
        edgediff.edgediff(broken, np.ones(12), None, 0.1, 0.1)


def test_speye_on_a_chain_is_the_dense_identity():
    p = 3000
    t = np.arange(p)
    y = np.sin(t / 60) + ((t % 500) < 250)
    edges = np.column_stack([t[:-1], t[1:]])
    xs, si = edgediff.edgediff(sp.identity(p, format="csr"), y, edges, 0.0, 0.8,
                               return_info=True, aRelTol=1e-10)
    xd, di = edgediff.edgediff(np.eye(p), y, edges, 0.0, 0.8, return_info=True, aRelTol=1e-10)
    assert si["solver"] == di["solver"] == "chain"
    assert same_bits(xs, xd)


@pytest.mark.parametrize("matrix", [
    sp.identity(25),                                          # DIA, the main diagonal of ones
    sp.diags(np.linspace(0.5, 3.0, 25)),                      # DIA, another main diagonal
    sp.diags(np.where(np.arange(25) % 7 == 3, 0.0, 1.0)),     # a zero on it: scipy converts
    sp.diags([np.ones(25), np.full(24, 0.3)], [0, 1]),        # a second diagonal: scipy converts
], ids=["identity", "diagonal", "zero on the diagonal", "two diagonals"])
def test_dia_matrices_give_the_bits_of_their_csc_form(matrix):
    p = matrix.shape[0]
    t = np.arange(p)
    y = np.cos(t / 3.0) * 4 + t / 10
    edges = np.column_stack([t[:-1], t[1:]])
    for lambda1 in (0.0, 0.2):
        x, info = edgediff.edgediff(matrix, y, edges, lambda1, 0.6, return_info=True,
                                    aRelTol=1e-10)
        xc, ic = edgediff.edgediff(matrix.tocsc(), y, edges, lambda1, 0.6, return_info=True,
                                   aRelTol=1e-10)
        assert info["solver"] == ic["solver"]
        assert same_bits(x, xc)
        xd = edgediff.edgediff(matrix.toarray(), y, edges, lambda1, 0.6, aRelTol=1e-10)
        assert relative_gap(x, xd) <= 1e-7


@pytest.mark.parametrize("name", ["edgediff", "edgemax", "edgemag_capboth"])
@pytest.mark.parametrize("solver", ["dense", "lowrank"])
def test_center_and_scale_are_the_dense_standardised_design(name, solver):
    A, y, edges, wt = sparse_problem(10, 30, seed=7)
    center = A.mean(axis=0)
    scale = np.sqrt(np.mean((A - center) ** 2, axis=0))
    options = dict(wt=wt, tau=0.3, solver=solver, aRelTol=1e-12)
    dense = edgediff.solve(name, np.asfortranarray((A - center) / scale), y, edges, [0.5, 0.2],
                           0.3, **options)
    implicit = edgediff.solve(name, sp.csc_matrix(A), y, edges, [0.5, 0.2], 0.3, center=center,
                              scale=scale, **options)
    assert relative_gap(implicit, dense) <= 1e-10


def test_center_and_scale_are_checked():
    A, y, edges, wt = sparse_problem(12, 6, seed=8)
    with pytest.raises(ValueError, match="center applies to a sparse A only"):
        edgediff.edgediff(A, y, edges, 0.1, 0.1, center=np.zeros(6))
    with pytest.raises(ValueError, match=r"scale must be positive; scale\[2\] is 0"):
        edgediff.edgediff(sp.csc_matrix(A), y, edges, 0.1, 0.1,
                          scale=np.array([1, 1, 0, 1, 1, 1.0]))


@pytest.mark.parametrize("fit_intercept", [True, False])
@pytest.mark.parametrize("standardize", [True, False])
def test_estimators_take_a_sparse_x(fit_intercept, standardize):
    A, y, edges, _ = sparse_problem(40, 12, seed=9)
    A = A + 0.5 * (A != 0)  # columns with a mean far from zero
    y = y + 3.0
    common = dict(edges=edges, fit_intercept=fit_intercept, standardize=standardize,
                  a_rel_tol=1e-11, a_max_iter=100000)
    dense = edgediff.EdgeDiffRegressor(lambda1=0.02, lambda2=0.02, **common).fit(A, y)
    sparse = edgediff.EdgeDiffRegressor(lambda1=0.02, lambda2=0.02, **common).fit(
        sp.csr_matrix(A), y)
    assert relative_gap(sparse.coef_, dense.coef_) <= 1e-8
    assert abs(sparse.intercept_ - dense.intercept_) <= 1e-8 * max(1.0, abs(dense.intercept_))
    assert np.allclose(sparse.predict(sp.csc_matrix(A)), dense.predict(A), rtol=1e-8, atol=1e-8)

    folds = [(np.flatnonzero(np.arange(40) % 4 != k), np.flatnonzero(np.arange(40) % 4 == k))
             for k in range(4)]
    cv_common = dict(edges=edges, cv=folds, n_lambdas=5, fit_intercept=fit_intercept,
                     standardize=standardize, a_rel_tol=1e-11, a_max_iter=100000)
    cv_dense = edgediff.EdgeDiffCV(**cv_common).fit(A, y)
    cv_sparse = edgediff.EdgeDiffCV(**cv_common).fit(sp.csc_matrix(A), y)
    assert np.allclose(cv_sparse.lambdas_, cv_dense.lambdas_, rtol=1e-12)
    assert np.allclose(cv_sparse.mse_path_, cv_dense.mse_path_, rtol=1e-7)
    assert cv_sparse.index_ == cv_dense.index_
    assert relative_gap(cv_sparse.coef_, cv_dense.coef_) <= 1e-7


@pytest.mark.parametrize("standardize", [True, False])
def test_sample_weight_with_a_sparse_x_and_an_intercept_is_the_dense_fit(standardize):
    A, y, edges, _ = sparse_problem(20, 6, seed=10)
    A = A + 0.5 * (A != 0)
    w = np.linspace(1, 2, 20)
    w[3] = 0.0
    model = edgediff.EdgeDiffRegressor(edges=edges, standardize=standardize, a_rel_tol=1e-12,
                                       a_max_iter=1000000)
    dense = model.fit(A, y, sample_weight=w)
    dense_coef, dense_intercept = dense.coef_.copy(), dense.intercept_
    sparse = model.fit(sp.csr_matrix(A), y, sample_weight=w)
    assert np.max(np.abs(dense_coef)) > 0
    assert relative_gap(sparse.coef_, dense_coef) <= 1e-8
    assert abs(sparse.intercept_ - dense_intercept) <= 1e-8 * max(1.0, abs(dense_intercept))
    weighted = edgediff.EdgeDiffRegressor(edges=edges, fit_intercept=False, a_rel_tol=1e-11)
    dense = weighted.fit(A, y, sample_weight=w).coef_
    sparse = weighted.fit(sp.csr_matrix(A), y, sample_weight=w).coef_
    assert relative_gap(sparse, dense) <= 1e-8


def glm_labels(A, seed):
    rng = np.random.default_rng(seed)
    eta = 0.7 * (A[:, 0] - A[:, 1])
    return {"binomial": (rng.random(A.shape[0]) < 1 / (1 + np.exp(-eta))).astype(float),
            "poisson": rng.poisson(np.exp(0.5 * eta)).astype(float)}


@pytest.mark.parametrize("family", ["binomial", "poisson"])
@pytest.mark.parametrize("name", ["edgediff", "edgemax", "edgemag_capboth"])
def test_model_options_with_a_sparse_a_give_the_fit_of_the_dense_copy(family, name):
    A, _, edges, wt = sparse_problem(30, 16, seed=12)
    y = glm_labels(A, 13)[family]
    rng = np.random.default_rng(14)
    options = dict(wt=wt, tau=0.3, family=family, weights=rng.uniform(0.2, 2.0, 30),
                   offset=0.2 * rng.standard_normal(30), intercept=True, aRelTol=1e-12,
                   aMaxIter=1000000)
    lambda1, lambda2 = [0.5, 0.25], 0.1
    dense, dense_info = edgediff.solve(name, A, y, edges, lambda1, lambda2, return_info=True,
                                       **options)
    for fmt in ("csc", "csr"):
        x, info = edgediff.solve(name, sp.csc_matrix(A).asformat(fmt), y, edges, lambda1,
                                 lambda2, return_info=True, **options)
        assert np.max(np.abs(dense)) > 0
        assert relative_gap(x, dense) <= 1e-10
        for got, want in zip(info, dense_info):
            assert got["status"] == want["status"]
            assert abs(got["intercept"] - want["intercept"]) <= 1e-10 * max(1.0, abs(want["intercept"]))


@pytest.mark.parametrize("standardize", [True, False])
def test_the_classifier_and_the_poisson_regressor_take_a_sparse_x(standardize):
    A, _, edges, _ = sparse_problem(40, 10, seed=15)
    A = A + 0.5 * (A != 0)
    labels = glm_labels(A, 16)
    w = np.linspace(0.5, 1.5, 40)
    common = dict(edges=edges, lambda1=0.02, lambda2=0.02, standardize=standardize,
                  a_rel_tol=1e-11, a_max_iter=100000)
    models = [(edgediff.EdgeDiffClassifier(**common), labels["binomial"]),
              (edgediff.EdgeDiffRegressor(family="poisson", **common), labels["poisson"])]
    for model, y in models:
        dense = model.fit(A, y, sample_weight=w)
        dense_coef, dense_intercept = dense.coef_.copy(), dense.intercept_
        sparse = model.fit(sp.csr_matrix(A), y, sample_weight=w)
        assert np.max(np.abs(dense_coef)) > 0
        assert relative_gap(sparse.coef_, dense_coef) <= 1e-8
        assert abs(sparse.intercept_ - dense_intercept) <= 1e-8 * max(1.0, abs(dense_intercept))
