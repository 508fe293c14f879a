function results = edgediff_demo(figureFile)
%EDGEDIFF_DEMO  Why a graph penalty helps: a simulated regulatory network.
%   EDGEDIFF_DEMO simulates a regression problem with a known answer in the
%   style of regulatory-network studies: 20 hub features (transcription
%   factors), each with 10 neighbours (the genes they regulate), p = 220.
%   Four hubs and their neighbours carry the signal; in two of those groups
%   some neighbours act against their hub (repressed genes), and the graph
%   marks those edges with a negative weight. It tunes a plain lasso
%   (edgediff with lambda2 = 0) and each of the seven plug-ins by 10-fold
%   cross-validation with EDGECV on the 100 training samples (default grids;
%   the folds in parallel when Octave's parallel package is installed), and
%   prints for the one-standard-error choice and for the minimum the number
%   of non-zeros, the true- and false-positive rate of the support, the
%   estimation error ||x - xtrue|| (Euclidean norm), the prediction error on
%   1000 independent test samples, and the time of EDGECV. It then shows
%   where the hub coefficients end up and why, and saves two figures.
%
%   EDGEDIFF_DEMO(FIGUREFILE) writes the figure of the estimated
%   coefficients to FIGUREFILE (a .png path; the default is
%   edgediff_demo.png in the temporary directory) and the cross-validation
%   figure of edgediff_capboth (EDGECV_PLOT) next to it, with _cv before the
%   extension. RESULTS = EDGEDIFF_DEMO(...) also returns the table as a
%   structure array.
%
%   The plug-ins must be on the path (addpath build/mex).
%
%   See also edgecv, edgecv_plot, edgediff, edgediff_capcoef,
%   edgediff_capedge, edgediff_capboth, edgemax, edgemag, edgemag_capboth.

  if nargin < 1
    figureFile = fullfile(tempdir(), 'edgediff_demo.png');
  end
  [folder, base] = fileparts(figureFile);
  cvFile = fullfile(folder, [base '_cv.png']);
  rng(20261222);

  % ---- The network and the truth -----------------------------------------
  nHubs = 20;
  perHub = 10;
  p = nHubs * (perHub + 1);
  hubOf = zeros(p, 1);   % hub index of every feature
  isHub = false(p, 1);
  E = zeros(2, nHubs * perHub);
  for h = 1:nHubs
    first = (h - 1) * (perHub + 1) + 1;
    isHub(first) = true;
    hubOf(first:first + perHub) = h;
    E(:, (h - 1) * perHub + (1:perHub)) = [repmat(first, 1, perHub); first + (1:perHub)];
  end

  xTrue = zeros(p, 1);
  signal = [5, -5, 3, -3];                   % hub coefficients of the four active groups
  repressed = {[], [], 1:3, 1:3};            % neighbours acting against their hub
  wt = ones(1, size(E, 2));
  for h = 1:numel(signal)
    first = (h - 1) * (perHub + 1) + 1;
    neighbours = first + (1:perHub);
    xTrue(first) = signal(h);
    xTrue(neighbours) = signal(h) / sqrt(perHub);
    xTrue(neighbours(repressed{h})) = -signal(h) / sqrt(perHub);
    wt((h - 1) * perHub + repressed{h}) = -1;  % the graph knows which genes are repressed
  end
  support = xTrue ~= 0;

  % Expression: a hub is N(0, 1); a gene follows its hub with correlation 0.7
  % (negative for a repressed gene), variance 1.
  nTrain = 100;
  nTest = 1000;
  sampleX = @(n) simulate_expression(n, isHub, hubOf, xTrue, perHub);
  noise = sqrt(sum(xTrue .^ 2) / 4);          % signal-to-noise ratio about 2
  [Atrain, ytrain] = sampleWith(sampleX, nTrain, xTrue, noise);
  [Atest, ytest] = sampleWith(sampleX, nTest, xTrue, noise);

  % ---- The methods, tuned by cross-validation --------------------------------
  % edgecv's defaults: every fit to aRelTol = 1e-6 (rho 'auto', working sets).
  pluginOpts = struct('wt', wt);
  cvOpts = struct('nfolds', 10, 'parallel', true, 'opts', pluginOpts);
  methods = {% label              plug-in             edgecv options beyond cvOpts
             'lasso',            'edgediff',         struct('ratio', 0)
             'edgediff',         'edgediff',         struct()
             'edgediff_capcoef', 'edgediff_capcoef', struct()
             'edgediff_capedge', 'edgediff_capedge', struct()
             'edgediff_capboth', 'edgediff_capboth', struct()
             'edgemax',          'edgemax',          struct()
             'edgemag',          'edgemag',          struct()
             'edgemag_capboth',  'edgemag_capboth',  struct()};
  % A minimum on the edge of the default grid is part of what the demo
  % shows: the minimum table marks it (*) instead of edgecv warning.
  edgeWarning = warning('query', 'edgecv:minimumOnEdge');
  warning('off', 'edgecv:minimumOnEdge');
  restoreWarning = onCleanup(@() warning(edgeWarning.state, 'edgecv:minimumOnEdge'));

  results = struct('method', {}, 'cv', {}, 'x', {}, 'intercept', {}, 'nonzeros', {}, ...
                   'tpr', {}, 'fpr', {}, 'error', {}, 'testMse', {}, 'xmin', {}, ...
                   'minNonzeros', {}, 'minTpr', {}, 'minFpr', {}, 'minError', {}, ...
                   'minTestMse', {}, 'seconds', {});
  for k = 1:size(methods, 1)
    [label, plugin, extra] = methods{k, :};
    opts = cvOpts;
    for field = fieldnames(extra)'
      opts.(field{1}) = extra.(field{1});
    end
    rng(k);                                   % the folds of this method
    cv = edgecv(plugin, Atrain, ytrain, E, opts);
    r.method = label;
    r.cv = cv;
    r.x = cv.x1se;
    r.intercept = cv.intercept1se;
    [r.nonzeros, r.tpr, r.fpr, r.error, r.testMse] = score(cv.x1se, cv.intercept1se, xTrue, ...
                                                           support, Atest, ytest);
    r.xmin = cv.xmin;
    [r.minNonzeros, r.minTpr, r.minFpr, r.minError, r.minTestMse] = ...
        score(cv.xmin, cv.interceptmin, xTrue, support, Atest, ytest);
    r.seconds = cv.seconds;
    results(k) = r;
  end

  % ---- The tables --------------------------------------------------------------
  fprintf('\nSimulated regulatory network: p = %d features (%d hubs x %d genes), %d true non-zeros,\n', ...
          p, nHubs, perHub, nnz(support));
  fprintf('n = %d training samples (10-fold CV with edgecv), %d test samples; noise variance %.2f.\n', ...
          nTrain, nTest, noise ^ 2);
  fprintf('\nThe one-standard-error choice (cv.x1se):\n');
  fprintf('%-17s %8s %9s %6s %8s %6s %6s %11s %9s %8s\n', 'method', 'lambda1', ...
          'l2/l1', 'tau', 'nonzero', 'TPR', 'FPR', '||x-xtrue||', 'test MSE', 'time(s)');
  for k = 1:numel(results)
    r = results(k);
    point = r.cv.se1;
    fprintf('%-17s %8.3g %9s %6s %8d %6.2f %6.2f %11.3f %9.3f %8.2f\n', r.method, ...
            point.lambda1, ratioText(r.cv, point), tauText(point), r.nonzeros, r.tpr, r.fpr, ...
            r.error, r.testMse, r.seconds);
  end
  fprintf('\nThe minimum of the CV error (cv.xmin):\n');
  fprintf('%-17s %8s %9s %6s %8s %6s %6s %11s %9s\n', 'method', 'lambda1', 'l2/l1', 'tau', ...
          'nonzero', 'TPR', 'FPR', '||x-xtrue||', 'test MSE');
  for k = 1:numel(results)
    r = results(k);
    point = r.cv.min;
    fprintf('%-17s %7.3g%1s %9s %5s%1s %8d %6.2f %6.2f %11.3f %9.3f\n', r.method, point.lambda1, ...
            edgeMark(point.index(1) == size(r.cv.lambda1, 1)), ratioText(r.cv, point), ...
            tauText(point), edgeMark(~isempty(r.cv.tau) && point.index(3) == numel(r.cv.tau)), ...
            r.minNonzeros, r.minTpr, r.minFpr, r.minError, r.minTestMse);
  end
  fprintf(['(*: at the smallest lambda1 or the largest tau of the default grid, where ' ...
           'edgecv warns edgecv:minimumOnEdge: the best value may lie beyond it)\n']);
  fprintf(['\n(lambda1 per sample and tau on the standardised scale edgecv fits on; time: the whole ' ...
           'edgecv call; the noise alone gives a test MSE of %.2f)\n'], noise ^ 2);

  explain_hubs(results, Atrain, ytrain, E, wt, xTrue, isHub, hubOf, pluginOpts, Atest, ytest);

  % ---- The figures -------------------------------------------------------------
  draw_figure(results, xTrue, figureFile);
  fprintf('\nFigure of the estimated coefficients (1-SE choice): %s\n', figureFile);
  capboth = results(strcmp({results.method}, 'edgediff_capboth')).cv;
  edgecv_plot(capboth, cvFile);
  fprintf('Cross-validation figure of edgediff_capboth: %s\n', cvFile);
end

function [nonzeros, tpr, fpr, err, testMse] = score(x, intercept, xTrue, support, Atest, ytest)
  found = x ~= 0;
  nonzeros = nnz(found);
  tpr = nnz(found & support) / nnz(support);
  fpr = nnz(found & ~support) / nnz(~support);
  err = norm(x - xTrue);
  testMse = mean((ytest - intercept - Atest * x) .^ 2);
end

function text = ratioText(cv, point)
  text = sprintf('%g', cv.ratio(point.index(2)));
end

function text = edgeMark(onEdge)
  text = '';
  if onEdge
    text = '*';
  end
end

function text = tauText(point)
  text = '-';
  if ~isempty(point.tau)
    text = sprintf('%.3g', point.tau);
  end
end

% Where the hubs (true 5, -5, 3, -3) end up: every graph plug-in fuses a hub
% with its ten genes, so the estimate is the group's common value. Compared
% with the signed means of the true groups and with the least-squares fit
% of the fused model (one coefficient per active group, on the signed sum
% of its features). Then: could the capped edge term let a hub go? The
% capped plug-ins at their 1-SE point, started from zero, from the lasso and
% from the truth, with the objective each start reaches.
function explain_hubs(results, A, y, E, wt, xTrue, isHub, hubOf, pluginOpts, Atest, ytest)
  hubs = find(isHub & xTrue ~= 0)';
  groupMean = signedGroupMeans(xTrue, xTrue, hubs, hubOf);
  groupSums = zeros(size(A, 1), numel(hubs));
  for k = 1:numel(hubs)
    members = find(hubOf == hubOf(hubs(k)));
    groupSums(:, k) = A(:, members) * (sign(xTrue(members)) * sign(xTrue(hubs(k))));
  end
  fused = [ones(size(A, 1), 1), groupSums] \ y;
  fprintf(['\nThe four active groups (1-SE choice): the hub coefficient, and the signed ' ...
           'mean over the group (hub and 10 genes):\n']);
  fprintf('%-36s %-30s %s\n', '', 'hub', 'group mean');
  fprintf('%-36s %s %s\n', 'truth', numbers(xTrue(hubs)), numbers(groupMean));
  fprintf('%-36s %30s %s\n', 'least squares, one value per group', '', numbers(fused(2:end)));
  for k = 1:numel(results)
    x = results(k).x;
    fprintf('%-36s %s %s\n', results(k).method, numbers(x(hubs)), ...
            numbers(signedGroupMeans(x, xTrue, hubs, hubOf)));
  end

  fprintf(['\nThe capped plug-ins at their 1-SE point, called alone from three starts x0 ' ...
           '(the objective is on the standardised scale):\n']);
  fprintf('%-17s %-6s %11s %s %8s %6s %6s %9s\n', 'method', 'x0', 'objective', ...
          '      hubs                 ', 'nonzero', 'TPR', 'FPR', 'test MSE');
  lasso = results(strcmp({results.method}, 'lasso'));
  support = xTrue ~= 0;
  for name = {'edgediff_capcoef', 'edgediff_capedge', 'edgediff_capboth', 'edgemag_capboth'}
    r = results(strcmp({results.method}, name{1}));
    cv = r.cv;
    scale = cv.scale(:);
    As = (A - cv.center) ./ cv.scale;
    ys = y - cv.ymean;
    starts = {'zero', zeros(size(xTrue)); 'lasso', lasso.x; 'truth', xTrue};
    for s = 1:size(starts, 1)
      % The plug-in alone: its loss is the sum over the samples, so it takes
      % n times edgecv's per-sample lambdas, and the stop edgecv used.
      opts = pluginOpts;
      opts.aRelTol = 1e-6;
      opts.tau = cv.se1.tau;
      opts.x0 = starts{s, 2} .* scale;
      n = size(A, 1);
      [b, info] = feval(name{1}, As, ys, E, n * cv.se1.lambda1, n * cv.se1.lambda2, opts);
      x = b ./ scale;
      intercept = cv.ymean - cv.center * x;
      [nonzeros, tpr, fpr, ~, testMse] = score(x, intercept, xTrue, support, Atest, ytest);
      fprintf('%-17s %-6s %11.1f %s %8d %6.2f %6.2f %9.3f\n', name{1}, starts{s, 1}, ...
              info.objective, numbers(x(hubs)), nonzeros, tpr, fpr, testMse);
    end
  end
end

function means = signedGroupMeans(x, xTrue, hubs, hubOf)
  means = zeros(size(hubs));
  for k = 1:numel(hubs)
    members = find(hubOf == hubOf(hubs(k)));
    means(k) = mean(x(members) .* sign(xTrue(members)) * sign(xTrue(hubs(k))));
  end
end

function text = numbers(values)
  text = sprintf('%6.2f ', values);
end

function [A, y] = sampleWith(sampleX, n, xTrue, noise)
  A = sampleX(n);
  y = A * xTrue + noise * randn(n, 1);
end

function A = simulate_expression(n, isHub, hubOf, xTrue, perHub)
  p = numel(isHub);
  A = zeros(n, p);
  hubs = find(isHub);
  for h = 1:numel(hubs)
    hubColumn = randn(n, 1);
    A(:, hubs(h)) = hubColumn;
    for g = hubs(h) + (1:perHub)
      direction = 1;
      if xTrue(hubs(h)) ~= 0 && sign(xTrue(g)) ~= sign(xTrue(hubs(h)))
        direction = -1;                        % a repressed gene
      end
      A(:, g) = direction * 0.7 * hubColumn + sqrt(1 - 0.49) * randn(n, 1);
    end
  end
end

% Estimate against feature index, one panel per method: the truth as a grey
% line, the estimates of truly non-zero features in blue, the non-zero
% estimates of truly zero features (false positives) in red, wherever they
% are; zero estimates are not drawn.
function draw_figure(results, xTrue, figureFile)
  if exist('OCTAVE_VERSION', 'builtin')
    if isempty(getenv('DISPLAY')) || ~have_window_system()
      warning('off', 'Octave:gnuplot-graphics');
      graphics_toolkit('gnuplot');
    end
  end
  f = figure('visible', 'off', 'position', [0, 0, 1500, 1150]);
  p = numel(xTrue);
  active = xTrue ~= 0;
  index = (1:p)';
  for k = 1:numel(results)
    subplot(4, 2, k);
    x = results(k).x;
    limit = 1.1 * max(abs([xTrue; x]));
    plot([0.5, p + 0.5], [0, 0], '-', 'color', [0.8, 0.8, 0.8]);
    hold on;
    hTruth = stairs([index; p + 1] - 0.5, [xTrue; xTrue(end)], '-', 'color', [0.45, 0.45, 0.45]);
    hit = active & x ~= 0;
    wrong = ~active & x ~= 0;
    hHit = plot(index(hit), x(hit), 'o', 'color', [0.1, 0.3, 0.8], 'markersize', 4);
    hFalse = plot(index(wrong), x(wrong), 'x', 'color', [0.85, 0.15, 0.1], 'markersize', 6, ...
                  'linewidth', 1.5);
    hold off;
    axis([-3, p + 4, -limit, limit]);   % a margin, so that the hub at 1 shows
    if k == 1
      legend([hTruth, hHit, hFalse], {'true coefficient', 'estimate of a true feature', ...
             'false positive (truly zero)'}, 'location', 'northeast');
    end
    missed = nnz(active & x == 0);
    title(sprintf('%s: %d non-zeros, %d false, %d missed, ||x - xtrue|| = %.2f', ...
                  results(k).method, results(k).nonzeros, nnz(wrong), missed, results(k).error), ...
          'interpreter', 'none');
    if k > 6
      xlabel('feature (hubs at 1, 12, 23, ...; features 1-44 are the four active groups)');
    end
    if mod(k, 2) == 1
      ylabel('coefficient');
    end
  end
  print(f, figureFile, '-dpng', '-r90');
  close(f);
end
