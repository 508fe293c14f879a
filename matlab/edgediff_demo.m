function results = edgediff_demo(figureFile)
%EDGEDIFF_DEMO  Why a graph penalty helps: a simulated regulatory network.
%   EDGEDIFF_DEMO simulates a regression problem with a known answer in the
%   style of regulatory-network studies: 20 hub features (transcription
%   factors), each with 10 neighbours (the genes they regulate), p = 220.
%   Four hubs and their neighbours carry the signal; in two of those groups
%   some neighbours act against their hub (repressed genes), and the graph
%   marks those edges with a negative weight. It fits a plain lasso
%   (lambda2 = 0) and each of the seven plug-ins, picks lambda1, lambda2 (and
%   tau) on a validation set, and prints for each method the number of
%   non-zeros, the true- and false-positive rate of the support, the
%   estimation error, the prediction error on an independent test set, and
%   the time. It saves a figure of true against estimated coefficients.
%
%   EDGEDIFF_DEMO(FIGUREFILE) writes the figure to FIGUREFILE (a .png path);
%   the default is edgediff_demo.png in the temporary directory.
%   RESULTS = EDGEDIFF_DEMO(...) also returns the table as a structure array.
%
%   The plug-ins must be on the path (addpath build/mex).
%
%   See also edgediff, edgediff_capcoef, edgediff_capedge, edgediff_capboth,
%   edgemax, edgemag, edgemag_capboth.

  if nargin < 1
    figureFile = fullfile(tempdir(), 'edgediff_demo.png');
  end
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
  nValidation = 100;
  nTest = 1000;
  sampleX = @(n) simulate_expression(n, isHub, hubOf, xTrue, perHub);
  noise = sqrt(sum(xTrue .^ 2) / 4);          % signal-to-noise ratio about 2
  [Atrain, ytrain] = sampleWith(sampleX, nTrain, xTrue, noise);
  [Aval, yval] = sampleWith(sampleX, nValidation, xTrue, noise);
  [Atest, ytest] = sampleWith(sampleX, nTest, xTrue, noise);

  % ---- The methods and their grids ------------------------------------------
  lambdaMax = max(abs(Atrain.' * ytrain));
  lambda1Grid = lambdaMax * [0.3, 0.2, 0.1, 0.05, 0.02, 0.01];
  lambda2Grid = lambdaMax * [0.01, 0.02, 0.05, 0.1];
  tauGrid = [0.5, 1, 2];
  base = struct('rho', nTrain / 4, 'maxIter', 30, 'aMaxIter', 1000);

  methods = {
    'lasso',            'edgediff',         false, false
    'edgediff',         'edgediff',         true,  false
    'edgediff_capcoef', 'edgediff_capcoef', true,  true
    'edgediff_capedge', 'edgediff_capedge', true,  true
    'edgediff_capboth', 'edgediff_capboth', true,  true
    'edgemax',          'edgemax',          true,  false
    'edgemag',          'edgemag',          true,  false
    'edgemag_capboth',  'edgemag_capboth',  true,  true
  };

  results = struct('method', {}, 'nonzeros', {}, 'tpr', {}, 'fpr', {}, 'error', {}, ...
                   'testMse', {}, 'seconds', {}, 'x', {}, 'lambda1', {}, 'lambda2', {}, ...
                   'tau', {});
  for k = 1:rows(methods)
    [label, plugin, usesGraph, usesTau] = methods{k, :};
    l2s = lambda2Grid;
    if ~usesGraph
      l2s = 0;
    end
    taus = tauGrid;
    if ~usesTau
      taus = NaN;
    end
    best = Inf;
    started = tic();
    for l1 = lambda1Grid
      for l2 = l2s
        for tau = taus
          opts = base;
          opts.wt = wt;
          if ~isnan(tau)
            opts.tau = tau;
          end
          x = feval(plugin, Atrain, ytrain, E, l1, l2, opts);
          validationError = mean((yval - Aval * x) .^ 2);
          if validationError < best
            best = validationError;
            chosen = struct('x', x, 'l1', l1, 'l2', l2, 'tau', tau);
          end
        end
      end
    end
    seconds = toc(started);
    x = chosen.x;
    found = x ~= 0;
    results(k).method = label;
    results(k).nonzeros = nnz(found);
    results(k).tpr = nnz(found & support) / nnz(support);
    results(k).fpr = nnz(found & ~support) / nnz(~support);
    results(k).error = norm(x - xTrue);
    results(k).testMse = mean((ytest - Atest * x) .^ 2);
    results(k).seconds = seconds;
    results(k).x = x;
    results(k).lambda1 = chosen.l1;
    results(k).lambda2 = chosen.l2;
    results(k).tau = chosen.tau;
  end

  % ---- The table -------------------------------------------------------------
  printf('\nSimulated regulatory network: p = %d features (%d hubs x %d genes), %d true non-zeros,\n', ...
         p, nHubs, perHub, nnz(support));
  printf('n = %d training, %d validation (tuning), %d test samples; noise variance %.2f.\n\n', ...
         nTrain, nValidation, nTest, noise ^ 2);
  printf('%-17s %8s %6s %6s %11s %9s %8s\n', 'method', 'nonzero', 'TPR', 'FPR', ...
         '||x-xtrue||', 'test MSE', 'time(s)');
  for k = 1:numel(results)
    r = results(k);
    printf('%-17s %8d %6.2f %6.2f %11.3f %9.3f %8.2f\n', r.method, r.nonzeros, r.tpr, r.fpr, ...
           r.error, r.testMse, r.seconds);
  end
  printf('\n(time: the whole tuning grid of the method; the noise alone gives a test MSE of %.2f)\n', ...
         noise ^ 2);

  % ---- The figure ------------------------------------------------------------
  draw_figure(results, xTrue, figureFile);
  printf('Figure of true against estimated coefficients: %s\n', figureFile);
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

function draw_figure(results, xTrue, figureFile)
  if exist('OCTAVE_VERSION', 'builtin')
    if isempty(getenv('DISPLAY'))
      warning('off', 'Octave:gnuplot-graphics');
      graphics_toolkit('gnuplot');
    end
  end
  f = figure('visible', 'off', 'position', [0, 0, 1400, 720]);
  limit = 1.1 * max(abs([xTrue; vertcat(results.x)]));
  active = xTrue ~= 0;
  for k = 1:numel(results)
    subplot(2, 4, k);
    x = results(k).x;
    plot([-limit, limit], [-limit, limit], '-', 'color', [0.7, 0.7, 0.7]);
    hold on;
    plot(xTrue(~active), x(~active), 'o', 'color', [0.85, 0.2, 0.1], 'markersize', 4);
    plot(xTrue(active), x(active), 'o', 'color', [0.1, 0.3, 0.8], 'markersize', 4);
    hold off;
    if k == 1
      legend({'estimate = true', 'truly zero', 'truly non-zero'}, 'location', 'northwest');
    end
    axis([-limit, limit, -limit, limit]);
    axis('square');
    title(sprintf('%s: %d non-zeros, error %.2f', results(k).method, results(k).nonzeros, ...
                  results(k).error), 'interpreter', 'none');
    if k > 4
      xlabel('true coefficient');
    end
    if k == 1 || k == 5
      ylabel('estimate');
    end
  end
  print(f, figureFile, '-dpng', '-r90');
  close(f);
end
