function h = edgecv_plot(cv, file)
%EDGECV_PLOT  Cross-validation curves and coefficient paths of EDGECV.
%   EDGECV_PLOT(CV) draws, for the result CV of EDGECV, in a new figure:
%     - the CV error (mean squared prediction error, error bars of one
%       standard error) against lambda1 on a log axis (the error too when
%       no error bar reaches zero), one curve per lambda2
%       curve (ratio or fixed value) at the chosen tau, with the minimum and
%       the one-standard-error choice marked;
%     - for a capped plug-in with more than one tau, the same at the chosen
%       lambda2 curve, one curve per tau;
%     - the coefficient paths (original scale, fitted on all data) along
%       lambda1 at the chosen lambda2 curve and tau, with the two choices
%       marked and the number of non-zeros in the title.
%   The chosen curve is the one of CV.min (CV.se1 lies on it).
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
  top = 1 + (nt > 1);
  set(f, 'position', [0, 0, 1200, 900]);

  j = cv.min.index(2);
  t = cv.min.index(3);
  colours = lines(max(size(cv.cvm, 2), nt));

  % The CV error at the chosen tau, one curve per lambda2 curve.
  subplot(2, top, 1);
  labels = arrayfun(@(k) curveLabel(cv, k), 1:size(cv.cvm, 2), 'UniformOutput', false);
  drawCurves(cv, cv.cvm(:, :, t), cv.cvsd(:, :, t), repmat(cv.lambda1(:, t), 1, size(cv.cvm, 2)), ...
             colours, labels, j);
  heading = sprintf('%s: %d-fold CV error', cv.name, cv.nfolds);
  if ~isempty(cv.tau)
    heading = sprintf('%s, tau = %.3g', heading, cv.tau(t));
  end
  title(heading, 'interpreter', 'none');

  % The CV error at the chosen lambda2 curve, one curve per tau.
  if nt > 1
    subplot(2, top, 2);
    labels = arrayfun(@(k) sprintf('tau = %.3g', cv.tau(k)), 1:nt, 'UniformOutput', false);
    drawCurves(cv, squeeze(cv.cvm(:, j, :)), squeeze(cv.cvsd(:, j, :)), cv.lambda1, colours, ...
               labels, t);
    title(sprintf('%s: CV error at %s', cv.name, curveLabel(cv, j)), 'interpreter', 'none');
  end

  % The coefficient paths at the chosen curve.
  subplot(2, 1, 2);
  set(gca, 'position', [0.1, 0.06, 0.8, 0.36]);   % clear of the labels above
  lambda1 = cv.lambda1(:, t);
  X = cv.xpath(:, :, j, t);
  active = any(X ~= 0, 2);
  if any(active)
    semilogx(lambda1, X(active, :).', '-', 'linewidth', 1);
  else
    semilogx(lambda1, zeros(size(lambda1)), '-', 'color', [0.6, 0.6, 0.6]);
  end
  hold on;
  markChoices(cv, lambda1, ylim());
  hold off;
  xlim(sort([min(lambda1(lambda1 > 0)), max(lambda1)]) .* [0.9, 1.1]);
  xlabel('lambda1 (log scale)');
  ylabel('coefficient (original scale)');
  title(sprintf('paths at %s: %d non-zeros at min, %d at 1-SE', curveLabel(cv, j, t), ...
                cv.min.nonzeros, cv.se1.nonzeros), 'interpreter', 'none');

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
function drawCurves(cv, M, S, lambda, colours, labels, chosen)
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
              'markerfacecolor', [0.8, 0, 0]);
  h1se = plot(chosenLambda(i1), M(i1, chosen), 's', 'markersize', 12, 'color', [0, 0, 0], ...
              'linewidth', 2);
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
  if logError
    % Labelled ticks at 1, 2 and 5 times the powers of ten in range: a log
    % axis of less than a decade would otherwise show one label or none.
    decades = floor(log10(range(1))):ceil(log10(range(2)));
    ticks = reshape([1; 2; 5] * 10 .^ decades, 1, []);
    ticks = ticks(ticks >= range(1) & ticks <= range(2));
    set(gca, 'ytick', ticks, 'yticklabel', arrayfun(@(v) sprintf('%g', v), ticks, ...
                                                    'UniformOutput', false));
  end
  positive = lambda(lambda > 0);
  xlim([min(positive) * 0.9, max(positive) * 1.1]);
  xlabel('lambda1 (log scale)');
  if logError
    ylabel('CV mean squared error (log scale)');
  else
    ylabel('CV mean squared error');
  end
  legend([handles, hMin, h1se], [labels, {sprintf('min: lambda1 = %.3g', chosenLambda(i)), ...
          sprintf('1-SE: lambda1 = %.3g', chosenLambda(i1))}], 'location', 'eastoutside', ...
         'interpreter', 'none');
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
function markChoices(cv, lambda1, range)
  plot(lambda1(cv.min.index(1)) * [1, 1], range, '--', 'color', [0.8, 0, 0]);
  plot(lambda1(cv.se1.index(1)) * [1, 1], range, ':', 'color', [0, 0, 0], 'linewidth', 1.5);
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
