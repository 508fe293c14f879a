%EDGEDIFF  Sparse regression with signed-difference fusion on a graph.
%   X = EDGEDIFF(A, Y, E, LAMBDA1, LAMBDA2, OPTS) estimates a sparse
%   coefficient vector X for the linear model Y ~ A*X by minimising
%
%       0.5*||A*x - y||^2 + lambda1*sum_i |x_i|
%                         + lambda2*sum_k |w_k|*|x_i + s_k*x_j|
%
%   where edge k joins coefficients i and j, w_k is its weight and s_k is -1
%   for a positive weight (the term pulls x_i and x_j together), +1 for a
%   negative one (it pulls x_i towards -x_j) and 0 for a zero weight; one
%   ADMM solve finds the minimiser.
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
%     rho       (default 5)     ADMM penalty parameter. With rho <= 0 the system
%                               matrix has no Cholesky factor (see below).
%     aTol      (default 0.001) ADMM tolerance.
%     aMaxIter  (default 1000)  ADMM iterations at most; truncated toward zero.
%     wt        (default all 1) edge weights w_k, at least nEdges values; the
%                               first nEdges are used.
%     x0        (default zeros) at least p values; returned as given when the
%                               system matrix has no Cholesky factor, otherwise
%                               not used.
%     maxIter and tol are accepted and have no effect here. tau is not
%     read.
%
%   Output:
%     X        p-by-1 double, the estimated coefficients.
%
%   If the system matrix cannot be factorised (rho <= 0, or data that are
%   not finite) the plug-in prints "Chol factorization fails" once and
%   returns x0, or zeros. Invalid inputs raise errors with the identifiers
%   edgediff:notEnoughInputs, edgediff:tooManyOutputs, edgediff:invalidInput
%   and edgediff:invalidOption; edgediff:outOfMemory when the working
%   storage (mainly the p-by-p system matrix) does not fit.
%
%   Example:
%     A = [1 1; 1 0; 0 1; 0 1];  y = [1; 2; 3; 4];
%     E = [1; 2];                    % one edge, joining x(1) and x(2)
%     opts = struct('wt', -1, 'rho', 1);
%     x = edgediff(A, y, E, 0.5, 0.5, opts)   % about [0; 2.333]
%
%   See also EDGEDIFF_CAPCOEF, EDGEDIFF_CAPEDGE, EDGEDIFF_CAPBOTH, EDGEMAX,
%   EDGEMAG, EDGEMAG_CAPBOTH.
