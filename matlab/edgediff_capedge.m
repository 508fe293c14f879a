function varargout = edgediff_capedge(varargin)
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
%     LAMBDA1  weight of the coefficient penalty: a scalar >= 0, or a vector
%              of L of them for a path (see "Lambda paths" below).
%     LAMBDA2  weight of the edge penalty: a scalar >= 0, or a vector of L.
%     OPTS     structure of options (only its first element is read), or
%              struct() or [] for all defaults. Fields with other names are
%              ignored with the warning edgediff_capedge:unknownOption (which
%              warning('off', 'edgediff_capedge:unknownOption') silences).
%
%   Options:
%     tau       (default 0.15)  cap level, positive and finite.
%     maxIter   (default 100)   outer (DC) passes at most; truncated toward zero.
%     tol       (default 0.001) the outer loop stops once the objective changes by
%                               less than tol times max(1, previous objective).
%     rho       (default 5)     ADMM penalty parameter, positive and finite.
%     aTol      (default 0.001) ADMM tolerance, not negative (Inf allowed).
%     aMaxIter  (default 1000)  ADMM iterations at most per pass; truncated toward
%                               zero.
%     wt        (default all 1) edge weights w_k, at least nEdges values; the
%                               first nEdges are used.
%     x0        (default zeros) starting point, at least p values; the first p are
%                               used.
%     verbose   (default 0)     1 (or true) prints progress while the call runs:
%                               one line per DC pass (pass, objective, its
%                               change, ADMM iterations, elapsed time).
%     warmStart (default true)  on a lambda path, pair k starts where pair k-1
%                               ended; false solves every pair as its own call.
%     solver    (default 'auto') 'dense' factorises the p-by-p system matrix
%                               (8*p^2 bytes); 'lowrank' never forms it (for
%                               p > n); 'auto' takes the cheaper route.
%
%   Outputs:
%     X        p-by-L double, the estimated coefficients, column k for
%              (LAMBDA1(k), LAMBDA2(k)); p-by-1 for scalar lambdas.
%     INFO     (only made when asked for; X is the same either way) a
%              1-by-L structure array, element k for pair k, with fields
%                status          'converged', 'passLimit' (maxIter passes made),
%                                or 'factorizationFailed'
%                solver          the route taken, 'dense' or 'lowrank'
%                iterations      ADMM iterations, one entry per pass
%                passes          DC passes made
%                objective       the objective above at X
%                objectiveTrace  the objective after each pass
%                residual        last ADMM ||x - z||
%                change          last ADMM ||x - x_prev||
%                setupSeconds    the set-up, shared by the whole path
%                solveSeconds    the solve of this pair
%
%   Lambda paths: with vectors LAMBDA1 and LAMBDA2 of the same length L (or
%   one of them a scalar) one call solves all L problems on one set-up
%   (one factorisation), which is much faster than L calls.
%
%   Errors have identifiers edgediff_capedge:<reason>: notEnoughInputs,
%   tooManyOutputs, invalidInput (A or the first n values of Y not finite,
%   a lambda negative or not finite, ...), invalidOption, outOfMemory, and
%   interrupted when Ctrl-C stops the call (everything is released and the
%   session keeps working). If the system matrix still cannot be
%   factorised (A'*A overflows, e.g. for entries near 1e200) the call prints
%   "Chol factorization fails" once, returns x0 (or zeros) and INFO says
%   'factorizationFailed'.
%
%   Example:
%     A = [1 1; 1 0; 0 1; 0 1];  y = [1; 2; 3; 4];
%     E = [1; 2];                    % one edge, joining x(1) and x(2)
%     opts = struct('wt', -1, 'rho', 1, 'tau', 0.5);
%     x = edgediff_capedge(A, y, E, 0.5, 0.5, opts)   % about [0; 2.500]
%
%   See also EDGEDIFF, EDGEDIFF_CAPCOEF, EDGEDIFF_CAPBOTH, EDGEMAX, EDGEMAG,
%   EDGEMAG_CAPBOTH.

  % The MEX file of the same name runs instead of this file once it is
  % built; this body runs only when it is not.
  error('edgediff_capedge:notBuilt', ['edgediff_capedge is not built yet. Build the seven plug-ins ' ...
         'from the matlab folder of the sources: cd matlab; build_mex; addpath(pwd) ' ...
         '(or with CMake, see README.md).']);
end
