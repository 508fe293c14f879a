%EDGEDIFF_CAPEDGE  Signed-difference fusion with a capped edge penalty.
%   X = EDGEDIFF_CAPEDGE(A, Y, E, LAMBDA1, LAMBDA2, OPTS) estimates a sparse
%   coefficient vector X for the linear model Y ~ A*X by minimising
%
%       0.5*||A*x - y||^2 + lambda1*sum_i |x_i|
%                         + (lambda2/tau)*sum_k |w_k|*min(|x_i + s_k*x_j|, tau)
%
%   where edge k joins coefficients i and j, w_k is its weight and s_k is -1
%   for a positive weight (the term pulls x_i and x_j together), +1 for a
%   negative one (it pulls x_i towards -x_j) and 0 for a zero weight; the
%   problem is solved by a difference-of-convex (DC) loop around ADMM.
%
%   Inputs (all six are required; further inputs are ignored):
%     A        n-by-p real double matrix of samples.
%     Y        real double array of at least n responses; the first n are
%              used.
%     E        2-by-nEdges real double matrix. Column k holds the 1-based
%              indices [i; j] of the two coefficients (columns of A) that
%              edge k joins; fractional values are truncated. Use zeros(2,
%              0) for no edges, and E.' for a list with one edge per row.
%     LAMBDA1  weight of the coefficient penalty, a real scalar.
%     LAMBDA2  weight of the edge penalty, a real scalar.
%     OPTS     structure of options (only its first element is read), or
%              struct() or [] for all defaults. Fields with other names are
%              ignored.
%
%   Options:
%     tau       (default 0.15)  cap level, positive and finite.
%     maxIter   (default 100)   outer (DC) passes at most; truncated toward zero.
%     tol       (default 0.001) the outer loop stops once the objective changes by
%                               less than tol times max(1, previous objective).
%     rho       (default 5)     ADMM penalty parameter. With rho <= 0 the system
%                               matrix has no Cholesky factor (see below).
%     aTol      (default 0.001) ADMM tolerance.
%     aMaxIter  (default 1000)  ADMM iterations at most per pass; truncated toward
%                               zero.
%     wt        (default all 1) edge weights w_k, at least nEdges values; the
%                               first nEdges are used.
%     x0        (default zeros) starting point, at least p values; the first p are
%                               used.
%
%   Output:
%     X        p-by-1 double, the estimated coefficients.
%
%   If the system matrix cannot be factorised (rho <= 0, or data that are
%   not finite) the plug-in prints "Chol factorization fails" once and
%   returns x0, or zeros. Invalid inputs raise errors with the identifiers
%   edgediff_capedge:notEnoughInputs, edgediff_capedge:tooManyOutputs,
%   edgediff_capedge:invalidInput and edgediff_capedge:invalidOption;
%   edgediff_capedge:outOfMemory when the working storage (mainly the p-by-p
%   system matrix) does not fit.
%
%   Example:
%     A = [1 1; 1 0; 0 1; 0 1];  y = [1; 2; 3; 4];
%     E = [1; 2];                    % one edge, joining x(1) and x(2)
%     opts = struct('wt', -1, 'rho', 1, 'tau', 0.5);
%     x = edgediff_capedge(A, y, E, 0.5, 0.5, opts)   % about [0; 2.500]
%
%   See also EDGEDIFF, EDGEDIFF_CAPCOEF, EDGEDIFF_CAPBOTH, EDGEMAX, EDGEMAG,
%   EDGEMAG_CAPBOTH.
