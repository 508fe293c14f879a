function varargout = edgediff_capedge(varargin)
%EDGEDIFF_CAPEDGE  Signed-difference fusion with a capped edge penalty.
%   X = EDGEDIFF_CAPEDGE(A, Y, E, LAMBDA1, LAMBDA2, OPTS) estimates a sparse
%   coefficient vector X for the linear model Y ~ A*X by minimising
%
%       0.5*||A*x - y||^2 + lambda1*sum_i |x_i|
%                         + (lambda2/tau)*sum_k |w_k|*min(|x_i + s_k*x_j|, tau)
%
%   where edge k joins coefficients i and j and has weight w_k; its sign s_k
%   is -1 for a positive weight (x_i and x_j are pulled together), +1 for a
%   negative one (x_i is pulled towards -x_j) and 0 for a zero weight. An
%   edge whose two ends differ by more than tau costs no more: wrong edges
%   stop pulling. A difference-of-convex (DC) loop around ADMM solves it.
%
%   [X, INFO] = EDGEDIFF_CAPEDGE(...) also reports how the solve went.
%   Options it reads: tau (the cap of the edge term), maxIter, tol, rho (a
%   number, or 'auto' to adapt it), aTol, aRelTol (the relative stop;
%   EDGEDIFF_OPTIONS says which to give), aMaxIter, wt, x0, verbose, warmStart
%   and solver.
%   EDGEDIFF_OPTIONS gives the inputs, the options with their defaults, the
%   outputs, lambda paths and the errors.
%
%   Example:
%     A = [1 1; 1 0; 0 1; 0 1];  y = [1; 2; 3; 4];
%     [x, info] = edgediff_capedge(A, y, [1; 2], 0.5, 0.5, ...
%                                  struct('wt', -1, 'rho', 1, 'tau', 0.5));
%     x, info.status     % about [0; 2.500], 'converged' after 3 passes
%
%   See also EDGEDIFF, EDGEDIFF_CAPCOEF, EDGEDIFF_CAPBOTH, EDGEMAX, EDGEMAG,
%   EDGEMAG_CAPBOTH.

  edgediff_not_built(mfilename());  % runs only where the MEX file is missing
end
