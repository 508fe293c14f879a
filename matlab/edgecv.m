function cv = edgecv(name, A, y, E, varargin)
%EDGECV  K-fold cross-validation of lambda1, lambda2 (and tau) for a plug-in.
%   CV = EDGECV(NAME, A, Y, E, OPTS) fits the plug-in NAME (one of
%   'edgediff', 'edgediff_capcoef', 'edgediff_capedge', 'edgediff_capboth',
%   'edgemax', 'edgemag', 'edgemag_capboth') along a path of lambda1 values,
%   for each lambda2 curve (and each tau of a capped plug-in), on all data
%   and on K training folds, and chooses the grid point with the smallest
%   cross-validated mean squared prediction error and the one picked by the
%   one-standard-error rule. A, Y and E are as for the plug-in (A n-by-p, Y
%   n values, E 2-by-nEdges); OPTS is a structure of the options below, or
%   omitted or [] for all defaults.
%   CV = EDGECV(NAME, A, Y, E, 'name', value, ...) gives the options as
%   name/value pairs instead (after an OPTS structure, they override its
%   fields).
%
%   The lambdas of EDGECV are per sample, as in glmnet and scikit-learn:
%   the loss is (1/(2n))*||y - a - A*x||^2, so a grid point means the same on
%   every fold. A fit on nTrain samples calls the plug-in, whose loss is the
%   sum 0.5*||y - A*x||^2, with nTrain*lambda1 and nTrain*lambda2. Every
%   lambda EDGECV takes, returns, prints or plots is on this per-sample
%   scale; the plug-ins called directly take sums. (A change: EDGECV used to
%   take and return the plug-ins' sum scale; a lambda1 or lambda2 grid
%   written for it then is divided by n now.)
%
%   Each fit is one plug-in call with the whole lambda1 vector, so that one
%   factorisation serves the path: (K + 1) calls per lambda2 curve and tau,
%   the first on all data (it gives the coefficients returned), then one per
%   fold. With the plug-in's default
%   warmStart = true, point k of a path starts where point k-1 ended: the
%   convex plug-ins (edgediff, edgemax) reach the same minimiser either way,
%   but the others, whose objective has local minima, can end elsewhere than
%   a call at that lambda alone would (from x0). opts.warmStart = false makes
%   every path point the separate call's answer, at some cost in time.
%
%   Options (fields of OPTS):
%     lambda1          (default: a log grid, see nlambda1) the lambda1 path,
%                      per sample, values >= 0, sorted into decreasing order.
%     nlambda1         (default 25) number of values of the default grid,
%                      which runs from lambda1max down to
%                      lambda1max*lambda1MinRatio, with lambda1max =
%                      max(abs(As'*ys))/n of the data the plug-in sees (after
%                      centring and scaling): there the lasso solution is
%                      zero. The plug-ins with a capped coefficient term
%                      (edgediff_capcoef, edgediff_capboth, edgemag_capboth)
%                      get one grid per tau, multiplied by tau, since the
%                      slope of their penalty at zero is lambda1/tau.
%     lambda1MinRatio  (default 1e-3 when n > p, else 1e-2) see nlambda1.
%     ratio            (default [0 0.3 1 3 10] when lambda2 is not given)
%                      values of lambda2/lambda1, each a curve with lambda2 =
%                      ratio*lambda1 along the path; 0 switches the edge term
%                      off (edgediff with ratio 0 is the lasso).
%     lambda2          fixed values of lambda2 (per sample) instead of
%                      ratios: a scalar or
%                      row vector, each value a curve held fixed along the
%                      path; or a numel(lambda1)-by-m matrix (more than one
%                      row) whose column j gives lambda2 for each lambda1
%                      value (rows in the order lambda1 was given). Give
%                      lambda2 or ratio, not both.
%     tau              capped plug-ins only (default opts.tau when the plug-in
%                      options set it, else [0.1 0.3 1]*sd(y)/sqrt(n)) cap
%                      levels > 0, on the scale of the coefficients the
%                      plug-in sees (the standardised ones). sd(y)/sqrt(n) is
%                      the standard error of one unit-variance coefficient
%                      when nothing else explains y: coefficients far below
%                      it cannot be told from noise.
%     nfolds           (default 10, or n when n < 10) number of folds K,
%                      2 <= K <= n. Samples are assigned at random (RANDPERM:
%                      seed the generator for a repeatable split), the fold
%                      sizes differing by at most one.
%     foldid           n fold labels in 1..K instead of nfolds, every fold
%                      non-empty.
%     standardize      (default true) scale each column of A to unit
%                      (population) standard deviation before fitting; the
%                      coefficients are returned on the original scale. The
%                      edge penalty then acts on the scaled coefficients
%                      x_i*sd_i.
%     intercept        (default true) centre the columns of A and Y before
%                      fitting and return an intercept; with false nothing is
%                      centred and the intercepts are 0. Centring and scaling
%                      are computed on each training fold alone, so the
%                      held-out samples never inform them.
%     opts             (default struct('aRelTol', 1e-6)) the plug-in's own
%                      options (rho, aTol, aRelTol, aMaxIter, maxIter, tol,
%                      tau, wt, x0, warmStart, verbose, solver), passed to
%                      every call; an x0 is given on the original scale and
%                      starts every path. Unknown fields make the plug-in
%                      warn (once per EDGECV call). Unless it sets rho, aTol
%                      or aRelTol, EDGECV adds aRelTol = 1e-6 (the default
%                      of the R and Python functions and cross-validation
%                      helpers too): every fit stops at the relative test
%                      with rho 'auto' and working sets (see
%                      EDGEDIFF_OPTIONS), whatever the units of A and Y. For
%                      coefficients to more digits give e.g.
%                      struct('aRelTol', 1e-8), or refit at the chosen point.
%                      For the plug-ins' classic behaviour (rho 5, the
%                      absolute test with aTol), give struct('rho', 5) or
%                      struct('aTol', 0.001).
%     parallel         (default false) run the folds in parallel: PARFOR in
%                      MATLAB with the Parallel Computing Toolbox, PARCELLFUN
%                      of Octave's parallel package when it is installed;
%                      otherwise the folds run one after another, and the
%                      verbose output says so. The plug-in calls of parallel
%                      folds run one BLAS thread each unless opts.opts.threads
%                      is given.
%     verbose          (default false) print a line per fold as it ends
%                      (folds done, time elapsed and an estimate of the time
%                      left) and a summary, lambdas per sample.
%     family           (default 'gaussian') the loss: 'gaussian' (least
%                      squares), 'binomial' (Y in {0, 1}, logistic
%                      regression) or 'poisson' (counts Y >= 0). With
%                      'binomial', 'poisson' or weights every fit is the
%                      plug-in's GLM with its own unpenalised intercept
%                      (plug-in options family, weights, intercept): the
%                      columns are scaled (standardize) by their weighted
%                      standard deviations but not centred, the loss is
%                      the plug-in's sum w_i*loss_i, and on a fold both
%                      lambdas are multiplied by the fold's share of the
%                      weights (lambda/sum(w) is glmnet's lambda). Predict with interceptmin + A*xmin as
%                      the linear predictor (the log-odds, the log-mean).
%     weights          n observation weights >= 0 (default all 1).
%     penaltyFactor    p factors >= 0 of each coefficient's lambda1 (0: not
%                      penalised), rescaled to sum to p as glmnet does.
%     typeMeasure      the CV error, as cv.glmnet's type.measure: 'mse'
%                      (the default for 'gaussian'), 'mae', 'deviance' (the
%                      default for 'binomial' and 'poisson'), and for
%                      'binomial' 'class' (misclassification at 0.5) and
%                      'auc' (per fold; the largest is chosen). Held-out
%                      samples are weighted by their weights.
%
%   Output CV, a structure with the fields (nl1 path values, nl2 lambda2
%   curves, nt tau values, nt = 1 for an uncapped plug-in, K folds)
%     name              the plug-in
%     lambda1           nl1-by-nt, the lambda1 path of every tau (decreasing),
%                       per sample
%     lambda2           nl1-by-nl2-by-nt, lambda2 at every grid point, per
%                       sample
%     ratio             1-by-nl2 ratios, or [] when lambda2 was given
%     tau               1-by-nt cap levels, or [] for an uncapped plug-in
%     family, measure   the family and the CV measure used
%     cvm, cvsd         nl1-by-nl2-by-nt: mean CV error (the mean squared
%                       error on the held-out samples, folds weighted by their
%                       size) and its standard error
%     cvraw             nl1-by-nl2-by-nt-by-K: each fold's error
%     nonzeros          nl1-by-nl2-by-nt: non-zero coefficients of the fit on
%                       all data
%     xpath             p-by-nl1-by-nl2-by-nt: the coefficients fitted on all
%                       data, on the original scale
%     interceptpath     nl1-by-nl2-by-nt: their intercepts
%     status            nl1-by-nl2-by-nt cell: the plug-in's info.status of
%                       each of those fits ('converged', 'iterationLimit',
%                       'passLimit', 'factorizationFailed'); when any fit, on
%                       all data or on a fold, did not converge, or any of
%                       its ADMM solves (one per DC pass) stopped at aMaxIter
%                       (info.limitedSolves), EDGECV warns once
%                       (edgecv:notConverged) and counts them
%     min, se1          the two chosen points (EDGECV_SELECT): structures with
%                       the fields index ([i, j, t] into cvm), lambda1,
%                       lambda2, tau, cvm, cvsd and nonzeros. min has the
%                       smallest cvm (on a tie the larger lambda1); se1 is the
%                       simplest model as good as the best: among all grid
%                       points (every curve and tau) whose cvm is at most the
%                       minimum plus its standard error, the one with the
%                       fewest non-zeros (ties: the larger lambda1, then the
%                       larger lambda2)
%     xmin, interceptmin  coefficients and intercept at min, fitted on all
%                       data, original scale: predict with interceptmin + A*xmin
%     x1se, intercept1se  the same at se1
%     foldid, nfolds    the folds used (n-by-1 labels, K)
%     center, scale     1-by-p column means and scales taken off A (0 and 1
%                       when switched off); ymean, the mean taken off Y
%     seconds           time of the whole call
%
%   Errors have identifiers edgecv:<reason>: notEnoughInputs, unknownPlugin,
%   invalidInput (A or Y), invalidOption, conflictingOptions,
%   invalidGrid (a negative, non-finite or empty lambda1, lambda2, ratio or
%   tau), lambdaLengthMismatch (a lambda2 matrix whose rows do not match
%   lambda1), invalidNfolds, invalidFoldid. Errors of the plug-in, such as
%   <plugin>:interrupted on Ctrl-C or <plugin>:notBuilt, pass through with
%   their identifiers, and nothing is returned; a message about an argument
%   names it by EDGECV's positions (E is edgecv input 4) and the plug-in's
%   options as opts.opts.<name>. With the folds in Octave's parcellfun,
%   Ctrl-C also stops the workers: the error is then
%   edgecv:parallelStopped. Warnings: edgecv:unknownOption (a field of OPTS
%   that is not an option above, with the option it may have meant; a
%   plug-in option such as rho belongs in opts.opts), edgecv:notConverged
%   (see status), edgecv:minimumOnEdge (the minimum of the CV error is at
%   the smallest lambda1 or the largest tau of the grid, so the best value
%   may lie beyond it: the warning says which way to extend the grid).
%
%   Example:
%     rng(1);  A = randn(60, 30);  E = [1:29; 2:30];
%     y = A(:, 1:5) * [3; 3; 3; 3; 3] + randn(60, 1);
%     cv = edgecv('edgediff', A, y, E, 'nfolds', 5);
%     edgecv_plot(cv);
%     x = cv.x1se;  yhat = cv.intercept1se + A * x;
%
%   See also EDGECV_PLOT, EDGECV_SELECT, EDGEDIFF, EDGEDIFF_CAPCOEF,
%   EDGEDIFF_CAPEDGE, EDGEDIFF_CAPBOTH, EDGEMAX, EDGEMAG, EDGEMAG_CAPBOTH.

  started = tic();
  if nargin < 4
    error('edgecv:notEnoughInputs', 'edgecv: needs NAME, A, Y and E (got %d inputs)', nargin);
  end
  opts = optionsOf(varargin);
  traits = pluginTraits(name);
  [A, y] = checkData(A, y);
  [n, p] = size(A);
  o = readOptions(opts, traits, n, p);

  % The whole-data transform gives the default grids.
  job = struct('name', name, 'A', A, 'y', y, 'E', E, 'foldid', [], 'o', o);
  full = edgecv_fold(job, 0, 'data');
  o = completeGrids(o, traits, full, n, p);
  [foldid, nfolds] = makeFolds(o, n);
  job.o = o;
  job.foldid = foldid;

  nl1 = size(o.lambda1, 1);
  nl2 = size(o.lambda2, 2);
  nt = max(numel(o.tau), 1);
  nCurves = nl2 * nt;

  % Progress lines and the note on an interrupted run.
  state = containers.Map();
  if o.verbose
    cleanup = onCleanup(@() reportStop(state, name)); %#ok<NASGU>
  end

  % The fits switch off the plug-in's unknown-option warning after its first
  % call; its state is restored here.
  warningId = [name ':unknownOption'];
  before = warning('query', warningId);
  restoreWarning = onCleanup(@() warning(before.state, warningId)); %#ok<NASGU>

  % ---- Fits on all data ------------------------------------------------------
  if o.verbose
    fprintf('edgecv: %s, n = %d, p = %d, %d lambda1 x %d lambda2 x %d tau, %d folds\n', ...
            name, n, p, nl1, nl2, nt, nfolds);
  end
  whole = fitsInEdgecvWords(job, name);
  if o.verbose
    fprintf('edgecv: all data: %d path fits, %.2f s\n', nCurves, whole.seconds);
  end
  nonzeros = reshape(sum(whole.X ~= 0, 1), [nl1, nl2, nt]);

  % ---- The folds -------------------------------------------------------------
  % The progress lines are printed here, not by the workers, whose output
  % would bypass the caller's (in parallel it comes when all folds are done).
  % The time left is the mean time of a fold so far times the folds to go.
  foldsStarted = tic();
  progress = @(k, fold) fprintf(['edgecv: fold %d/%d done: %d training, %d held out, ' ...
                                 'best fold error %.4g, %.2f s; %.1f s elapsed, about %.1f s ' ...
                                 'left\n'], k, nfolds, fold.nTrain, fold.nHeld, ...
                                min(fold.err(:)), fold.seconds, toc(foldsStarted), ...
                                toc(foldsStarted) / k * (nfolds - k));
  % A handle to a function file, not to a subfunction: parcellfun's workers
  % cannot resolve subfunctions.
  runOne = @(k) edgecv_fold(job, k);
  [mode, note] = parallelMode(o.parallel, nfolds);
  if o.verbose && ~isempty(note)
    fprintf('edgecv: %s\n', note);
  end
  errors = cell(1, nfolds);
  switch mode
    case 'parfor'
      workerJob = parallelJob(job);
      runOne = @(k) edgecv_fold(workerJob, k);
      parfor k = 1:nfolds
        errors{k} = runOne(k);
      end
      for k = 1:nfolds * o.verbose
        progress(k, errors{k});
      end
    case 'parcellfun'
      % A worker's error comes back as a value and is raised here with its
      % own identifier (parcellfun would report it without).
      job = parallelJob(job);
      job.captureErrors = true;
      try
        errors = parcellfun(min(nfolds, nproc()), @(k) edgecv_fold(job, k), num2cell(1:nfolds), ...
                            'UniformOutput', false, 'VerboseLevel', 0);
      catch failure
        % A worker that died (Ctrl-C reaches the workers too) leaves
        % parcellfun an error without an identifier.
        if ~isempty(failure.identifier)
          rethrow(failure);
        end
        error('edgecv:parallelStopped', ['edgecv: the folds running in parallel stopped (%s); ' ...
              'Ctrl-C ends them this way'], failure.message);
      end
      for k = 1:nfolds
        if isfield(errors{k}, 'failure')
          error(errors{k}.failure.identifier, '%s', errors{k}.failure.message);
        end
      end
      for k = 1:nfolds * o.verbose
        progress(k, errors{k});
      end
    otherwise
      for k = 1:nfolds
        errors{k} = runOne(k);
        if o.verbose
          progress(k, errors{k});
        end
      end
  end
  statuses = [{whole}, errors];
  errors = cellfun(@(fold) fold.err, errors, 'UniformOutput', false);
  cvraw = reshape(cat(3, errors{:}), [nl1, nl2, nt, nfolds]);

  % ---- The summary -----------------------------------------------------------
  if o.glm
    % Folds weighted by their samples' weights; the AUC is maximised.
    weights = accumarray(foldid, full.weights, [nfolds, 1]);
    w = reshape(weights / sum(weights), [1, 1, 1, nfolds]);
  else
    weights = accumarray(foldid, 1, [nfolds, 1]);
    w = reshape(weights / n, [1, 1, 1, nfolds]);
  end
  cvm = sum(cvraw .* w, 4);
  cvsd = sqrt(sum(((cvraw - cvm) .^ 2) .* w, 4) / (nfolds - 1));
  if strcmp(o.measure, 'auc')
    [imin, i1se] = edgecv_select(-cvm, cvsd, nonzeros, o.lambda1, o.lambda2);
  else
    [imin, i1se] = edgecv_select(cvm, cvsd, nonzeros, o.lambda1, o.lambda2);
  end
  warnOnEdge(imin, o, nl1, nt);
  reportStatus(statuses, full, o.fixedRho);

  cv.name = name;
  cv.lambda1 = o.lambda1;
  cv.lambda2 = o.lambda2;
  cv.ratio = o.ratio;
  cv.tau = o.tau;
  cv.cvm = cvm;
  cv.cvsd = cvsd;
  cv.family = o.family;
  cv.measure = o.measure;
  cv.cvraw = cvraw;
  cv.nonzeros = nonzeros;
  cv.xpath = reshape(whole.X, [p, nl1, nl2, nt]);
  cv.interceptpath = reshape(whole.intercept, [nl1, nl2, nt]);
  cv.status = reshape(whole.status, [nl1, nl2, nt]);
  cv.min = chosenPoint(imin, cv);
  cv.se1 = chosenPoint(i1se, cv);
  cv.xmin = cv.xpath(:, imin(1), imin(2), imin(3));
  cv.interceptmin = cv.interceptpath(imin(1), imin(2), imin(3));
  cv.x1se = cv.xpath(:, i1se(1), i1se(2), i1se(3));
  cv.intercept1se = cv.interceptpath(i1se(1), i1se(2), i1se(3));
  cv.foldid = foldid;
  cv.nfolds = nfolds;
  cv.center = whole.center;
  cv.scale = whole.scale;
  cv.ymean = whole.ymean;
  cv.seconds = toc(started);
  state('done') = true;
  if o.verbose
    fprintf(['edgecv: done in %.2f s; min at lambda1 = %.4g, lambda2 = %.4g (per sample; ' ...
             'cv error %.4g, %d non-zeros), 1-SE at lambda1 = %.4g, lambda2 = %.4g (%.4g, ' ...
             '%d non-zeros)\n'], cv.seconds, cv.min.lambda1, cv.min.lambda2, cv.min.cvm, ...
            cv.min.nonzeros, cv.se1.lambda1, cv.se1.lambda2, cv.se1.cvm, cv.se1.nonzeros);
    if imin(1) == nl1
      fprintf(['edgecv: the minimum is at the smallest lambda1 of the grid; a smaller ' ...
               'lambda1MinRatio (or lambda1) extends it\n']);
    end
  end
