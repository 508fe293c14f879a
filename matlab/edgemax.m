function varargout = edgemax(varargin)
%EDGEMAX  Sparse regression with a pairwise-maximum penalty on a graph.
%   X = EDGEMAX(A, Y, E, LAMBDA1, LAMBDA2, OPTS) estimates a sparse
%   coefficient vector X for the linear model Y ~ A*X by minimising
%
%       0.5*||A*x - y||^2 + lambda1*sum_i |x_i|
%                         + lambda2*sum_k |w_k|*max(|x_i|, |x_j|)
%
%   where edge k joins coefficients i and j and w_k is its weight; only the
%   magnitude of a weight counts. One ADMM solve finds the minimiser.
%
%   [X, INFO] = EDGEMAX(...) also reports how the solve went. Options it reads:
%   rho (a number, or 'auto' to adapt it), aTol, aRelTol (the relative stop;
%   EDGEDIFF_OPTIONS says which to give), aMaxIter, wt (only its magnitudes
%   count), x0, verbose, warmStart and solver; maxIter, tol and tau have no
%   effect.
%   EDGEDIFF_OPTIONS gives the inputs, the options with their defaults, the
%   outputs, lambda paths and the errors.
%
%   Example, the edge penalty at two strengths:
%     A = [1 1; 1 0; 0 1; 0 1];
%     x = edgemax(A, [1; 2; 3; 4], [1; 2], 0.5, [0.5 2], struct('rho', 1))
%     % about [0.101 0.399; 2.300 1.700]: a stronger lambda2 pulls the two
%     % magnitudes towards each other
%
%   See also EDGEDIFF, EDGEDIFF_CAPCOEF, EDGEDIFF_CAPEDGE, EDGEDIFF_CAPBOTH,
%   EDGEMAG, EDGEMAG_CAPBOTH.

  edgediff_not_built(mfilename());  % runs only where the MEX file is missing
end
