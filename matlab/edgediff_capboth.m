function varargout = edgediff_capboth(varargin)
%EDGEDIFF_CAPBOTH  Signed-difference fusion with both penalties capped.
%   X = EDGEDIFF_CAPBOTH(A, Y, E, LAMBDA1, LAMBDA2, OPTS) estimates a sparse
%   coefficient vector X for the linear model Y ~ A*X by minimising
%
%       0.5*||A*x - y||^2 + (lambda1/tau)*sum_i min(|x_i|, tau)
%                         + (lambda2/tau)*sum_k |w_k|*min(|x_i + s_k*x_j|, tau)
%
%   with edge k joining coefficients i and j, w_k its weight and s_k its sign
%   as in EDGEDIFF (-1 for a positive weight, +1 for a negative one, 0 for
%   zero). Both terms stop growing at tau, so large coefficients and clear
%   breaks between neighbours are not penalised further; a
%   difference-of-convex (DC) loop around ADMM finds a local minimiser.
%
%   [X, INFO] = EDGEDIFF_CAPBOTH(...) also reports how the solve went.
%   Options it reads: tau (one cap for both terms), maxIter, tol, rho (a number,
%   or 'auto' to adapt it), aTol, aRelTol (the relative stop; EDGEDIFF_OPTIONS
%   says which to give), aMaxIter, wt, x0, verbose, warmStart and solver.
%   EDGEDIFF_OPTIONS gives the inputs, the options with their defaults, the
%   outputs, lambda paths and the errors.
%
%   Example: one edge of weight -1 (x(1) pulled towards -x(2)),
%     A = [1 1; 1 0; 0 1; 0 1];  y = [1; 2; 3; 4];  E = [1; 2];
%     x = edgediff_capboth(A, y, E, 0.5, 0.5, struct('wt', -1, 'rho', 1, 'tau', 0.5))
%     % gives about [0; 2.000]
%
%   See also EDGEDIFF, EDGEDIFF_CAPCOEF, EDGEDIFF_CAPEDGE, EDGEMAX, EDGEMAG,
%   EDGEMAG_CAPBOTH.

  edgediff_not_built(mfilename());  % runs only where the MEX file is missing
end