end

% ---------------------------------------------------------------------------
% Inputs

% The options: one structure (or [] or nothing), or name/value pairs, after
% a structure or alone.
function opts = optionsOf(given)
  opts = struct();
  first = 1;
  if ~isempty(given) && (isstruct(given{1}) || (isnumeric(given{1}) && isempty(given{1})))
    if ~isempty(given{1})
      opts = given{1};
    end
    first = 2;
  end
  rest = given(first:end);
  if isempty(rest)
    return;
  end
  if ~isstruct(opts) || numel(opts) ~= 1
    error('edgecv:invalidOption', 'edgecv: OPTS must be a scalar structure');
  end
  if mod(numel(rest), 2) ~= 0 || ~all(cellfun(@ischar, rest(1:2:end)))
    if numel(given) == 1
      error('edgecv:invalidOption', ['edgecv: OPTS must be a scalar structure or name/value ' ...
            'pairs, as in edgecv(name, A, y, E, ''nfolds'', 5)']);
    end
    error('edgecv:invalidOption', ['edgecv: the options after E must be a structure or ' ...
          'name/value pairs, as in edgecv(name, A, y, E, ''nfolds'', 5); got %d values with ' ...
          '%s where a name was expected'], numel(rest), describePair(rest));
  end
  for k = 1:2:numel(rest)
    opts.(rest{k}) = rest{k + 1};
  end
