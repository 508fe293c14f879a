function varargout = edgemag_capboth(varargin)
%EDGEMAG_CAPBOTH  Magnitude-difference penalty with both terms capped.
%   X = EDGEMAG_CAPBOTH(A, Y, E, LAMBDA1, LAMBDA2, OPTS) estimates a sparse
%   coefficient vector X for the linear model Y ~ A*X by minimising
%
%       0.5*||A*x - y||^2 + (lambda1/tau)*sum_i min(|x_i|, tau)
%                         + (lambda2/tau)*sum_k |w_k|*min(||x_i| - |x_j||, tau)
%
%   where edge k joins coefficients i and j and w_k is its weight; only the
%   magnitude of a weight counts. The problem is solved by a
%   difference-of-convex (DC) loop around ADMM.
%
%   [X, INFO] = EDGEMAG_CAPBOTH(...) also reports how the solve went. Options it
%   reads: tau, maxIter, tol, rho (a number, or 'auto' to adapt it), aTol,
%   aRelTol (the relative stop; EDGEDIFF_OPTIONS says which to give), aMaxIter,
%   wt (magnitudes only), x0, verbose, warmStart and solver.
%   EDGEDIFF_OPTIONS gives the inputs, the options with their defaults, the
%   outputs, lambda paths and the errors.
%
%   Example:
%     y = [1; 2; 3; 4];
%     opts = struct('rho', 1, 'tau', 0.5);
%     x = edgemag_capboth([1 1; 1 0; 0 1; 0 1], y, [1; 2], 0.5, 0.5, opts)
%     % about [0; 2.666]
%
%   See also EDGEDIFF, EDGEDIFF_CAPCOEF, EDGEDIFF_CAPEDGE, EDGEDIFF_CAPBOTH,
%   EDGEMAX, EDGEMAG.

  edgediff_not_built(mfilename());  % runs only where the MEX file is missing
end
