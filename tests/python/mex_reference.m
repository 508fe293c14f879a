function mex_reference(mexdir, outfile)
%MEX_REFERENCE  Runs the seven MEX plug-ins on the Octave suite's problems and
%   saves every call with its result, for the Python module to repeat.
%   MEX_REFERENCE(MEXDIR, OUTFILE) calls the plug-ins built in MEXDIR and
%   writes OUTFILE (MAT v7) with a struct array `cases`: name (plug-in),
%   label, A, y, E (2-by-nEdges, 1-based), lambda1, lambda2, opts, and the
%   outputs x, iterations (every ADMM count of the info structs, in order)
%   and passes. The problems are those of tests/octave/gateway_suite.m:
%   smallProblem (12-by-6, five edges of mixed signs) and the 200-by-150
%   problem of checkLeastSquares.

  addpath(mexdir);
  names = {'edgediff', 'edgediff_capcoef', 'edgediff_capedge', 'edgediff_capboth', ...
           'edgemax', 'edgemag', 'edgemag_capboth'};
  % The outer-loop problem of the suite's plug-in table: lambda1, lambda2, tau.
  passSettings = {[0 0 0], [0.3 0.1 0.05], [0.3 0.1 0.05], [0.3 0.1 0.15], ...
                  [0 0 0], [0.3 0.1 0], [0.1 0.1 0.15]};
  P = smallProblem();
  L = leastSquaresProblem();

  cases = struct('name', {}, 'label', {}, 'A', {}, 'y', {}, 'E', {}, 'lambda1', {}, ...
                 'lambda2', {}, 'opts', {}, 'x', {}, 'iterations', {}, 'passes', {});
  for k = 1:numel(names)
    name = names{k};
    s = passSettings{k};
    rows = {% label                        problem  lambda1           lambda2   opts
            'signed weights',              P,       P.lambda1,        P.lambda2, struct('wt', P.wt)
            'weights all 1',               P,       P.lambda1,        P.lambda2, struct()
            'the outer-loop problem',      P,       s(1),             s(2),      struct('wt', P.wt, 'tau', max(s(3), 0.15))
            'a lambda path',               P,       [0.1 0.3 0.6],    0.4,       struct('wt', P.wt)
            'two vectors, no warm start',  P,       [0.2 0.05],       [0.1 0.5], struct('wt', P.wt, 'warmStart', 0)
            'x0, rho and aTol',            P,       P.lambda1,        P.lambda2, struct('wt', P.wt, 'x0', 0.1 * (1:P.p)', 'rho', 2.5, 'aTol', 1e-6)
            'the dense route, few steps',  P,       P.lambda1,        P.lambda2, struct('wt', P.wt, 'solver', 'dense', 'aMaxIter', 7, 'maxIter', 2)
            'least squares',               L,       0,                0,         struct('rho', 1, 'aTol', 1e-13, 'aMaxIter', 1e5)
            'the 200-by-150 problem',      L,       2,                1,         struct('wt', L.wt)};
    for r = 1:size(rows, 1)
      [label, Q, lambda1, lambda2, opts] = rows{r, :};
      [x, info] = feval(name, Q.A, Q.y, Q.E, lambda1, lambda2, opts);
      c.name = name;
      c.label = label;
      c.A = Q.A;
      c.y = Q.y;
      c.E = Q.E;
      c.lambda1 = lambda1;
      c.lambda2 = lambda2;
      c.opts = opts;
      c.x = x;
      c.iterations = [info.iterations];
      c.passes = [info.passes];
      cases(end + 1) = c; %#ok<AGROW>
    end
  end
  save('-v7', outfile, 'cases');
end

% As in gateway_suite.m.
function P = smallProblem()
  n = 12;
  p = 6;
  P.A = sin((1:n)' * (1:p) * 0.37) + 0.2 * cos((1:n)' * 0.5);
  P.y = P.A * [1.5; 1.4; 0; 0; -1; 1] + 0.1 * cos(1:n)';
  P.E = [1 2 3 4 5
         2 3 4 5 6];
  P.wt = [1 -1 0.5 2 -0.7];
  P.lambda1 = 0.3;
  P.lambda2 = 0.4;
  P.p = p;
end

% The problem of checkLeastSquares in gateway_suite.m, with edge weights of
% both signs for the penalised case.
function L = leastSquaresProblem()
  n = 200;
  p = 150;
  L.A = sin((1:n)' * (1:p) * 0.731 + (1:n)' * 0.1) + 0.3 * cos((1:n)' * 1.3 * ones(1, p));
  L.y = L.A * sin((1:p)' * 0.9) + 0.05 * cos((1:n)' * 2.1);
  L.E = [1:p - 1; 2:p];
  L.wt = cos((1:p - 1) * 1.7);
  L.p = p;
end
