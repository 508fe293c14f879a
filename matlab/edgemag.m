function varargout = edgemag(varargin)
%EDGEMAG  Sparse regression with a magnitude-difference penalty on a graph.
%   X = EDGEMAG(A, Y, E, LAMBDA1, LAMBDA2, OPTS) estimates a sparse
%   coefficient vector X for the linear model Y ~ A*X by minimising
%
%       0.5*||A*x - y||^2 + lambda1*sum_i |x_i|
%                         + lambda2*sum_k |w_k|*||x_i| - |x_j||
%
%   where edge k joins coefficients i and j and w_k is its weight; only the
%   magnitude of a weight counts. The problem is solved by a
%   difference-of-convex (DC) loop around ADMM.
%
%   [X, INFO] = EDGEMAG(...) also reports how the solve went. Options it reads:
%   maxIter, tol, rho (a number, or 'auto' to adapt it), aTol, aRelTol (the
%   relative stop; EDGEDIFF_OPTIONS says which to give), aMaxIter, wt
%   (magnitudes only), x0 (the DC start: the answer can depend on it), verbose,
%   warmStart and solver; tau has no effect.
%   See EDGEDIFF_OPTIONS for the inputs, each option and its default, the
%   outputs, lambda paths and the errors.
%
%   Example with the edge listed in both directions (each listing counts):
%     A = [1 1; 1 0; 0 1; 0 1];  y = [1; 2; 3; 4];
%     x = edgemag(A, y, [1 2; 2 1], 0.5, 0.25, struct('rho', 1))   % about [0.403; 2.198]
%
%   See also EDGEDIFF, EDGEDIFF_CAPCOEF, EDGEDIFF_CAPEDGE, EDGEDIFF_CAPBOTH,
%   EDGEMAX, EDGEMAG_CAPBOTH.

  edgediff_not_built(mfilename());  % runs only where the MEX file is missing
end