end

function text = describePair(rest)
  names = rest(1:2:end);
  bad = find(~cellfun(@ischar, names), 1);
  if isempty(bad)
    text = 'a name without its value';
  else
    text = sprintf('a %s', class(names{bad}));
  end
end

function traits = pluginTraits(name)
  %            name               capped coefficient term, capped at all
  table = {'edgediff',         false, false
           'edgediff_capcoef', true,  true
           'edgediff_capedge', false, true
           'edgediff_capboth', true,  true
           'edgemax',          false, false
           'edgemag',          false, false
           'edgemag_capboth',  true,  true};
  if ~ischar(name) || ~any(strcmp(name, table(:, 1)))
    shown = '(not a character string)';
    if ischar(name)
      shown = ['''' name ''''];
    end
    error('edgecv:unknownPlugin', 'edgecv: unknown plug-in %s; the plug-ins are %s', shown, ...
          strjoin(table(:, 1)', ', '));
  end
  row = strcmp(name, table(:, 1));
  traits.name = name;
  traits.capsCoefficients = table{row, 2};
  traits.capped = table{row, 3};
end

function [A, y] = checkData(A, y)
  if ~isnumeric(A) || ~isreal(A) || ~ismatrix(A) || isempty(A)
    hint = '';
    if islogical(A) || ischar(A)
      hint = sprintf('; got a %s matrix (convert with double(A))', class(A));
    elseif isnumeric(A) && ~isreal(A)
      hint = '; got a complex matrix';
    elseif isempty(A)
      hint = '; got an empty matrix';
    end
    error('edgecv:invalidInput', 'edgecv: A (input 2) must be a non-empty, real n-by-p matrix (full or sparse)%s', ...
          hint);
  end
  A = double(A);  % a sparse A stays sparse
  if issparse(A) && ~all(isfinite(nonzeros(A)))
    error('edgecv:invalidInput', 'edgecv: A holds NaN or Inf values');
  end
  if ~issparse(A) && ~all(isfinite(A(:)))
    error('edgecv:invalidInput', 'edgecv: A holds NaN or Inf values');
  end
  if ~isnumeric(y) || ~isreal(y) || numel(y) ~= size(A, 1)
    error('edgecv:invalidInput', 'edgecv: Y must hold n = %d real values (one per row of A), got %d', ...
          size(A, 1), numel(y));
  end
  y = double(y(:));
  if ~all(isfinite(y))
    error('edgecv:invalidInput', 'edgecv: Y holds NaN or Inf values');
  end
  if size(A, 1) < 2
    error('edgecv:invalidInput', 'edgecv: cross-validation needs at least 2 samples (A has %d row)', ...
          size(A, 1));
  end
end

function o = readOptions(opts, traits, n, p)
  if ~isstruct(opts) || numel(opts) ~= 1
    error('edgecv:invalidOption', 'edgecv: OPTS must be a scalar structure');
  end
  known = {'lambda1', 'nlambda1', 'lambda1MinRatio', 'lambda2', 'ratio', 'tau', 'nfolds', ...
           'foldid', 'standardize', 'intercept', 'opts', 'parallel', 'verbose', ...
           'family', 'weights', 'penaltyFactor', 'typeMeasure'};
  % The plug-ins' own options, which belong in opts.opts.
  pluginOptions = {'rho', 'aTol', 'aMaxIter', 'maxIter', 'tol', 'wt', 'x0', 'warmStart', ...
                   'solver'};
  names = fieldnames(opts);
  for k = 1:numel(names)
    if any(strcmp(names{k}, known))
      continue;
    end
    if any(strcmpi(names{k}, pluginOptions))
      warning('edgecv:unknownOption', ['edgecv: ''%s'' is an option of the plug-in, not of ' ...
              'edgecv, and is ignored here: plug-in options go in opts.opts, e.g. ' ...
              'struct(''opts'', struct(''%s'', ...))'], names{k}, names{k});
      continue;
    end
    near = nearestName(names{k}, known);
    if isempty(near)
      warning('edgecv:unknownOption', 'edgecv: unknown option ''%s'' is ignored (options: %s)', ...
              names{k}, strjoin(known, ', '));
    else
      warning('edgecv:unknownOption', ['edgecv: unknown option ''%s'' is ignored; did you ' ...
              'mean ''%s''? (options: %s)'], names{k}, near, strjoin(known, ', '));
    end
  end
  given = @(field) isfield(opts, field) && ~isempty(opts.(field));

  o.lambda1 = [];
  if given('lambda1')
    o.lambda1 = gridValues(opts.lambda1, 'lambda1', false);
  end
  o.nlambda1 = 25;
  if given('nlambda1')
    o.nlambda1 = opts.nlambda1;
    if ~isscalar(o.nlambda1) || ~isnumeric(o.nlambda1) || o.nlambda1 < 1 || ...
       o.nlambda1 ~= round(o.nlambda1)
      error('edgecv:invalidOption', 'edgecv: nlambda1 must be a positive whole number');
    end
  end
  o.lambda1MinRatio = 1e-2;
  if n > p
    o.lambda1MinRatio = 1e-3;
  end
  if given('lambda1MinRatio')
    o.lambda1MinRatio = opts.lambda1MinRatio;
    if ~isscalar(o.lambda1MinRatio) || ~isnumeric(o.lambda1MinRatio) || ...
       ~(o.lambda1MinRatio > 0 && o.lambda1MinRatio < 1)
      error('edgecv:invalidOption', 'edgecv: lambda1MinRatio must be a number in (0, 1)');
    end
  end

  if given('lambda2') && given('ratio')
    error('edgecv:conflictingOptions', ['edgecv: give lambda2 (fixed values) or ratio ' ...
          '(lambda2/lambda1), not both']);
  end
  o.ratio = [];
  o.lambda2Given = [];
  if given('lambda2')
    value = opts.lambda2;
    if ~isnumeric(value) || ~isreal(value) || ~ismatrix(value)
      error('edgecv:invalidGrid', 'edgecv: lambda2 must be a real vector or matrix');
    end
    if any(~isfinite(value(:))) || any(value(:) < 0)
      error('edgecv:invalidGrid', 'edgecv: lambda2 holds a negative or non-finite value');
    end
    o.lambda2Given = double(value);
  elseif given('ratio')
    o.ratio = gridValues(opts.ratio, 'ratio', false).';
  else
    o.ratio = [0, 0.3, 1, 3, 10];
  end

  o.tau = [];
  pluginOpts = struct();
  if given('opts')
    pluginOpts = opts.opts;
    if ~isstruct(pluginOpts) || numel(pluginOpts) ~= 1
      error('edgecv:invalidOption', 'edgecv: opts (the plug-in options) must be a scalar structure');
    end
  end
  if given('tau')
    if ~traits.capped
      error('edgecv:conflictingOptions', ['edgecv: tau is read only by the capped plug-ins ' ...
            '(edgediff_capcoef, edgediff_capedge, edgediff_capboth, edgemag_capboth), not %s'], ...
            traits.name);
    end
    if isfield(pluginOpts, 'tau')
      error('edgecv:conflictingOptions', 'edgecv: give tau or opts.tau, not both');
    end
    o.tau = gridValues(opts.tau, 'tau', true).';
  elseif traits.capped && isfield(pluginOpts, 'tau')
    o.tau = gridValues(pluginOpts.tau, 'opts.tau', true).';
  end
  o.tauDefault = traits.capped && isempty(o.tau);
  if isfield(pluginOpts, 'tau')
    pluginOpts = rmfield(pluginOpts, 'tau');
  end
  o.x0 = [];
  if isfield(pluginOpts, 'x0')
    x0 = pluginOpts.x0;
    if ~isnumeric(x0) || ~isreal(x0) || numel(x0) < p || ~all(isfinite(x0(:)))
      error('edgecv:invalidOption', 'edgecv: opts.x0 must hold at least p = %d finite real values', p);
    end
    o.x0 = double(x0(1:p));
    o.x0 = o.x0(:);
    pluginOpts = rmfield(pluginOpts, 'x0');
  end
  % The relative ADMM stop with an adaptive rho, unless the caller chose a
  % stop or a rho: then the plug-in's options are passed as given (aTol
  % without aRelTol is the classic test).
  if ~any(isfield(pluginOpts, {'rho', 'aTol', 'aRelTol'}))
    pluginOpts.aRelTol = 1e-6;
  end
  o.fixedRho = (isfield(pluginOpts, 'rho') && isnumeric(pluginOpts.rho)) || ...
               (~isfield(pluginOpts, 'rho') && ~isfield(pluginOpts, 'aRelTol'));
  o.pluginOpts = pluginOpts;

  o.nfolds = [];
  o.foldid = [];
  if given('nfolds')
    o.nfolds = opts.nfolds;
    if ~isnumeric(o.nfolds) || ~isscalar(o.nfolds) || ~isreal(o.nfolds) || ...
       o.nfolds ~= round(o.nfolds) || o.nfolds < 2 || o.nfolds > n
      error('edgecv:invalidNfolds', 'edgecv: nfolds must be a whole number from 2 to n = %d, got %s', ...
            n, describe(opts.nfolds));
    end
  end
  if given('foldid')
    o.foldid = opts.foldid;
    if ~isnumeric(o.foldid) || ~isreal(o.foldid) || numel(o.foldid) ~= n
      error('edgecv:invalidFoldid', 'edgecv: foldid must hold n = %d fold labels, got %d', n, ...
            numel(o.foldid));
    end
    o.foldid = double(o.foldid(:));
    if any(o.foldid < 1 | o.foldid ~= round(o.foldid))
      error('edgecv:invalidFoldid', 'edgecv: foldid labels must be whole numbers 1, 2, ..., K');
    end
    counts = accumarray(o.foldid, 1);
    empty = find(counts == 0, 1);
    if ~isempty(empty)
      error('edgecv:invalidFoldid', 'edgecv: fold %d of foldid is empty (labels run to %d)', ...
            empty, numel(counts));
    end
    if numel(counts) < 2
      error('edgecv:invalidFoldid', 'edgecv: foldid has 1 fold; cross-validation needs 2 or more');
    end
    if ~isempty(o.nfolds) && o.nfolds ~= numel(counts)
      error('edgecv:conflictingOptions', 'edgecv: nfolds = %d but foldid has %d folds', ...
            o.nfolds, numel(counts));
    end
  end
  if isempty(o.nfolds)
    o.nfolds = min(10, n);
  end

  o.standardize = flag(opts, 'standardize', true);
  o.intercept = flag(opts, 'intercept', true);
  o.parallel = flag(opts, 'parallel', false);
  o.verbose = flag(opts, 'verbose', false);
  o = readModel(o, opts, given, n, p);
end

% The model options: family, observation weights, penalty factors and the
% measure. A call with family 'binomial' or 'poisson', or with weights,
% fits each path as a GLM with the plug-in's own intercept (o.glm).
function o = readModel(o, opts, given, n, p)
  o.family = 'gaussian';
  if given('family')
    o.family = opts.family;
    if ~ischar(o.family) || ~any(strcmp(o.family, {'gaussian', 'binomial', 'poisson'}))
      error('edgecv:invalidOption', 'edgecv: family must be ''gaussian'', ''binomial'' or ''poisson''');
    end
  end
  measures = struct('gaussian', {{'mse', 'mae', 'deviance'}}, ...
                    'binomial', {{'deviance', 'class', 'auc', 'mse', 'mae'}}, ...
                    'poisson', {{'deviance', 'mse', 'mae'}});
  allowed = measures.(o.family);
  o.measure = allowed{1};
  if given('typeMeasure')
    o.measure = opts.typeMeasure;
    if ~ischar(o.measure) || ~any(strcmp(o.measure, allowed))
      error('edgecv:invalidOption', 'edgecv: typeMeasure must be one of %s for family ''%s''', ...
            strjoin(strcat('''', allowed, ''''), ', '), o.family);
    end
  end
  if strcmp(o.family, 'gaussian') && strcmp(o.measure, 'deviance')
    o.measure = 'mse';
  end
  o.weights = [];
  if given('weights')
    w = opts.weights;
    if ~isnumeric(w) || ~isreal(w) || numel(w) ~= n || any(~isfinite(w(:))) || any(w(:) < 0) || ...
       ~(sum(w(:)) > 0)
      error('edgecv:invalidOption', ['edgecv: weights must hold n = %d finite values >= 0, ' ...
            'not all 0'], n);
    end
    o.weights = double(w(:));
  end
  o.penaltyFactor = [];
  if given('penaltyFactor')
    f = opts.penaltyFactor;
    if ~isnumeric(f) || ~isreal(f) || numel(f) ~= p || any(~isfinite(f(:))) || any(f(:) < 0) || ...
       ~(sum(f(:)) > 0)
      error('edgecv:invalidOption', ['edgecv: penaltyFactor must hold p = %d finite values ' ...
            '>= 0, not all 0'], p);
    end
    % Rescaled to sum to p, as glmnet rescales its penalty factors.
    o.penaltyFactor = double(f(:)) * p / sum(f(:));
  end
  o.glm = ~strcmp(o.family, 'gaussian') || ~isempty(o.weights);
end

function values = gridValues(value, what, positive)
  if ~isnumeric(value) || ~isreal(value) || ~isvector(value) || isempty(value)
    error('edgecv:invalidGrid', 'edgecv: %s must be a non-empty real vector', what);
  end
  values = double(value(:));
  if any(~isfinite(values))
    error('edgecv:invalidGrid', 'edgecv: %s holds a non-finite value', what);
  end
  if positive && any(values <= 0)
    error('edgecv:invalidGrid', 'edgecv: %s values must be positive', what);
  end
  if any(values < 0)
    error('edgecv:invalidGrid', 'edgecv: %s holds a negative value', what);
  end
end

function value = flag(opts, field, default)
  value = default;
  if isfield(opts, field) && ~isempty(opts.(field))
    value = opts.(field);
    if ~isscalar(value) || ~(islogical(value) || isnumeric(value)) || ~any(value == [0, 1])
      error('edgecv:invalidOption', 'edgecv: %s must be true or false', field);
    end
    value = logical(value);
  end
end

function text = describe(value)
  if isnumeric(value) && isscalar(value)
    text = num2str(value);
  else
    text = sprintf('a %s of size %s', class(value), mat2str(size(value)));
  end
end

% The lambda1 path, the lambda2 curves and the tau values, now that the data
% the plug-in sees are known.
function o = completeGrids(o, traits, full, n, p)
  if o.tauDefault
    o.tau = [0.1, 0.3, 1] * sqrt(mean(full.y .^ 2)) / sqrt(n);
  end
  nt = max(numel(o.tau), 1);
  if isempty(o.lambda1)
    if o.glm
      top = edgecv_fold(struct('o', o, 'y', full.y), 0, 'lambdaMax', full);
    else
      top = max(abs(scaledCrossprod(full, full.y)));
    end
    if top == 0
      top = 1;   % y is constant: every lambda1 gives zero
    end
    o.lambda1 = top / n * logspace(0, log10(o.lambda1MinRatio), o.nlambda1).';
    order = (1:o.nlambda1).';
    if traits.capsCoefficients
      o.lambda1 = o.lambda1 * o.tau;   % one column per tau
    end
  else
    [o.lambda1, order] = sort(o.lambda1, 'descend');
  end
  if size(o.lambda1, 2) < nt
    o.lambda1 = repmat(o.lambda1, 1, nt);
  end
  nl1 = size(o.lambda1, 1);
  if isempty(o.lambda2Given)
    o.lambda2 = reshape(o.lambda1, nl1, 1, nt) .* o.ratio;
  elseif size(o.lambda2Given, 1) == 1
    o.lambda2 = repmat(o.lambda2Given, [nl1, 1, nt]);
  else
    if size(o.lambda2Given, 1) ~= nl1
      error('edgecv:lambdaLengthMismatch', ['edgecv: lambda2 has %d rows but lambda1 has %d ' ...
            'values (a matrix lambda2 gives one row per lambda1 value; give fixed values as a ' ...
            'row vector)'], size(o.lambda2Given, 1), nl1);
    end
    o.lambda2 = repmat(o.lambda2Given(order, :), [1, 1, nt]);
  end
end

function [foldid, nfolds] = makeFolds(o, n)
  if ~isempty(o.foldid)
    foldid = o.foldid;
    nfolds = max(foldid);
  else
    nfolds = o.nfolds;
    foldid = mod(randperm(n) - 1, nfolds).' + 1;
  end
end

function job = parallelJob(job)
  % Parallel folds are the parallel work: each worker's plug-in calls run
  % one BLAS thread unless opts.opts.threads says otherwise, so that the
  % workers do not each start one thread per core.
  if ~isfield(job.o.pluginOpts, 'threads')
    job.o.pluginOpts.threads = 1;
  end
end

function [mode, note] = parallelMode(wanted, nfolds)
  mode = 'serial';
  note = '';
  if ~wanted
    return;
  end
  if exist('OCTAVE_VERSION', 'builtin')
    available = false;
    try
      pkg('load', 'parallel');
      available = exist('parcellfun') ~= 0;
    catch
    end
    if available
      mode = 'parcellfun';
      note = sprintf('folds in parallel with parcellfun on %d processes', min(nfolds, nproc()));
    else
      note = ['Octave''s parallel package is not installed (pkg load parallel failed): ' ...
              'the folds run one after another'];
    end
  else
    if license('test', 'Distrib_Computing_Toolbox') && exist('gcp', 'file') > 0
      mode = 'parfor';
      note = 'folds in parallel with parfor';
    else
      note = 'no Parallel Computing Toolbox: the folds run one after another';
    end
  end
end

% ---------------------------------------------------------------------------
% Output

function point = chosenPoint(index, cv)
  [i, j, t] = deal(index(1), index(2), index(3));
  point.index = index;
  point.lambda1 = cv.lambda1(i, t);
  point.lambda2 = cv.lambda2(i, j, t);
  point.tau = [];
  if ~isempty(cv.tau)
    point.tau = cv.tau(t);
  end
  point.cvm = cv.cvm(i, j, t);
  point.cvsd = cv.cvsd(i, j, t);
  point.nonzeros = cv.nonzeros(i, j, t);
end

% One warning when fits did not converge, could not factorise, or had an
% ADMM solve stop at aMaxIter (in a DC fit an earlier pass's solve can, while
% the last one met its test): their CV errors (or coefficients) are then not
% those of the minimiser. When an ADMM ran out of iterations with a fixed
% rho it names the rho that suits the data as fitted: the mean squared
% column norm, n for standardised columns, the scale of A'*A's diagonal
% against which rho weighs the splitting.
% (A - center)'v ./ scale and the column sums of squares of the data as the
% plug-in sees it: D.A itself, or a sparse A with its implicit centring and
% scaling (edgecv_fold).
function out = scaledCrossprod(D, v)
  out = full(D.A.' * v);
  if isfield(D.implicit, 'center')
    out = out - D.implicit.center(:) * sum(v);
  end
  if isfield(D.implicit, 'scale')
    out = out ./ D.implicit.scale(:);
  end
end

function out = scaledSquares(D)
  out = full(sum(D.A .^ 2, 1));
  if isfield(D.implicit, 'center')
    c = D.implicit.center;
    out = max(out - 2 * c .* full(sum(D.A, 1)) + size(D.A, 1) * c .^ 2, 0);
  end
  if isfield(D.implicit, 'scale')
    out = out ./ D.implicit.scale .^ 2;
  end
end

function reportStatus(fits, full, fixedRho)
  statuses = cellfun(@(fit) fit.status(:), fits, 'UniformOutput', false);
  statuses = vertcat(statuses{:});
  limited = sum(cellfun(@(fit) sum(fit.limited(:)), fits));
  kinds = unique(statuses(~strcmp(statuses, 'converged')));
  if isempty(kinds) && limited == 0
    return;
  end
  counts = cellfun(@(kind) nnz(strcmp(statuses, kind)), kinds);
  parts = arrayfun(@(k) sprintf('%d %s', counts(k), kinds{k}), 1:numel(kinds), ...
                   'UniformOutput', false);
  if isempty(parts)
    parts = {'all converged'};
  end
  hint = '';
  if fixedRho && (limited > 0 || any(strcmp(kinds, 'iterationLimit')))
    hint = sprintf(['; aRelTol in opts.opts with rho ''auto'', or a rho near the mean squared ' ...
                    'column norm of A as fitted (%.3g here), often needs far fewer ADMM ' ...
                    'iterations'], sum(scaledSquares(full)) / max(size(full.A, 2), 1));
  end
  warning('edgecv:notConverged', ['edgecv: of %d fits (path points on all data and on the ' ...
          'folds), %s, with %d ADMM solves stopped at aMaxIter; raise aMaxIter or maxIter ' ...
          'in opts.opts, or see the plug-in''s help (cv.status holds the status of the fits ' ...
          'on all data)%s'], numel(statuses), strjoin(parts, ', '), limited, hint);
end

function reportStop(state, name)
  if ~isKey(state, 'done')
    fprintf('edgecv: %s stopped before the end; nothing is returned\n', name);
  end
end

% ---------------------------------------------------------------------------
% Messages

% The known name that NAME most likely meant: the same up to case, or within
% two edits (insertions, deletions, substitutions); '' when none is.
function near = nearestName(name, known)
  near = '';
  best = 3;
  for k = 1:numel(known)
    if strcmpi(name, known{k})
      near = known{k};
      return;
    end
    d = editDistance(lower(name), lower(known{k}));
    if d < best
      best = d;
      near = known{k};
    end
  end
end

function d = editDistance(a, b)
  previous = 0:numel(b);
  for i = 1:numel(a)
    current = [i, zeros(1, numel(b))];
    for j = 1:numel(b)
      current(j + 1) = min([previous(j + 1) + 1, current(j) + 1, ...
                            previous(j) + (a(i) ~= b(j))]);
    end
    previous = current;
  end
  d = previous(end);
end

% The fits on all data. The plug-in names its arguments by its own
% positions (E is its input 3) and its options as opts.<name>; an error it
% raises is told in edgecv's words (E is edgecv's input 4, the options
% opts.opts.<name>), with the plug-in's identifier.
function whole = fitsInEdgecvWords(job, name)
  try
    whole = edgecv_fold(job, 0);
  catch err
    if strncmp(err.identifier, [name ':'], numel(name) + 1) && ...
       (~isempty(strfind(err.message, '(input ')) || ~isempty(strfind(err.message, 'opts.')))
      message = err.message;
      for position = 3:-1:1
        message = strrep(message, sprintf('(input %d)', position), ...
                         sprintf('(edgecv input %d)', position + 1));
      end
      message = regexprep(message, '(^|\W)opts\.', '$1opts.opts.');
      error(struct('message', message, 'identifier', err.identifier, 'stack', err.stack));
    end
    rethrow(err);
  end
end

% A minimum at the edge of the grid may lie beyond it: the smallest lambda1
% of a path, or the largest tau.
function warnOnEdge(imin, o, nl1, nt)
  if nl1 > 1 && imin(1) == nl1
    warning('edgecv:minimumOnEdge', ['edgecv: the CV minimum is at the smallest lambda1 of ' ...
            'the grid (%.4g); the best lambda1 may be smaller: extend the grid downwards ' ...
            '(a smaller lambda1MinRatio, or smaller lambda1 values)'], ...
            o.lambda1(imin(1), imin(3)));
  end
  if nt > 1 && imin(3) == nt
    warning('edgecv:minimumOnEdge', ['edgecv: the CV minimum is at the largest tau of the ' ...
            'grid (%.4g); the best tau may be larger: extend tau upwards'], o.tau(nt));
  end
end
