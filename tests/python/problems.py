"""What the Python tests share: the small problem of the Octave suite (12
samples, 6 coefficients, 5 edges of mixed signs) in the Python forms, and
exact comparison of float64 arrays."""

import numpy as np
import edgediff

SOLVERS = edgediff.SOLVERS
CAPPED = tuple(name for name in SOLVERS if edgediff._core.plugin_traits(name)["reads_tau"])
OUTER = tuple(name for name in SOLVERS if edgediff._core.plugin_traits(name)["outer_loop"])


class SmallProblem:
    def __init__(self):
        n, p = 12, 6
        rows = np.arange(1, n + 1)[:, None]
        cols = np.arange(1, p + 1)[None, :]
        self.A = np.asfortranarray(np.sin(rows * cols * 0.37) + 0.2 * np.cos(rows * 0.5))
        self.y = self.A @ np.array([1.5, 1.4, 0, 0, -1, 1]) + 0.1 * np.cos(np.arange(1, n + 1))
        self.edges = np.array([[0, 1], [1, 2], [2, 3], [3, 4], [4, 5]], dtype=np.int64)
        self.wt = np.array([1, -1, 0.5, 2, -0.7])
        self.lambda1 = 0.3
        self.lambda2 = 0.4
        self.n, self.p = n, p


def bits(x):
    """The bit patterns of a float64 array, for exact comparisons."""
    return np.ascontiguousarray(x, dtype=np.float64).view(np.uint64)


def same_bits(a, b):
    return np.shape(a) == np.shape(b) and np.array_equal(bits(a), bits(b))
