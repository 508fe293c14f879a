function h = edgecv_plot(cv, file, top)
%EDGECV_PLOT  Cross-validation curves and coefficient paths of EDGECV.
%   EDGECV_PLOT(CV) draws, for the result CV of EDGECV, in a new figure:
%     - the CV error (mean squared prediction error, error bars of one
%       standard error) against lambda1 (per sample, as EDGECV's lambdas)
%       on a log axis (the error too when no error bar reaches zero), one
%       curve per lambda2 curve (ratio or fixed value) at the chosen tau,
%       with a legend naming each curve, the chosen one marked "(chosen)",
%       and the minimum and the one-standard-error choice marked;
%     - for a capped plug-in with more than one tau, the same at the chosen
%       lambda2 curve, one curve per tau;
%     - the coefficient paths (original scale, fitted on all data) along
%       lambda1 at the chosen lambda2 curve and tau: the TOP (20) largest at
%       the minimum in colour, the others faint grey, with the two choices
%       marked and the number of non-zeros in the title.
%   The chosen curve is the one of CV.min; CV.se1 may lie on another curve
%   (the simplest model within one standard error), and is marked where it
%   lies when that curve is drawn. Every axis has at least three labelled
%   ticks.
%
%   EDGECV_PLOT(CV, FILE, TOP) draws at most TOP paths in colour.
%
%   EDGECV_PLOT(CV, FILE) draws into an invisible figure, writes it to FILE
%   as a PNG and closes it; in Octave without a display (or started with
%   --no-window-system) it switches to the gnuplot graphics toolkit, which
%   needs no window. H = EDGECV_PLOT(...) returns
%   the figure handle (empty when FILE is given).
%
%   Example:
%     cv = edgecv('edgediff', A, y, E);
%     edgecv_plot(cv);
%     edgecv_plot(cv, 'cv.png');
%
%   See also EDGECV, EDGECV_SELECT.

  if nargin < 1 || ~isstruct(cv) || ~all(isfield(cv, {'cvm', 'cvsd', 'lambda1', 'xpath', 'min', 'se1'}))
    error('edgecv:invalidInput', 'edgecv_plot: CV must be a result of edgecv');
  end
  toFile = nargin >= 2 && ~isempty(file);
  if nargin < 3 || isempty(top)
    top = 20;
  end
  if ~isnumeric(top) || ~isscalar(top) || ~(top >= 0) || top ~= round(top)
    error('edgecv:invalidInput', 'edgecv_plot: TOP must be a whole number >= 0 (got %s)', ...
          mat2str(top));
  end
  if toFile
    if exist('OCTAVE_VERSION', 'builtin') && (isempty(getenv('DISPLAY')) || ~have_window_system())
      warning('off', 'Octave:gnuplot-graphics');
      graphics_toolkit('gnuplot');
    end
    f = figure('visible', 'off');
  else
    f = figure();
  end
  % The CV panels side by side on top, the coefficient paths below.
  nt = size(cv.cvm, 3);
  panels = 1 + (nt > 1);
  set(f, 'position', [0, 0, 1200, 900]);

  j = cv.min.index(2);
  t = cv.min.index(3);
  colours = lines(max(size(cv.cvm, 2), nt));

  % The CV error at the chosen tau, one curve per lambda2 curve.
  subplot(2, panels, 1);
  labels = arrayfun(@(k) curveLabel(cv, k), 1:size(cv.cvm, 2), 'UniformOutput', false);
  se1Column = [];
  if cv.se1.index(3) == t
    se1Column = cv.se1.index(2);
  end
  drawCurves(cv, cv.cvm(:, :, t), cv.cvsd(:, :, t), repmat(cv.lambda1(:, t), 1, size(cv.cvm, 2)), ...
             colours, labels, j, se1Column);
  heading = sprintf('%s: %d-fold CV error', cv.name, cv.nfolds);
  if ~isempty(cv.tau)
    heading = sprintf('%s, tau = %.3g', heading, cv.tau(t));
  end
  title(heading, 'interpreter', 'none');

  % The CV error at the chosen lambda2 curve, one curve per tau.
  if nt > 1
    subplot(2, panels, 2);
    labels = arrayfun(@(k) sprintf('tau = %.3g', cv.tau(k)), 1:nt, 'UniformOutput', false);
    se1Column = [];
    if cv.se1.index(2) == j
      se1Column = cv.se1.index(3);
    end
    drawCurves(cv, squeeze(cv.cvm(:, j, :)), squeeze(cv.cvsd(:, j, :)), cv.lambda1, colours, ...
               labels, t, se1Column);
    title(sprintf('%s: CV error at %s', cv.name, curveLabel(cv, j)), 'interpreter', 'none');
  end

  % The coefficient paths at the chosen curve.
  subplot(2, 1, 2);
  set(gca, 'position', [0.1, 0.06, 0.8, 0.36]);   % clear of the labels above
  lambda1 = cv.lambda1(:, t);
  X = cv.xpath(:, :, j, t);
  active = find(any(X ~= 0, 2));
  [~, order] = sort(abs(X(active, cv.min.index(1))), 'descend');
  shown = active(order(1:min(top, numel(order))));
  faint = setdiff(active, shown);
  semilogx(lambda1, zeros(size(lambda1)), '-', 'color', [0.6, 0.6, 0.6]);
  hold on;
  if ~isempty(faint)
    plot(lambda1, X(faint, :).', '-', 'color', [0.85, 0.85, 0.85], 'linewidth', 0.5, ...
         'tag', 'faint path');
  end
  if ~isempty(shown)
    colours = lines(numel(shown));
    for k = 1:numel(shown)
      plot(lambda1, X(shown(k), :), '-', 'color', colours(k, :), 'linewidth', 1.25, ...
           'tag', sprintf('path %d', shown(k)));
    end
  end
  markChoices(cv, lambda1, ylim());
  hold off;
  xlim(sort([min(lambda1(lambda1 > 0)), max(lambda1)]) .* [0.9, 1.1]);
  labelTicks(gca, 'x', xlim());
  xlabel('lambda1 per sample (log scale)');
  ylabel('coefficient (original scale)');
  title(sprintf(['paths at %s: %d non-zeros at min, %d at 1-SE; the %d largest at min in ' ...
                 'colour, %d others grey'], curveLabel(cv, j, t), cv.min.nonzeros, ...
                cv.se1.nonzeros, numel(shown), numel(faint)), 'interpreter', 'none');

  if toFile
    print(f, file, '-dpng', '-r90');
    close(f);
    f = [];
  end
  if nargout > 0
    h = f;
  end
end

% Error-bar curves, columns of M against the columns of LAMBDA, the curve
% CHOSEN bold, the two choices marked.
function drawCurves(cv, M, S, lambda, colours, labels, chosen, se1Column)
  % Log axes before the bars are drawn (the error axis when every lower end
  % stays above zero), so that no bar is ever computed on a linear axis.
  logError = all(M(:) - S(:) > 0 | isnan(M(:)));
  set(gca, 'xscale', 'log');
  if logError
    set(gca, 'yscale', 'log');
  end
  hold on;
  handles = zeros(1, size(M, 2));
  for k = 1:size(M, 2)
    width = 1;
    if k == chosen
      width = 2.5;
    end
    handles(k) = plot(lambda(:, k), M(:, k), '-o', 'color', colours(k, :), 'linewidth', width, ...
                      'markersize', 3);
    drawBars(lambda(:, k), M(:, k) - S(:, k), M(:, k) + S(:, k), colours(k, :));
  end
  i = cv.min.index(1);
  i1 = cv.se1.index(1);
  chosenLambda = lambda(:, chosen);
  hMin = plot(chosenLambda(i), M(i, chosen), 'p', 'markersize', 16, 'color', [0.8, 0, 0], ...
              'markerfacecolor', [0.8, 0, 0], 'tag', 'min');
  % The 1-SE point on its own curve: in this panel when its curve is drawn.
  c1se = se1Column;
  h1se = [];
  if ~isempty(c1se)
    h1se = plot(lambda(i1, c1se), M(i1, c1se), 's', 'markersize', 12, 'color', [0, 0, 0], ...
                'linewidth', 2, 'tag', '1-SE');
  end
  % The range of the bars, so that the marking lines stay inside (and, on a
  % log axis, above zero).
  low = min(M(:) - S(:));
  high = max(M(:) + S(:));
  if logError
    range = [low / 1.2, high * 1.2];
  else
    range = [low, high] + [-0.05, 0.05] * max(high - low, eps(high));
  end
  markChoices(cv, chosenLambda, range);
  hold off;
  labelTicks(gca, 'y', range);
  positive = lambda(lambda > 0);
  xlim([min(positive) * 0.9, max(positive) * 1.1]);
  labelTicks(gca, 'x', xlim());
  xlabel('lambda1 per sample (log scale)');
  if logError
    ylabel('CV mean squared error (log scale)');
  else
    ylabel('CV mean squared error');
  end
  labels{chosen} = [labels{chosen} ' (chosen)'];
  marks = {sprintf('min: lambda1 = %.3g, %d non-zeros', chosenLambda(i), cv.min.nonzeros)};
  if ~isempty(h1se)
    marks{end + 1} = sprintf('1-SE: lambda1 = %.3g, %d non-zeros', lambda(i1, c1se), ...
                             cv.se1.nonzeros);
  end
  legend([handles, hMin, h1se], [labels, marks], 'location', 'eastoutside', ...
         'interpreter', 'none');
end

% At least three labelled ticks on a linear or log axis over RANGE: on a log
% axis 1, 2 and 5 times the powers of ten, or 1 to 9 times them, or evenly
% spaced round values when the range spans too little for either (a log
% axis of less than a decade would otherwise show one label or none).
function labelTicks(ax, which, range)
  low = min(range);
  high = max(range);
  if ~(high > low)
    return;
  end
  ticks = [];
  if strcmp(get(ax, [which 'scale']), 'log') && low > 0
    decades = floor(log10(low)):ceil(log10(high));
    for mantissas = {[1; 2; 5], (1:9)'}
      ticks = reshape(mantissas{1} * 10 .^ decades, 1, []);
      ticks = ticks(ticks >= low & ticks <= high);
      if numel(ticks) >= 3
        break;
      end
    end
    if numel(ticks) > 12
      ticks = ticks(round(linspace(1, numel(ticks), 8)));
    end
  end
  if numel(ticks) < 3
    step = 10 ^ floor(log10((high - low) / 4));
    for factor = [5, 2, 1]
      if (high - low) / (factor * step) >= 3
        step = factor * step;
        break;
      end
    end
    ticks = (ceil(low / step):floor(high / step)) * step;
  end
  ticks = unique(ticks);
  digits = 3;
  labels = arrayfun(@(v) sprintf('%.*g', digits, v), ticks, 'UniformOutput', false);
  while numel(unique(labels)) < numel(labels) && digits < 15
    digits = digits + 1;
    labels = arrayfun(@(v) sprintf('%.*g', digits, v), ticks, 'UniformOutput', false);
  end
  set(ax, [which 'tick'], ticks, [which 'ticklabel'], labels);
end

% Error bars from LOW to HIGH at X, with caps of the same width on a log
% axis, as one line object. (ERRORBAR is not used: in Octave it warns about
% its own empty data on log axes.)
function drawBars(x, low, high, colour)
  x = x(:)';
  gap = NaN(size(x));
  stems = [x; x; gap];
  caps = [x * 0.97; x * 1.03; gap];
  bx = [stems(:); caps(:); caps(:)];
  by = [reshape([low(:)'; high(:)'; gap], [], 1); reshape([low(:)'; low(:)'; gap], [], 1); ...
        reshape([high(:)'; high(:)'; gap], [], 1)];
  plot(bx, by, '-', 'color', colour, 'linewidth', 0.75);
end

% Dashed vertical lines at the two chosen lambda1 values.
function markChoices(cv, ~, range)
  plot(cv.min.lambda1 * [1, 1], range, '--', 'color', [0.8, 0, 0]);
  plot(cv.se1.lambda1 * [1, 1], range, ':', 'color', [0, 0, 0], 'linewidth', 1.5);
  ylim(range);
end

function text = curveLabel(cv, j, t)
  if ~isempty(cv.ratio)
    text = sprintf('lambda2/lambda1 = %.3g', cv.ratio(j));
  elseif all(cv.lambda2(:, j, 1) == cv.lambda2(1, j, 1))
    text = sprintf('lambda2 = %.3g', cv.lambda2(1, j, 1));
  else
    text = sprintf('lambda2 path %d', j);
  end
  if nargin > 2 && ~isempty(cv.tau)
    text = sprintf('%s, tau = %.3g', text, cv.tau(t));
  end
end
