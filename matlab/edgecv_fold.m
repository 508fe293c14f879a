function out = edgecv_fold(job, k, what, what2)
%EDGECV_FOLD  The fits of EDGECV on all data or on one training fold.
%   OUT = EDGECV_FOLD(JOB, K) runs, for EDGECV, every lambda path of the grid:
%   on all samples when K is 0, on the samples outside fold K otherwise.
%   JOB is the structure EDGECV makes (fields name, A, y, E, foldid and o,
%   the resolved options and grids). The data are centred and scaled as the
%   options ask, from the samples fitted alone; the lambdas of JOB.o are per
%   sample, and the plug-in gets them times the number of samples fitted
%   (its loss is the sum over them). OUT has the fields
%     X          p-by-nl1-by-nCurves coefficients on the original scale
%                (K = 0 only; curves run over lambda2 first, then tau)
%     intercept  nl1-by-nCurves intercepts (K = 0 only)
%     status     nl1-by-nCurves cell of the plug-in's info.status of each fit
%     limited    nl1-by-nCurves info.limitedSolves of each fit: its ADMM
%                solves (one per DC pass) that stopped at aMaxIter
%     err        nl1-by-nCurves mean squared error on fold K (K >= 1 only)
%     center, scale, ymean   the transform applied to the fitted samples
%     nTrain, nHeld, seconds
%   With JOB.captureErrors set, an error other than <plugin>:interrupted is
%   returned as OUT.failure (fields identifier, message) instead of raised.
%   D = EDGECV_FOLD(JOB, 0, 'data') returns only the transform of all the
%   samples and the data the plug-in sees (fields A, y, center, scale,
%   ymean, n).
%
%   It is a function file of its own (not a subfunction of EDGECV) because
%   the workers of Octave's PARCELLFUN cannot call subfunctions.
%
%   See also EDGECV.

  if isfield(job, 'captureErrors') && job.captureErrors
    % For the parcellfun workers, which report an error without its
    % identifier: it comes back as a value, and EDGECV raises it. An
    % interrupt is raised instead, which makes parcellfun stop at once
    % rather than hand the worker the next fold.
    try
      out = edgecv_fold(rmfield(job, 'captureErrors'), k);
    catch err
      if numel(err.identifier) >= 12 && strcmp(err.identifier(end - 11:end), ':interrupted')
        rethrow(err);
      end
      out = struct('failure', struct('identifier', err.identifier, 'message', err.message));
    end
    return;
  end
  started = tic();
  o = job.o;
  if isfield(o, 'glm') && o.glm
    if nargin > 2 && strcmp(what, 'lambdaMax')
      out = glmLambdaMax(job.y, o, what2);
    else
      out = glmFold(job, k, nargin > 2 && strcmp(what, 'data'), started);
    end
    return;
  end
  n = numel(job.y);
  if k == 0
    fitted = true(n, 1);
  else
    fitted = job.foldid ~= k;
  end
  D = standardise(job.A(fitted, :), job.y(fitted), o);
  if nargin > 2 && strcmp(what, 'data')
    out = D;
    return;
  end

  [B, status, limited] = fitCurves(job.name, D, job.E, o, D.n);
  X = B ./ D.scale(:);
  [p, nl1, nCurves] = size(X);
  intercept = D.ymean - reshape(D.center * reshape(X, p, []), nl1, nCurves);

  out.center = D.center;
  out.scale = D.scale;
  out.ymean = D.ymean;
  out.status = status;
  out.limited = limited;
  out.nTrain = D.n;
  out.nHeld = n - D.n;
  if k == 0
    out.X = X;
    out.intercept = intercept;
    out.err = [];
  else
    held = ~fitted;
    predicted = reshape(job.A(held, :) * reshape(X, p, []), nnz(held), nl1, nCurves) + ...
                reshape(intercept, 1, nl1, nCurves);
    out.err = reshape(mean((job.y(held) - predicted) .^ 2, 1), nl1, nCurves);
  end
  out.seconds = toc(started);
end

% Centres and scales A and y as the options ask; D.A and D.y are what the
% plug-in sees.
function D = standardise(A, y, o)
  p = size(A, 2);
  D.implicit = struct();
  if issparse(A)
    D = standardiseSparse(A, y, o);
    return;
  end
  D.center = zeros(1, p);
  D.ymean = 0;
  if o.intercept
    D.center = mean(A, 1);
    D.ymean = mean(y);
  end
  D.A = A - D.center;
  D.y = y - D.ymean;
  D.scale = ones(1, p);
  if o.standardize
    D.scale = sqrt(mean(D.A .^ 2, 1));
    D.scale(D.scale == 0) = 1;   % a constant column stays as it is
    D.A = D.A ./ D.scale;
  end
  D.n = size(A, 1);
