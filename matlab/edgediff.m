function varargout = edgediff(varargin)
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
%   [X, INFO] = EDGEDIFF(...) also reports how the solve went. Options it reads:
%   rho (a number, or 'auto' to adapt it), aTol, aRelTol (the relative stop;
%   EDGEDIFF_OPTIONS says which to give), aMaxIter, wt, x0, verbose, warmStart
%   and solver (maxIter, tol and tau have no effect on this convex solve).
%   See EDGEDIFF_OPTIONS for the inputs, each option and its default, the
%   outputs, lambda paths and the errors.
%
%   Example:
%     A = [1 1; 1 0; 0 1; 0 1];  y = [1; 2; 3; 4];
%     E = [1; 2];                    % one edge, joining x(1) and x(2)
%     opts = struct('wt', -1, 'rho', 1);
%     x = edgediff(A, y, E, 0.5, 0.5, opts)   % about [0; 2.333]
%
%   See also EDGEDIFF_CAPCOEF, EDGEDIFF_CAPEDGE, EDGEDIFF_CAPBOTH, EDGEMAX,
%   EDGEMAG, EDGEMAG_CAPBOTH.

  edgediff_not_built(mfilename());  % runs only where the MEX file is missing
end
