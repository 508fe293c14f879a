// The exact proximal operator of the weighted total variation on a chain:
//
//     x = argmin_x 0.5*||x - y||^2 + sum_{k < p-1} lambda_k*|x_{k+1} - x_k|
//
// by the direct algorithm of Condat ("A direct algorithm for 1D total
// variation denoising", IEEE Signal Processing Letters 20(11), 2013), here
// with one weight per edge. It walks the samples once, keeping the range
// [vmin, vmax] that the value of the current segment can still take and the
// dual (the running sum of y - x) at both ends of that range; a segment is
// closed when the next sample leaves no value in the range, and the walk
// restarts after its end. Each sample is passed a small number of times in
// practice (the worst case is quadratic, reached only by contrived signals),
// and nothing but x and the weights is stored. x may be y itself: the walk
// reads a sample before it writes it and never reads it again.
#pragma once

#include <cstdint>

// x (p values; y itself or apart from it) from y (p values) and the p - 1 edge
// weights lambda (edge k joins samples k and k+1; lambda may be null when
// p <= 1). A weight below zero or NaN counts as 0; a weight too large to
// matter (+inf included) is taken at a bound that no optimum reaches, so
// huge weights give the mean of y to rounding. y must be finite.
void proxChainTv(const double* y, const double* lambda, std::uint64_t p, double* x);

// The same, and the dual: u (p - 1 values) with |u_k| <= lambda_k and
// x = y - D'u, where (Dx)_k = x_{k+1} - x_k; that is,
// u_k = sum_{j <= k} (x_j - y_j), clipped to [-lambda_k, lambda_k] against
// rounding (+lambda_k where x steps up after k, -lambda_k where it steps
// down). u may be null.
void proxChainTvWithDual(const double* y, const double* lambda, std::uint64_t p, double* x,
                         double* u);

// The fused problem on a chain with a coefficient weight lambda1 >= 0:
//
//     x = argmin_x 0.5*||x - c||^2 + lambda1*||x||_1 + sum_k lambda_k*|x_{k+1} - x_k|
//
// is the soft-threshold at lambda1 of the TV prox of c (Friedman, Hastie,
// Hoefling and Tibshirani, Ann. Appl. Stat. 2007). Writes x and returns the
// duality gap that certifies it, primal(x) - dual(u, v) >= 0, for the
// dual-feasible pair u (the TV prox's dual) and v (the TV solution clipped to
// [-lambda1, lambda1]); the gap is summed from non-negative terms, so it
// carries no cancellation of the two objectives. One walk does it all: the
// gap's terms are added as each segment closes, and nothing of size p is
// allocated. x may be c.
double proxChainFused(const double* c, const double* lambda, double lambda1, std::uint64_t p,
                      double* x);

// The gap above and the primal objective at x,
//     0.5*||x - c||^2 + lambda1*||x||_1 + scale*sum_k |w_k|*|x_{k+1} - x_k|,
// with its three sums each added in index order (the edge sum over the steps
// that are not 0).
struct ChainFusedSolution {
    double gap = 0.0;
    double primal = 0.0;
};

// The fused prox with the edge weights lambda_k = scale*|w_k|, read from the
// signed weights w (p - 1 values) as they are: the same x and gap as
// proxChainFused with that lambda, and the primal objective. x may be c.
ChainFusedSolution proxChainFusedScaled(const double* c, const double* w, double scale,
                                        double lambda1, std::uint64_t p, double* x);

// The same where every |w_k| is |w| (the plain TV of one weight): the same
// bits, with no weight read along the walk.
ChainFusedSolution proxChainFusedUniform(const double* c, double w, double scale, double lambda1,
                                         std::uint64_t p, double* x);

// The duality gap of the fused problem above at x for the dual pair (u, v)
// with |u_k| <= lambda_k, |v_i| <= lambda1:
//     0.5*||x - z||^2 + sum_k (lambda_k*|(Dx)_k| - u_k*(Dx)_k)
//                     + sum_i (lambda1*|x_i| - v_i*x_i),   z = c - D'u - v.
// v may be null (lambda1 = 0 and v = 0).
double chainFusedGap(const double* c, const double* lambda, double lambda1, std::uint64_t p,
                     const double* x, const double* u, const double* v);