end

% A sparse A stays sparse: the centring and scaling go to the plug-in as
% opts.center and opts.scale, which it folds into its products (glmnet's
% implicit centring); D.A is the sparse A itself.
function D = standardiseSparse(A, y, o)
  p = size(A, 2);
  n = size(A, 1);
  means = full(sum(A, 1)) / n;
  squares = full(sum(A .^ 2, 1)) / n;
  D.implicit = struct();
  D.center = zeros(1, p);
  D.ymean = 0;
  if o.intercept
    D.center = means;
    D.ymean = mean(y);
    D.implicit.center = means;
  end
  D.A = A;
  D.y = y - D.ymean;
  D.scale = ones(1, p);
  if o.standardize
    if o.intercept
      D.scale = sqrt(max(squares - means .^ 2, 0));
    else
      D.scale = sqrt(squares);
    end
    D.scale(D.scale == 0) = 1;
    D.implicit.scale = D.scale;
  end
  D.n = n;
end

% One plug-in call per lambda2 curve and tau, with the whole lambda1 path;
% the per-sample lambdas multiplied by SHARE, the samples fitted. B is p-by-nl1-by-nCurves, on the scale of
% D.
function [B, status, limited, intercept] = fitCurves(name, D, E, o, share)
  p = size(D.A, 2);
  nl1 = size(o.lambda1, 1);
  nl2 = size(o.lambda2, 2);
  taus = o.tau;
  if isempty(taus)
    taus = NaN;
  end
  B = zeros(p, nl1, nl2 * numel(taus));
  status = cell(nl1, nl2 * numel(taus));
  limited = zeros(nl1, nl2 * numel(taus));
  intercept = zeros(nl1, nl2 * numel(taus));
  pluginOpts = o.pluginOpts;
  if ~isempty(o.x0)
    pluginOpts.x0 = o.x0 .* D.scale(:);
  end
  for field = fieldnames(D.implicit)'
    pluginOpts.(field{1}) = D.implicit.(field{1});
  end
  c = 0;
  for t = 1:numel(taus)
    if ~isnan(taus(t))
      pluginOpts.tau = taus(t);
    end
    for j = 1:nl2
      c = c + 1;
      lambda2 = o.lambda2(:, j, t);
      if all(lambda2 == lambda2(1))
        lambda2 = lambda2(1);   % a scalar serves the whole path
      end
      [B(:, :, c), info] = feval(name, D.A, D.y, E, share * o.lambda1(:, t), share * lambda2, ...
                                 pluginOpts);
      status(:, c) = {info.status};
      limited(:, c) = [info.limitedSolves];
      if isfield(info, 'intercept')
        intercept(:, c) = [info.intercept];
      end
      % The plug-in warns about an unknown option once; later calls would
      % repeat it (EDGECV restores the warning's state when it returns).
      warning('off', [name ':unknownOption']);
    end
  end
end

% ---- Generalised linear models (family 'binomial' or 'poisson', weights) ----

% The fits of one fold as a GLM: the plug-in's intercept, weights and
% family; the columns scaled by their weighted standard deviations, not
% centred; the lambdas multiplied by the fold's share of the weights (so
% that, as for least squares, a lambda weighs the penalty against the loss
% summed over all samples).
function out = glmFold(job, k, dataOnly, started)
  o = job.o;
  n = numel(job.y);
  w = ones(n, 1);
  if ~isempty(o.weights)
    w = o.weights;
  end
  if k == 0
    fitted = true(n, 1);
  else
    fitted = job.foldid ~= k;
  end
  A = job.A(fitted, :);
  wf = w(fitted);
  share = wf / sum(wf);
  centre = full(share.' * A);
  spread = sqrt(max(full(share.' * (A .^ 2)) - centre .^ 2, 0));
  D.center = zeros(1, size(A, 2));
  D.ymean = 0;
  D.scale = ones(1, size(A, 2));
  if o.standardize
    D.scale = spread;
    D.scale(D.scale <= 1e-12 * max(1, abs(centre))) = 1;
  end
  if issparse(A)
    % A sparse A stays sparse: scaled by a sparse diagonal, centred by the
    % plug-in's intercept (a row weight and centring folded into its
    % products).
    D.A = A * spdiags(1 ./ D.scale(:), 0, size(A, 2), size(A, 2));
  else
    D.A = A ./ D.scale;
  end
  D.implicit = struct();   % scaled in D.A itself
  D.y = job.y(fitted);
  D.n = nnz(fitted);
  D.weights = w;
  if dataOnly
    out = D;
    return;
  end
  pluginOpts = o.pluginOpts;
  pluginOpts.family = o.family;
  pluginOpts.intercept = o.intercept;
  if ~isempty(o.weights)
    pluginOpts.weights = wf;
  end
  if ~isempty(o.penaltyFactor)
    pluginOpts.penaltyFactor = o.penaltyFactor;
  end
  if ~isempty(o.x0)
    pluginOpts.x0 = o.x0 .* D.scale(:);
  end
  o.pluginOpts = pluginOpts;
  o.x0 = [];
  [B, status, limited, intercept] = fitCurves(job.name, D, job.E, o, sum(wf) / sum(w));
  X = B ./ D.scale(:);
  [p, nl1, nCurves] = size(X);
  out.center = D.center;
  out.scale = D.scale;
  out.ymean = 0;
  out.status = status;
  out.limited = limited;
  out.nTrain = D.n;
  out.nHeld = n - D.n;
  if k == 0
    out.X = X;
    out.intercept = intercept;
    out.err = [];
  else
    held = ~fitted;
    eta = reshape(job.A(held, :) * reshape(X, p, []), nnz(held), nl1, nCurves) + ...
          reshape(intercept, 1, nl1, nCurves);
    out.err = reshape(heldOutError(o, job.y(held), w(held), eta), nl1, nCurves);
  end
  out.seconds = toc(started);
end

% The weighted measure of the held-out samples for each fit (columns of eta),
% as cv.glmnet computes it.
function err = heldOutError(o, y, w, eta)
  sizes = size(eta);
  eta = reshape(eta, sizes(1), []);
  switch o.family
    case 'binomial'
      mu = 1 ./ (1 + exp(-eta));
    case 'poisson'
      mu = exp(eta);
    otherwise
      mu = eta;
  end
  factor = 1 + strcmp(o.family, 'binomial');   % glmnet counts both classes
  switch o.measure
    case 'mse'
      loss = factor * (y - mu) .^ 2;
    case 'mae'
      loss = factor * abs(y - mu);
    case 'class'
      loss = y .* (mu <= 0.5) + (1 - y) .* (mu >= 0.5);
    case 'deviance'
      if strcmp(o.family, 'binomial')
        clipped = min(max(mu, 1e-5), 1 - 1e-5);
        loss = -2 * (y .* log(clipped) + (1 - y) .* log(1 - clipped));
      else
        ylogy = zeros(size(y));
        ylogy(y > 0) = y(y > 0) .* log(y(y > 0));
        loss = 2 * (ylogy - y .* eta - (y - mu));
      end
    case 'auc'
      err = zeros(1, size(mu, 2));
      for c = 1:size(mu, 2)
        err(c) = weightedAuc(y, mu(:, c), w);
      end
      return;
  end
  err = (w.' * loss) / sum(w);
end

% The weighted share of (positive, negative) pairs ranked right, ties one half.
function value = weightedAuc(y, score, w)
  positive = y == 1;
  if all(positive) || ~any(positive)
    value = NaN;
    return;
  end
  sp = score(positive);
  sn = score(~positive).';
  pairs = (sp > sn) + 0.5 * (sp == sn);
  value = (w(positive).' * pairs * w(~positive)) / (sum(w(positive)) * sum(w(~positive)));
end

% The largest lambda1 at which every penalised coefficient is 0: the
% gradient of the loss (summed over all samples, EDGECV's scale of lambda)
% at the model of the intercept alone.
function top = glmLambdaMax(y, o, D)
  w = D.weights;
  if o.intercept
    mu = (w.' * y) / sum(w) * ones(size(y));
  elseif strcmp(o.family, 'binomial')
    mu = 0.5 * ones(size(y));
  elseif strcmp(o.family, 'poisson')
    mu = ones(size(y));
  else
    mu = zeros(size(y));
  end
  A = D.A;
  if issparse(A)
    % (A - 1*means')'u without forming the centred matrix.
    u = w .* (y - mu);
    g = full(A.' * u);
    if o.intercept
      g = g - full(A.' * w) / sum(w) * sum(u);
    end
    g = abs(g);
  else
    if o.intercept
      A = A - (w.' * A) / sum(w);
    end
    g = abs(A.' * (w .* (y - mu)));
  end
  if ~isempty(o.penaltyFactor)
    g(o.penaltyFactor > 0) = g(o.penaltyFactor > 0) ./ o.penaltyFactor(o.penaltyFactor > 0);
    g(o.penaltyFactor == 0) = 0;
  end
  top = max(g);
  if ~(top > 0) || ~isfinite(top)
    top = 1;
  end
end
