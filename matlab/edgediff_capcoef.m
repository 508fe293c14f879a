function varargout = edgediff_capcoef(varargin)
%EDGEDIFF_CAPCOEF  Signed-difference fusion with a capped coefficient penalty.
%   X = EDGEDIFF_CAPCOEF(A, Y, E, LAMBDA1, LAMBDA2, OPTS) estimates a sparse
%   coefficient vector X for the linear model Y ~ A*X by minimising
%
%       0.5*||A*x - y||^2 + (lambda1/tau)*sum_i min(|x_i|, tau)
%                         + lambda2*sum_k |w_k|*|x_i + s_k*x_j|
%
%   where edge k joins coefficients i and j, w_k is its weight and s_k is -1
%   for a positive weight (the term pulls x_i and x_j together), +1 for a
%   negative one (it pulls x_i towards -x_j) and 0 for a zero weight; the
%   problem is solved by a difference-of-convex (DC) loop around ADMM.
%
%   [X, INFO] = EDGEDIFF_CAPCOEF(...) also reports how the solve went.
%   Options it reads: tau, maxIter, tol, rho (a number, or 'auto' to adapt it),
%   aTol, aRelTol (the relative stop; EDGEDIFF_OPTIONS says which to give),
%   aMaxIter, wt, x0 (the first linearisation is taken there), verbose,
%   warmStart and solver.
%   See EDGEDIFF_OPTIONS for the inputs, each option and its default, the
%   outputs, lambda paths and the errors.
%
%   Example (a path of two lambda1 values):
%     A = [1 1; 1 0; 0 1; 0 1];  y = [1; 2; 3; 4];
%     x = edgediff_capcoef(A, y, [1; 2], [0.5 0.1], 0.5, ...
%                          struct('wt', -1, 'rho', 1, 'tau', 0.5))
%     % x is about [0 0; 2.500 2.500]: the large x(2) is not shrunk
%
%   See also EDGEDIFF, EDGEDIFF_CAPEDGE, EDGEDIFF_CAPBOTH, EDGEMAX, EDGEMAG,
%   EDGEMAG_CAPBOTH.

  edgediff_not_built(mfilename());  % runs only where the MEX file is missing
end
