function bench_paths(mexdir, p, n, pathLength)
%BENCH_PATHS  Times a lambda path against separate scalar calls, in Octave.
%   BENCH_PATHS(MEXDIR, P, N, L) builds a chain-graph problem with P
%   features and N samples, and for edgediff and edgemag_capboth times one
%   call with an L-value lambda1 path against L scalar calls (warm start on,
%   default options otherwise; edgediff by the 'auto' and the 'dense' route,
%   edgemag_capboth by 'auto'), then a 5-fold edgecv over the same grid when
%   edgecv is on the path. Prints a Markdown table.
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
  fprintf('| plug-in | route | %d scalar calls (s) | one path call (s) | path / calls | largest difference |\n', ...
          pathLength);
  fprintf('|---|---|---|---|---|---|\n');
  % The dense route of the DC plug-in takes an hour at this size; it is
  % timed on edgediff only.
  runs = {'edgediff', {'auto', 'dense'}; 'edgemag_capboth', {'auto'}};
  for r = 1:size(runs, 1)
    name = runs(r, 1);
    for route = runs{r, 2}
      opts = struct('solver', route{1});
      tic;
      X = zeros(p, pathLength);
      for k = 1:pathLength
        [X(:, k), info] = feval(name{1}, A, y, E, lambda1(k), lambda2, opts);
      end
      separate = toc;
      taken = info.solver;
      tic;
      P = feval(name{1}, A, y, E, lambda1, lambda2, opts);
      path = toc;
      fprintf('| %s | %s (%s) | %.2f | %.2f | %.3f | %.2g |\n', name{1}, route{1}, taken, ...
              separate, path, path / separate, max(abs(P(:) - X(:))));
    end
  end

  if exist('edgecv', 'file')
    tic;
    cv = edgecv('edgediff', A, y, E, struct('lambda1', lambda1, 'lambda2', lambda2, ...
                                            'nfolds', 5, 'intercept', false, 'standardize', false));
    fprintf('\nA 5-fold edgecv of edgediff on the same %d-value grid: %.2f s\n', pathLength, toc);
  end
end
