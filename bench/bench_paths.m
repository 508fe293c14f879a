function bench_paths(mexdir, p, n, pathLength)
%BENCH_PATHS  Times a lambda path against separate scalar calls, in Octave.
%   BENCH_PATHS(MEXDIR, P, N, L) builds a chain-graph problem with P
%   features and N samples, and for edgediff and edgemag_capboth times one
%   call with an L-value lambda1 path against L scalar calls (warm start on,
%   default options otherwise; edgediff by the 'auto' and the 'dense' route,
%   edgemag_capboth by 'auto'), both again with rho = N by 'auto', then a
%   table of the warm start's saving on grids of three steps, then a 5-fold
%   edgecv over the first grid when edgecv is on the path. Prints Markdown
%   tables; the first gives each run's set-up time and ADMM iterations, which
%   say where the time of a call goes.
  addpath(mexdir);
  if nargin < 2, p = 2000; end
  if nargin < 3, n = 200; end
  if nargin < 4, pathLength = 20; end
  rand('state', 1);
  randn('state', 1);
  A = randn(n, p);
  truth = zeros(p, 1);
  truth(1:20) = 2;
  truth(101:110) = -1.5;
  y = A * truth + randn(n, 1);
  E = [1:p - 1; 2:p];
  lambdaMax = max(abs(A' * y));
  lambda1 = lambdaMax * logspace(0, -2, pathLength);
  lambda2 = 0.1 * lambdaMax;

  fprintf('\nLambda path against scalar calls: p = %d, n = %d, %d lambda1 values, chain graph\n\n', ...
          p, n, pathLength);
  fprintf(['| plug-in | options | %d scalar calls (s) | one path call (s) | path / calls | ' ...
           'set-up of one call (s) | ADMM iterations in info, calls / path | at aMaxIter, calls / path | ' ...
           'largest difference |\n'], pathLength);
  fprintf('|---|---|---|---|---|---|---|---|---|\n');
  % The dense route of the DC plug-in takes an hour at this size; it is
  % timed on edgediff only. rho = n suits columns of squared norm about n:
  % there the solves mostly stop by the test rather than at aMaxIter.
  runs = {'edgediff', struct('solver', 'auto'); 'edgediff', struct('solver', 'dense'); ...
          'edgemag_capboth', struct('solver', 'auto'); ...
          'edgediff', struct('solver', 'auto', 'rho', n); ...
          'edgemag_capboth', struct('solver', 'auto', 'rho', n)};
  for r = 1:size(runs, 1)
    name = runs{r, 1};
    opts = runs{r, 2};
    tic;
    X = zeros(p, pathLength);
    iterations = 0;
    limited = 0;
    for k = 1:pathLength
      [X(:, k), info] = feval(name, A, y, E, lambda1(k), lambda2, opts);
      iterations = iterations + sum(info.iterations);
      limited = limited + sum(info.iterations >= 1000);
    end
    separate = toc;
    tic;
    [P, infos] = feval(name, A, y, E, lambda1, lambda2, opts);
    path = toc;
    pathIterations = sum([infos.iterations]);
    pathLimited = sum([infos.iterations] >= 1000);
    described = sprintf('%s (%s)', opts.solver, info.solver);
    if isfield(opts, 'rho')
      described = sprintf('%s, rho = %g', described, opts.rho);
    end
    fprintf('| %s | %s | %.2f | %.2f | %.3f | %.3f | %d / %d | %d / %d | %.2g |\n', name, ...
            described, separate, path, path / separate, info.setupSeconds, iterations, ...
            pathIterations, limited, pathLimited, max(abs(P(:) - X(:))));
  end

  % How much a warm start saves depends on the grid's step: the ADMM converges
  % linearly, so a start nearer the answer saves the iterations of the
  % distance it removes. Without the iteration limit, so that every solve
  % stops by the test.
  fprintf(['\nWarm start against the grid''s step: edgediff by ''auto'', aMaxIter = 1e5, ' ...
           'lambda2 = 0.1 lambda1max\n\n']);
  fprintf(['| lambda1 grid | values | step | ADMM iterations, warm / cold | ' ...
           'warm columns after the first | cold columns | path s, warm / cold | warm / cold |\n']);
  fprintf('|---|---|---|---|---|---|---|---|\n');
  grids = {'logspace(0, -2, 20)', logspace(0, -2, 20); ...
           'logspace(0, -2, 100)', logspace(0, -2, 100); ...
           'linspace(0.5, 0.3, 40)', linspace(0.5, 0.3, 40)};
  unlimited = struct('aMaxIter', 1e5);
  for g = 1:size(grids, 1)
    lambdaGrid = lambdaMax * grids{g, 2};
    tic;
    [~, warm] = edgediff(A, y, E, lambdaGrid, lambda2, unlimited);
    warmSeconds = toc;
    tic;
    [~, cold] = edgediff(A, y, E, lambdaGrid, lambda2, setfield(unlimited, 'warmStart', false));
    coldSeconds = toc;
    warmIterations = [warm.iterations];
    coldIterations = [cold.iterations];
    fprintf('| %s | %d | %.3f | %d / %d | %d-%d | %d-%d | %.2f / %.2f | %.3f |\n', grids{g, 1}, ...
            numel(lambdaGrid), lambdaGrid(2) / lambdaGrid(1), sum(warmIterations), ...
            sum(coldIterations), ...
            min(warmIterations(2:end)), max(warmIterations(2:end)), min(coldIterations), ...
            max(coldIterations), warmSeconds, coldSeconds, warmSeconds / coldSeconds);
  end

  if exist('edgecv', 'file')
    tic;
    % edgecv's lambdas are per sample: the same fits as the plug-in's sums.
    cv = edgecv('edgediff', A, y, E, struct('lambda1', lambda1 / size(A, 1), ...
                                            'lambda2', lambda2 / size(A, 1), ...
                                            'nfolds', 5, 'intercept', false, 'standardize', false));
    fprintf('\nA 5-fold edgecv of edgediff on the same %d-value grid: %.2f s\n', pathLength, toc);
  end
end
