function bench_accuracy(mexdir, part, sizes)
%BENCH_ACCURACY  Time to a stated accuracy: aRelTol with rho 'auto' against fixed rho.
%   BENCH_ACCURACY(MEXDIR, PART, SIZES) times, with the plug-ins built in
%   MEXDIR, one or all of three parts (PART 'time', 'paths', 'edgecv' or
%   'all', the default) and prints Markdown tables:
%     time    on lasso, random-graph edgediff, edgemax, total variation
%             (A = I, chain, lambda1 = 0) and edgediff_capboth problems, the
%             time of one call to a relative objective gap of 1e-6 against a
%             solve to aRelTol = 1e-12: aRelTol with rho 'auto' (the loosest
%             aRelTol of 1e-3 .. 1e-9 that reaches the gap), the best fixed rho
%             of {1, 5, n/10, n, 10n, p} (each with the loosest aTol of
%             1e-2 .. 1e-10 that reaches it), and rho = 5. n = 200 and p in
%             SIZES (default [500 2000 8000]); total variation has n = p.
%     paths   a 20-value lambda1 path (from ||A'y||inf to 1 % of it) with
%             aRelTol = 1e-6 against 20 scalar calls with the same options,
%             edgediff and edgemag_capboth at n = 200, p = 2000.
%     edgecv  the default edgecv (aRelTol 1e-6, rho 'auto') at n = 150,
%             p = 3000 (chain, 30 true non-zeros) against the classic
%             plug-in defaults (opts.rho = 5, the aTol test) and aRelTol
%             1e-5 and 1e-4, and whether each choice agrees with edgecv's on
%             fits to aRelTol = 1e-10.
%   Run it with one BLAS thread (scripts/bench --accuracy does).
  addpath(mexdir);
  if nargin < 2 || isempty(part), part = 'all'; end
  if nargin < 3 || isempty(sizes), sizes = [500 2000 8000]; end
  fprintf('\nBLAS threads: OPENBLAS_NUM_THREADS = %s\n', getenv('OPENBLAS_NUM_THREADS'));
  if any(strcmp(part, {'time', 'all'}))
    timeToAccuracy(sizes);
  end
  if any(strcmp(part, {'paths', 'all'}))
    pathsPay();
  end
  if any(strcmp(part, {'edgecv', 'all'}))
    edgecvDefaults();
  end
end

% ---------------------------------------------------------------------------

function P = problem(kind, p, n, seed)
  rand('state', seed);
  randn('state', seed);
  P.kind = kind;
  P.tau = 0.15;
  if strcmp(kind, 'tv')
    n = p;
    P.A = eye(p);
    steps = repmat([0, 2, -1, 1], 1, ceil(p / 40));
    P.y = reshape(repmat(steps(1:ceil(p / 10)), 10, 1), [], 1);
    P.y = P.y(1:p) + 0.5 * randn(p, 1);
    P.E = [1:p - 1; 2:p];
    P.wt = ones(1, p - 1);
    P.lambda1 = 0;
    P.lambda2 = 2;
    P.name = 'edgediff';
  else
    P.A = randn(n, p);
    truth = zeros(p, 1);
    truth(1:20) = 2;
    truth(101:110) = -1.5;
    P.y = P.A * truth + randn(n, 1);
    lambdaMax = max(abs(P.A' * P.y));
    P.E = randi(p, 2, 2 * p);
    P.E = P.E(:, P.E(1, :) ~= P.E(2, :));
    P.wt = ones(1, size(P.E, 2));
    P.lambda1 = 0.1 * lambdaMax;
    P.lambda2 = 0.05 * lambdaMax;
    switch kind
      case 'lasso'
        P.E = zeros(2, 0);
        P.wt = zeros(1, 0);
        P.lambda2 = 0;
        P.name = 'edgediff';
      case 'graph'
        P.name = 'edgediff';
      case 'edgemax'
        P.name = 'edgemax';
      case 'capboth'
        % Capped terms weigh lambda/tau; tau near the truth's scale.
        P.tau = 1;
        P.lambda1 = 0.1 * lambdaMax;
        P.lambda2 = 0.02 * lambdaMax;
        P.name = 'edgediff_capboth';
    end
  end
  P.n = n;
  P.p = p;
end

function [seconds, info] = timed(P, opts)
  opts.wt = P.wt;
  opts.tau = P.tau;
  if strcmp(P.name, 'edgediff_capboth')
    opts.tol = 1e-9;   % the outer loop runs until its linearisation repeats
  end
  started = tic();
  [~, info] = feval(P.name, P.A, P.y, P.E, P.lambda1, P.lambda2, opts);
  seconds = toc(started);
end

% The loosest tolerance of the grid that reaches the gap: the time, the
% tolerance, the ADMM iterations and the gap; a time of NaN when none of the
% grid does within the iteration cap.
function r = loosest(P, base, field, grid, reference, target)
  r = struct('seconds', NaN, 'tol', NaN, 'iterations', NaN, 'gap', NaN, 'tried', 0, ...
             'triedSeconds', 0, 'rho', NaN);
  for tol = grid
    opts = base;
    opts.(field) = tol;
    [seconds, info] = timed(P, opts);
    gap = (info.objective - reference) / abs(reference);
    r.tried = r.tried + 1;
    r.triedSeconds = r.triedSeconds + seconds;
    r.gap = gap;
    r.rho = info.finalRho;
    if abs(gap) <= target
      % The chosen run again, twice: its time is the median of the three.
      again = [seconds, timed(P, opts), timed(P, opts)];
      r.seconds = median(again);
      r.tol = tol;
      r.iterations = sum(info.iterations);
      return;
    end
    if info.limitedSolves > 0
      return;   % tighter tolerances cannot stop earlier than this cap
    end
  end
end

function timeToAccuracy(sizes)
  target = 1e-6;
  n = 200;
  kinds = {'lasso', 'graph', 'edgemax', 'tv', 'capboth'};
  fprintf(['\nTime to a relative objective gap of 1e-6 (n = %d; total variation: A = I, ' ...
           'n = p), one call, whole-call seconds, 1 BLAS thread\n\n'], n);
  fprintf(['| problem | p | route | auto: seconds (aRelTol, iterations, final rho) | ' ...
           'best fixed rho: seconds (rho, aTol, iterations) | rho = 5: seconds (aTol, iterations) | ' ...
           'auto / best fixed | rho 5 / auto |\n']);
  fprintf('|---|---|---|---|---|---|---|---|\n');
  for p = sizes
    for k = 1:numel(kinds)
      P = problem(kinds{k}, p, n, 100 + k);
      if strcmp(kinds{k}, 'tv') && p > 2000
        fprintf('| %s | %d | - | not run: A = I has n = p, a dense %d-by-%d factorisation per rho | | | | |\n', ...
                describe(P), p, p, p);
        continue;
      end
      cap = ifelse(p >= 8000, 10000, 20000);
      [~, refInfo] = timed(P, struct('aRelTol', 1e-12, 'aMaxIter', 200000));
      reference = refInfo.objective;
      route = refInfo.solver;
      auto = loosest(P, struct('rho', 'auto', 'aMaxIter', cap), 'aRelTol', 10 .^ (-3:-1:-9), ...
                     reference, target);
      rhos = unique([1, 5, P.n / 10, P.n, 10 * P.n, P.p]);
      fixed = cell(size(rhos));
      for r = 1:numel(rhos)
        fixed{r} = loosest(P, struct('rho', rhos(r), 'aMaxIter', cap), 'aTol', ...
                           10 .^ (-2:-1:-10), reference, target);
      end
      times = cellfun(@(f) f.seconds, fixed);
      [bestTime, best] = min(times);
      five = fixed{rhos == 5};
      if isnan(bestTime)
        bestText = 'none reached the gap';
      else
        bestText = sprintf('%.3f (%g, %g, %d)', bestTime, rhos(best), fixed{best}.tol, ...
                           fixed{best}.iterations);
      end
      fprintf('| %s | %d | %s | %s | %s | %s | %s | %s |\n', describe(P), p, route, ...
              autoText(auto), bestText, fixedText(five, cap), ratioText(auto.seconds, bestTime), ...
              ratioText(five.seconds, auto.seconds, five, cap));
      % Every fixed rho, for the record.
      parts = arrayfun(@(r) sprintf('rho %g: %s', rhos(r), fixedText(fixed{r}, cap)), ...
                       1:numel(rhos), 'UniformOutput', false);
      fprintf('|  |  |  | (reference objective %.10g; %s) | | | | |\n', reference, ...
              strjoin(parts, '; '));
    end
  end
end

function text = describe(P)
  switch P.kind
    case 'lasso', text = 'lasso (edgediff, no edges)';
    case 'graph', text = 'edgediff, random graph (2p edges)';
    case 'edgemax', text = 'edgemax, random graph';
    case 'tv', text = 'total variation (edgediff, A = I, chain)';
    case 'capboth', text = 'edgediff_capboth, random graph';
  end
end

function text = autoText(r)
  if isnan(r.seconds)
    text = sprintf('not reached (last gap %.2g)', r.gap);
  else
    text = sprintf('%.3f (%g, %d, %.3g)', r.seconds, r.tol, r.iterations, r.rho);
  end
end

function text = fixedText(r, cap)
  if isnan(r.seconds)
    text = sprintf('not reached by aTol %g within %d iterations (%d runs, %.1f s; last gap %.2g)', ...
                   10 ^ (-1 - r.tried), cap, r.tried, r.triedSeconds, r.gap);
  else
    text = sprintf('%.3f (%g, %d)', r.seconds, r.tol, r.iterations);
  end
end

function text = ratioText(a, b, slow, cap)
  if nargin > 2 && isnan(a)
    text = sprintf('> %.1f (cap run %.1f s)', slow.triedSeconds / slow.tried / b, ...
                   slow.triedSeconds / slow.tried);
  elseif isnan(a) || isnan(b)
    text = '-';
  else
    text = sprintf('%.2f', a / b);
  end
end

% ---------------------------------------------------------------------------

function pathsPay()
  n = 200;
  p = 2000;
  L = 20;
  rand('state', 7);
  randn('state', 7);
  A = randn(n, p);
  truth = zeros(p, 1);
  truth(1:20) = 2;
  truth(101:110) = -1.5;
  y = A * truth + randn(n, 1);
  E = [1:p - 1; 2:p];
  lambdaMax = max(abs(A' * y));
  lambda1 = lambdaMax * logspace(0, -2, L);
  lambda2 = 0.1 * lambdaMax;
  fprintf(['\nPaths pay: a %d-value lambda1 path (||A''y||inf down to 1%% of it, lambda2 = ' ...
           '0.1 ||A''y||inf) against %d scalar calls, aRelTol = 1e-6, rho ''auto'', n = %d, ' ...
           'p = %d, chain graph, 1 BLAS thread\n\n'], L, L, n, p);
  fprintf(['| plug-in | %d scalar calls (s) | one path call (s) | path / calls | ADMM iterations, ' ...
           'calls / path | limited solves, calls / path | statuses not converged, calls / path | ' ...
           '(f_path - f_call)/|f_call|: smallest, largest | columns whose path objective is lower |\n'], L);
  fprintf('|---|---|---|---|---|---|---|---|---|\n');
  opts = struct('aRelTol', 1e-6, 'tau', 0.5);
  for name = {'edgediff', 'edgemag_capboth'}
    started = tic();
    f = zeros(1, L);
    iterations = 0;
    limited = 0;
    bad = 0;
    for k = 1:L
      [~, info] = feval(name{1}, A, y, E, lambda1(k), lambda2, opts);
      f(k) = info.objective;
      iterations = iterations + sum(info.iterations);
      limited = limited + info.limitedSolves;
      bad = bad + ~strcmp(info.status, 'converged');
    end
    separate = toc(started);
    started = tic();
    [~, infos] = feval(name{1}, A, y, E, lambda1, lambda2, opts);
    path = toc(started);
    fPath = [infos.objective];
    difference = (fPath - f) ./ abs(f);
    fprintf('| %s | %.2f | %.2f | %.3f | %d / %d | %d / %d | %d / %d | %.2g, %.2g | %d of %d |\n', ...
            name{1}, separate, path, path / separate, iterations, sum([infos.iterations]), ...
            limited, sum([infos.limitedSolves]), bad, ...
            sum(~strcmp({infos.status}, 'converged')), min(difference), max(difference), ...
            sum(difference < 0), L);
  end
end

% ---------------------------------------------------------------------------

function edgecvDefaults()
  n = 150;
  p = 3000;
  rand('state', 3);
  randn('state', 3);
  A = randn(n, p);
  truth = zeros(p, 1);
  truth(1:15) = 1.5;
  truth(201:215) = -1;
  y = A * truth + randn(n, 1);
  E = [1:p - 1; 2:p];
  foldid = mod(randperm(n), 10)' + 1;
  fprintf(['\nedgecv: edgediff, n = %d, p = %d, chain graph, 30 true non-zeros, the default ' ...
           'grid (25 lambda1 x 5 ratios), 10 folds (the same for every run), 1 BLAS thread\n\n'], n, p);
  fprintf(['| plug-in options | seconds | fits not converged (of all) | limited ADMM solves | ' ...
           'min (i, j) | se1 (i, j) | same choice as the tight run |\n']);
  fprintf('|---|---|---|---|---|---|---|\n');
  runs = {'default (aRelTol 1e-6, rho ''auto'')', struct()
          'classic (struct(''rho'', 5): aTol 0.001)', struct('rho', 5)
          'tight (aRelTol 1e-10, aMaxIter 1e5)', struct('aRelTol', 1e-10, 'aMaxIter', 1e5)
          'aRelTol 1e-5, rho ''auto''', struct('aRelTol', 1e-5)
          'aRelTol 1e-4, rho ''auto''', struct('aRelTol', 1e-4)};
  results = cell(size(runs, 1), 1);
  for r = 1:size(runs, 1)
    % The warning is printed into evalc's output (a disabled warning would
    % not reach lastwarn); its counts are read from lastwarn.
    lastwarn('');
    started = tic();
    evalc('cv = edgecv(''edgediff'', A, y, E, struct(''foldid'', foldid, ''opts'', runs{r, 2}));');
    seconds = toc(started);
    [message, id] = lastwarn();
    if ~strcmp(id, 'edgecv:notConverged')
      message = '';
    end
    results{r} = struct('cv', cv, 'seconds', seconds, 'message', message);
  end
  tight = results{3}.cv;
  for r = 1:size(runs, 1)
    cv = results{r}.cv;
    counts = regexp(results{r}.message, 'of (\d+) fits .*?, (.*), with (\d+) ADMM solves', ...
                    'tokens', 'once');
    if isempty(counts)
      notConverged = sprintf('0 (of %d)', 11 * numel(cv.status));
      limited = '0';
    else
      notConverged = sprintf('%s (of %s)', counts{2}, counts{1});
      limited = counts{3};
    end
    same = isequal(cv.min.index, tight.min.index) && isequal(cv.se1.index, tight.se1.index);
    fprintf('| %s | %.1f | %s | %s | (%d, %d) | (%d, %d) | %s |\n', runs{r, 1}, ...
            results{r}.seconds, notConverged, limited, cv.min.index(1), cv.min.index(2), ...
            cv.se1.index(1), cv.se1.index(2), ifelse(same, 'yes', 'no'));
  end
  fprintf('\nclassic / default time: %.1f\n', results{2}.seconds / results{1}.seconds);
end

function value = ifelse(condition, a, b)
  if condition
    value = a;
  else
    value = b;
  end
end
