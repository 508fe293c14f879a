function failures = edgecv_suite(mexdir, srcroot)
%EDGECV_SUITE  Tests of edgecv, edgecv_select and edgecv_plot, run in Octave.
%   FAILURES = EDGECV_SUITE(MEXDIR, SRCROOT) runs edgecv (from
%   SRCROOT/matlab) against the plug-ins built in MEXDIR, and against a
%   stand-in plug-in (edgecv_recorder/) that records what edgecv hands to
%   it. Prints one line per check and a closing "N passed, M failed" line;
%   returns M.

  t = suite_harness();
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(srcroot, 'matlab'));
  addpath(mexdir);   % ahead of matlab/: the built plug-ins answer the calls
  env = struct('mexdir', mexdir, 'recorder', fullfile(here, 'edgecv_recorder'));

  groups = {@() checkValidation(t, env)
            @() checkPlumbing(t, env)
            @() checkInterrupt(t, env)
            @() checkStatus(t, env)
            @() checkFolds(t, env)
            @() checkSelectionRule(t)
            @() checkRoundTrip(t)
            @() checkProgressAndParallel(t, env)
            @() checkSupportRecovery(t)
            @() checkPlot(t)
            @() checkHelp(t)
            @() checkMessages(t)
            @() checkReadme(t, srcroot)
            @() checkGlm(t)};
  for k = 1:numel(groups)
    % An unexpected error fails the group it happened in; the rest still run.
    try
      groups{k}();
    catch err
      t.check(sprintf('group %d ran to the end', k), false, '%s (%s)', err.message, ...
              err.identifier);
    end
    stopRecording(env);
  end

  failures = t.summary();
end

% ---------------------------------------------------------------------------
% Fixtures

% 24 samples of 8 features on a chain graph, columns on very different
% scales and offsets, and a response with an offset.
function P = smallData()
  n = 24;
  p = 8;
  base = sin((1:n)' * (1:p) * 0.61) + 0.3 * cos((1:n)' * (p:-1:1) * 0.23);
  P.scales = [1, 100, 0.01, 5, 1, 0.2, 30, 1];
  P.offsets = [10, -3, 0.5, 0, 200, -1, 4, 0];
  P.A = base .* P.scales + P.offsets;
  P.y = base * [2; -2; 0; 0; 1.5; 1.5; 0; 0] + 0.2 * cos((1:n)' * 1.7) + 50;
  P.E = [1:p - 1; 2:p];
  P.wt = [1, -1, 1, 1, 1, 1, -1];
  P.n = n;
  P.p = p;
end

% The centring and scaling edgecv documents, written out.
function [As, ys, center, scale, ymean] = transform(A, y)
  center = mean(A, 1);
  ymean = mean(y);
  As = A - center;
  scale = sqrt(mean(As .^ 2, 1));
  As = As ./ scale;
  ys = y - ymean;
end

function startRecording(env)
  global EDGECV_RECORDED
  EDGECV_RECORDED = {};
  addpath(env.recorder);
end

function calls = stopRecording(env)
  global EDGECV_RECORDED
  calls = EDGECV_RECORDED;
  EDGECV_RECORDED = {};
  if any(strcmp(env.recorder, strsplit(path(), pathsep())))
    rmpath(env.recorder);
  end
end

function s = withField(s, varargin)
  for k = 1:2:numel(varargin)
    s.(varargin{k}) = varargin{k + 1};
  end
end

% ---------------------------------------------------------------------------

function checkValidation(t, env)
  global EDGECV_RECORDED
  t.group('validation: each bad input is an edgecv:<reason> error naming it, before any fit');
  P = smallData();
  good = struct('lambda1', [3, 2, 1, 0.5]);
  cap = 'edgediff_capboth';   % the recorder: it counts the fits made before the error
  call = @(opts) @() edgecv(cap, P.A, P.y, P.E, opts);
  rows = {
    'unknown plug-in name',       @() edgecv('edgefoo', P.A, P.y, P.E), 'unknownPlugin', 'edgefoo'
    'plug-in name not a string',  @() edgecv(3, P.A, P.y, P.E),   'unknownPlugin', 'not a character string'
    'three inputs',               @() edgecv(cap, P.A, P.y),       'notEnoughInputs', 'NAME, A, Y and E'
    'A holds NaN',                @() edgecv(cap, [P.A(1:end - 1, :); NaN(1, P.p)], P.y, P.E), ...
                                  'invalidInput', 'A holds NaN'
    'y of the wrong length',      @() edgecv(cap, P.A, P.y(1:end - 1), P.E), 'invalidInput', ...
                                  'n = 24 real values'
    'opts not a structure',       @() edgecv(cap, P.A, P.y, P.E, 5), 'invalidOption', 'OPTS'
    'lambda1 negative',           call(struct('lambda1', [1, -1])),   'invalidGrid', 'lambda1 holds a negative'
    'lambda1 Inf',                call(struct('lambda1', [1, Inf])),  'invalidGrid', 'lambda1 holds a non-finite'
    'lambda1 NaN',                call(struct('lambda1', [NaN, 1])),  'invalidGrid', 'lambda1 holds a non-finite'
    'lambda1 a matrix',           call(struct('lambda1', ones(2))),   'invalidGrid', 'lambda1 must be'
    'ratio negative',             call(struct('ratio', [-1, 1])),     'invalidGrid', 'ratio holds a negative'
    'ratio NaN',                  call(struct('ratio', NaN)),         'invalidGrid', 'ratio holds a non-finite'
    'lambda2 negative',           call(struct('lambda2', -1)),        'invalidGrid', 'lambda2 holds a negative'
    'lambda2 Inf',                call(struct('lambda2', [1, Inf])),  'invalidGrid', 'lambda2 holds a negative or non-finite'
    'tau zero',                   call(struct('tau', [0, 1])),        'invalidGrid', 'tau values must be positive'
    'tau -Inf',                   call(struct('tau', -Inf)),          'invalidGrid', 'tau holds a non-finite'
    'opts.tau negative',          call(struct('opts', struct('tau', -1))), 'invalidGrid', 'opts.tau'
    'lambda2 matrix, 3 rows for 4 lambda1', call(withField(good, 'lambda2', ones(3, 2))), ...
                                  'lambdaLengthMismatch', 'lambda2 has 3 rows but lambda1 has 4'
    'lambda2 matrix against the default 25', call(struct('lambda2', ones(3, 2))), ...
                                  'lambdaLengthMismatch', 'lambda2 has 3 rows but lambda1 has 25'
    'lambda2 and ratio',          call(struct('lambda2', 1, 'ratio', 1)), 'conflictingOptions', 'not both'
    'tau for an uncapped plug-in', @() edgecv('edgediff', P.A, P.y, P.E, struct('tau', 1)), ...
                                  'conflictingOptions', 'not edgediff'
    'tau and opts.tau',           call(struct('tau', 1, 'opts', struct('tau', 2))), ...
                                  'conflictingOptions', 'tau or opts.tau'
    'A logical',                  @() edgecv(cap, P.A > 0, P.y, P.E), 'invalidInput', ...
                                  'got a logical matrix (convert with double(A))'
    'A sparse logical',           @() edgecv(cap, sparse(P.A > 0), P.y, P.E), 'invalidInput', ...
                                  'got a logical matrix (convert with double(A))'
    'A sparse with a NaN',        @() edgecv(cap, sparse([P.A(1:end - 1, :); NaN(1, P.p)]), P.y, P.E), ...
                                  'invalidInput', 'A holds NaN'
    'nfolds 1',                   call(struct('nfolds', 1)),  'invalidNfolds', 'from 2 to n = 24, got 1'
    'nfolds n + 1',               call(struct('nfolds', 25)), 'invalidNfolds', 'from 2 to n = 24, got 25'
    'nfolds 2.5',                 call(struct('nfolds', 2.5)), 'invalidNfolds', 'got 2.5'
    'nfolds a string',            call(struct('nfolds', 'ten')), 'invalidNfolds', 'got a char'
    'foldid too short',           call(struct('foldid', ones(1, 23))), 'invalidFoldid', ...
                                  'n = 24 fold labels, got 23'
    'foldid with fold 2 empty',   call(struct('foldid', [ones(1, 12), 3 * ones(1, 12)])), ...
                                  'invalidFoldid', 'fold 2 of foldid is empty'
    'foldid one fold',            call(struct('foldid', ones(1, 24))), 'invalidFoldid', 'has 1 fold'
    'foldid label 0',             call(struct('foldid', [0, mod(1:23, 3) + 1])), 'invalidFoldid', ...
                                  'whole numbers'
    'foldid label 1.5',           call(struct('foldid', [1.5, mod(1:23, 3) + 1])), 'invalidFoldid', ...
                                  'whole numbers'
    'nfolds disagreeing with foldid', call(struct('nfolds', 4, 'foldid', mod(1:24, 3) + 1)), ...
                                  'conflictingOptions', 'nfolds = 4 but foldid has 3 folds'
    'standardize 2',              call(struct('standardize', 2)), 'invalidOption', 'standardize'
    'plug-in options not a structure', call(struct('opts', 3)), 'invalidOption', 'opts (the plug-in options)'
    'x0 too short',               call(struct('opts', struct('x0', [1, 2]))), 'invalidOption', ...
                                  'x0 must hold at least p = 8'
    'nlambda1 0',                 call(struct('nlambda1', 0)), 'invalidOption', 'nlambda1'
    'lambda1MinRatio 1',          call(struct('lambda1MinRatio', 1)), 'invalidOption', 'lambda1MinRatio'};
  startRecording(env);
  for k = 1:size(rows, 1)
    [what, fn, reason, fragment] = rows{k, :};
    EDGECV_RECORDED = {};
    [id, message] = errorOf(fn);
    t.check([what ': edgecv:' reason], strcmp(id, ['edgecv:' reason]), 'got %s: %s', id, message);
    t.check([what ': the message names it'], ~isempty(strfind(message, fragment)), ...
            'expected "%s" in "%s"', fragment, message);
    t.check([what ': no fit was made'], isempty(EDGECV_RECORDED), '%d plug-in calls', ...
            numel(EDGECV_RECORDED));
  end
  stopRecording(env);

  % Without the built plug-ins on the path, the help file of the same name
  % answers; its notBuilt error passes through (after the checks of edgecv).
  rmpath(env.mexdir);
  restore = onCleanup(@() addpath(env.mexdir));
  t.same('help file only: edgecv''s own checks come first', ...
         errorOf(@() edgecv('edgediff', P.A, P.y, P.E, struct('nfolds', 1))), 'edgecv:invalidNfolds');
  t.same('then the plug-in''s edgediff:notBuilt passes through', ...
         errorOf(@() edgecv('edgediff', P.A, P.y, P.E)), 'edgediff:notBuilt');
  clear restore;
  t.same('the plug-in is found again', exist('edgediff'), 3);

  % A misspelt edgecv option is reported, not passed on.
  startRecording(env);
  lastwarn('');
  evalc('edgecv(cap, P.A, P.y, P.E, struct(''nfold'', 3));');
  [message, id] = lastwarn();
  calls = stopRecording(env);
  t.same('a misspelt option: warning edgecv:unknownOption', id, 'edgecv:unknownOption');
  t.check('the warning names it', ~isempty(strfind(message, '''nfold''')), '%s', message);
  t.check('and the option it may have meant', ~isempty(strfind(message, ...
          'did you mean ''nfolds''?')), '%s', message);
  t.check('it does not reach the plug-in', ~isempty(calls) && ...
          ~any(cellfun(@(c) isfield(c.opts, 'nfold'), calls)), '%d calls', numel(calls));

  % The options as name/value pairs, alone or after a structure (they
  % override its fields): the same calls as the structure.
  startRecording(env);
  rng(4);
  byStruct = edgecv(cap, P.A, P.y, P.E, struct('nfolds', 3, 'nlambda1', 4, 'tau', 0.5));
  rng(4);
  byPairs = edgecv(cap, P.A, P.y, P.E, 'nfolds', 3, 'nlambda1', 4, 'tau', 0.5);
  rng(4);
  mixed = edgecv(cap, P.A, P.y, P.E, struct('nfolds', 5, 'nlambda1', 4), 'nfolds', 3, 'tau', 0.5);
  rng(4);
  emptyFirst = edgecv(cap, P.A, P.y, P.E, [], 'nfolds', 3, 'nlambda1', 4, 'tau', 0.5);
  stopRecording(env);
  strip = @(cv) rmfield(cv, 'seconds');
  t.same('name/value pairs: the result of the same structure', strip(byPairs), strip(byStruct));
  t.same('pairs after a structure override its fields', strip(mixed), strip(byStruct));
  t.same('[] then pairs', strip(emptyFirst), strip(byStruct));
  rows = {'a name without its value', @() edgecv(cap, P.A, P.y, P.E, 'nfolds', 3, 'tau'), ...
              'a name without its value'
          'a number where a name belongs', @() edgecv(cap, P.A, P.y, P.E, 'nfolds', 3, 4, 5), ...
              'a double where a name was expected'
          'one value, not a structure', @() edgecv(cap, P.A, P.y, P.E, 'nfolds'), ...
              'a scalar structure or name/value pairs'};
  startRecording(env);
  for k = 1:size(rows, 1)
    [id, message] = errorOf(rows{k, 2});
    t.check(['options: ' rows{k, 1} ' is edgecv:invalidOption, naming it'], ...
            strcmp(id, 'edgecv:invalidOption') && ~isempty(strfind(message, rows{k, 3})), ...
            '%s: %s', id, message);
  end
  t.same('and no fit was made', numel(stopRecording(env)), 0);
end

% What edgecv hands to the plug-in: one call per fit and curve with the whole
% lambda1 path, the transformed data, the lambdas scaled per fold, and only
% the plug-in's options.
function checkPlumbing(t, env)
  t.group('plumbing: one call per fit, curve and tau, with the lambda1 vector');
  P = smallData();
  foldid = [ones(1, 10), 2 * ones(1, 8), 3 * ones(1, 6)];
  x0 = (1:P.p)' / 10;
  opts = struct('lambda1', [1, 4, 2], 'ratio', [0, 2], 'tau', [0.2, 0.5], 'foldid', foldid, ...
                'opts', struct('rho', 3, 'wt', P.wt, 'x0', x0));
  startRecording(env);
  cv = edgecv('edgediff_capboth', P.A, P.y, P.E, opts);
  calls = stopRecording(env);

  t.same('(1 + 3 folds) x 2 ratios x 2 tau = 16 calls', numel(calls), 16);
  t.same('lambda1 sorted into decreasing order, one column per tau', cv.lambda1, ...
         repmat([4; 2; 1], 1, 2));
  t.same('lambda2 = ratio * lambda1', cv.lambda2, cat(3, [0 8; 0 4; 0 2], [0 8; 0 4; 0 2]));
  c = 0;
  for fold = 0:3
    fitted = foldid ~= fold;
    [As, ys, ~, scale] = transform(P.A(fitted, :), P.y(fitted));
    share = nnz(fitted);   % per-sample lambdas times the samples fitted
    what = 'all data';
    if fold > 0
      what = sprintf('fold %d', fold);
    end
    for tau = 1:2
      for ratio = [0, 2]
        c = c + 1;
        got = calls{c};
        label = sprintf('%s, tau %g, ratio %g', what, cv.tau(tau), ratio);
        t.close([label ': A centred and scaled on the fitted rows'], got.A, As, 1e-12);
        t.close([label ': y centred'], got.y, ys, 1e-12);
        t.close([label ': lambda1 = nTrain * path (per sample)'], got.lambda1, share * [4; 2; 1], 1e-12);
        if ratio == 0
          t.same([label ': lambda2 a scalar 0'], got.lambda2, 0);
        else
          t.close([label ': lambda2 = 2 * lambda1'], got.lambda2, 2 * share * [4; 2; 1], 1e-12);
        end
        t.same([label ': only the plug-in options, and tau'], sort(fieldnames(got.opts))', ...
               {'rho', 'tau', 'wt', 'x0'});
        t.same([label ': tau'], got.opts.tau, cv.tau(tau));
        t.close([label ': x0 on the scale the plug-in sees'], got.opts.x0, x0 .* scale(:), 1e-12);
        t.same([label ': unknown-option warning of the plug-in only on the first call'], ...
               got.warning, ifelse(c == 1, 'on', 'off'));
      end
    end
  end
  t.same('the warning is back on after the call', ...
         warning('query', 'edgediff_capboth:unknownOption').state, 'on');

  % The ADMM stop each call gets: aRelTol 1e-6 (rho 'auto') unless the
  % plug-in options choose a stop or a rho, which then pass as given.
  stops = {% plug-in options                       the stop options the plug-in gets
           struct('wt', P.wt),                     struct('aRelTol', 1e-6)
           struct('rho', 5),                       struct('rho', 5)
           struct('rho', 'auto'),                  struct('rho', 'auto')
           struct('aTol', 1e-4),                   struct('aTol', 1e-4)
           struct('aRelTol', 1e-8, 'rho', 2),      struct('aRelTol', 1e-8, 'rho', 2)};
  for row = 1:size(stops, 1)
    startRecording(env);
    edgecv('edgediff_capboth', P.A, P.y, P.E, struct('lambda1', 1, 'ratio', 0, 'tau', 1, ...
           'nfolds', 2, 'opts', stops{row, 1}));
    calls = stopRecording(env);
    want = stops{row, 2};
    ok = numel(calls) == 3;
    for c = 1:numel(calls)
      for field = {'rho', 'aTol', 'aRelTol'}
        ok = ok && isequal(isfield(calls{c}.opts, field{1}), isfield(want, field{1})) && ...
             (~isfield(want, field{1}) || isequal(calls{c}.opts.(field{1}), want.(field{1})));
      end
    end
    t.check(sprintf('plug-in options %s: every call gets %s', ...
                    strjoin(fieldnames(stops{row, 1})', ', '), ...
                    strjoin(fieldnames(want)', ', ')), ok, 'not as expected');
  end

  % The stand-in returns zeros: every prediction is the training mean of y.
  expected = zeros(1, 3);
  for fold = 1:3
    held = foldid == fold;
    expected(fold) = mean((P.y(held) - mean(P.y(~held))) .^ 2);
  end
  t.close('each fold error is the held-out MSE of its training mean', ...
          squeeze(cv.cvraw(2, 2, 1, :))', expected, 1e-9);
  t.close('every grid point has those fold errors', cv.cvraw, ...
          repmat(reshape(expected, 1, 1, 1, 3), [3, 2, 2, 1]), 1e-9);
  weights = [10, 8, 6] / 24;
  mean1 = sum(weights .* expected);
  t.close('cvm: fold errors weighted by fold size', cv.cvm, repmat(mean1, 3, 2, 2), 1e-9);
  t.close('cvsd: sqrt(weighted variance / (K - 1))', cv.cvsd, ...
          repmat(sqrt(sum(weights .* (expected - mean1) .^ 2) / 2), 3, 2, 2), 1e-9);
  [imin, i1se] = edgecv_select(cv.cvm, cv.cvsd, cv.nonzeros, cv.lambda1, cv.lambda2);
  t.same('min is edgecv_select''s', cv.min.index, imin);
  t.same('se1 is edgecv_select''s', cv.se1.index, i1se);
  [~, ~, center, scale, ymean] = transform(P.A, P.y);
  t.close('center, scale and ymean of all data', [cv.center, cv.scale, cv.ymean], ...
          [center, scale, ymean], 1e-9);

  % The default grids.
  startRecording(env);
  cv = edgecv('edgediff_capboth', P.A, P.y, P.E, struct('nfolds', 3));
  stopRecording(env);
  [As, ys] = transform(P.A, P.y);
  tau = [0.1, 0.3, 1] * sqrt(mean(ys .^ 2)) / sqrt(P.n);
  t.close('default tau: [0.1 0.3 1] * sd(y) / sqrt(n)', cv.tau, tau, 1e-12);
  t.same('default ratio', cv.ratio, [0, 0.3, 1, 3, 10]);
  t.same('default path: 25 values per tau', size(cv.lambda1), [25, 3]);
  t.close('a capped coefficient term: the path starts at tau * max|As''ys| / n', cv.lambda1(1, :), ...
          tau * max(abs(As' * ys)) / P.n, 1e-9);
  t.close('and ends 1e-3 below it when n > p', cv.lambda1(end, :) ./ cv.lambda1(1, :), ...
          1e-3 * ones(1, 3), 1e-12);
  t.close('log-spaced', diff(log(cv.lambda1(:, 1))), ...
          repmat(log(1e-3) / 24, 24, 1), 1e-12);
  cv = edgecv('edgediff', P.A, P.y, P.E, struct('nfolds', 3, 'nlambda1', 5, ...
              'lambda1MinRatio', 0.1));
  t.close('uncapped: the path starts at max|As''ys| / n (per sample)', cv.lambda1, ...
          max(abs(As' * ys)) / P.n * logspace(0, -1, 5)', 1e-9);
  t.same('uncapped: no tau', cv.tau, []);
  % At lambda1max the solution is zero. The classic stop lands on it exactly;
  % the default relative stop to within its accuracy (the ADMM reaches the
  % kink at zero only in the limit when the edges are there with lambda2 = 0).
  classic = edgecv('edgediff', P.A, P.y, P.E, struct('nfolds', 3, 'nlambda1', 5, ...
                   'lambda1MinRatio', 0.1, 'opts', struct('aTol', 0.001)));
  t.check('at lambda1max every coefficient is zero (classic stop)', ...
          all(all(classic.xpath(:, 1, :) == 0)), 'non-zeros %s', ...
          mat2str(squeeze(classic.nonzeros(1, :))));
  atMax = max(max(abs(cv.xpath(:, 1, :) .* cv.scale(:))));
  t.check('... and within 10 times the default aRelTol (1e-6) of the path''s end', ...
          atMax <= 1e-5 * max(max(abs(cv.xpath(:, end, :) .* cv.scale(:)))), ...
          'largest scaled coefficient at lambda1max %g', atMax);
end

function value = ifelse(condition, yes, no)
  value = no;
  if condition
    value = yes;
  end
end

% The plug-in's <plugin>:interrupted (its answer to Ctrl-C) passes through,
% nothing is returned and the warning state is restored.
function checkInterrupt(t, env)
  t.group('an interrupted plug-in stops edgecv cleanly');
  P = smallData();
  opts = struct('ratio', [0, 1], 'tau', 0.5, 'nfolds', 3, 'verbose', true, ...
                'opts', struct('interruptBelow', P.n));   % the first fold fit raises
  warning('on', 'edgediff_capboth:unknownOption');
  startRecording(env);
  output = evalc('[id, message] = errorOf(@() edgecv(''edgediff_capboth'', P.A, P.y, P.E, opts));');
  calls = stopRecording(env);
  t.same('the plug-in''s error passes through', id, 'edgediff_capboth:interrupted');
  t.same('the fits on all data and the first fold call were made', numel(calls), 3);
  t.check('verbose output says it stopped', ~isempty(strfind(output, 'stopped before the end')), ...
          '%s', output);
  t.check('and never reports being done', isempty(strfind(output, 'done in')), '%s', output);
  t.same('the plug-in''s warning state is restored', ...
         warning('query', 'edgediff_capboth:unknownOption').state, 'on');
end

% A fit that stops at a limit is reported once, with the count of each kind.
function checkStatus(t, env)
  t.group('fits that did not converge: one warning, and cv.status');
  P = smallData();
  opts = struct('ratio', [0, 1], 'tau', [0.3, 1], 'nfolds', 3, 'nlambda1', 4, ...
                'opts', struct('statusOf', 'passLimit'));
  startRecording(env);
  lastwarn('');
  output = evalc('cv = edgecv(''edgediff_capboth'', P.A, P.y, P.E, opts);');
  [message, id] = lastwarn();
  stopRecording(env);
  t.same('warning edgecv:notConverged', id, 'edgecv:notConverged');
  t.check('it counts the fits: 16 calls of 4 points, the first of each at its pass limit', ...
          ~isempty(strfind(message, 'of 64 fits')) && ~isempty(strfind(message, '16 passLimit')), ...
          '%s', message);
  t.same('printed once', numel(strfind(output, 'of 64 fits')), 1);
  lastMessage = message;
  expected = repmat({'converged'}, [4, 2, 2]);
  expected(1, :, :) = {'passLimit'};
  t.same('cv.status: the statuses of the fits on all data', cv.status, expected);

  % An ADMM at its iteration limit: the warning names the rho of the data as
  % fitted, n (24) for standardised columns, and the raw scale without them.
  cases = {true, '24'; false, sprintf('%.3g', sum(P.A(:) .^ 2) / P.p)};
  for c = 1:size(cases, 1)
    startRecording(env);
    lastwarn('');
    evalc(['edgecv(''edgediff'', P.A, P.y, P.E, struct(''nfolds'', 3, ''nlambda1'', 4, ' ...
           '''intercept'', false, ''standardize'', cases{c, 1}, ' ...
           '''opts'', struct(''aTol'', 0.001)));']);
    [message, id] = lastwarn();
    stopRecording(env);
    t.check(sprintf('iterationLimit (standardize %d): the warning suggests rho = %s', ...
                    cases{c, 1}, cases{c, 2}), strcmp(id, 'edgecv:notConverged') && ...
            ~isempty(strfind(message, sprintf('column norm of A as fitted (%s here)', cases{c, 2}))), ...
            '%s', message);
  end
  t.check('a pass limit alone suggests no rho', isempty(strfind(lastMessage, 'column norm')), ...
          '%s', lastMessage);

  % Limited ADMM solves are counted even when every fit converged (a DC
  % fit's earlier pass), and with rho 'auto' no rho is suggested.
  startRecording(env);
  lastwarn('');
  evalc(['edgecv(''edgediff_capboth'', P.A, P.y, P.E, struct(''ratio'', 1, ''tau'', 1, ' ...
         '''nfolds'', 3, ''nlambda1'', 4, ''opts'', struct(''limitedOf'', 2)));']);
  [message, id] = lastwarn();
  stopRecording(env);
  t.check('limited solves of converged fits: one warning that counts them (4 calls x 2)', ...
          strcmp(id, 'edgecv:notConverged') && ~isempty(strfind(message, 'all converged')) && ...
          ~isempty(strfind(message, 'with 8 ADMM solves stopped at aMaxIter')) && ...
          isempty(strfind(message, 'column norm')), '%s', message);

  startRecording(env);
  lastwarn('');
  evalc('edgecv(''edgediff_capboth'', P.A, P.y, P.E, rmfield(opts, ''opts''));');
  [~, id] = lastwarn();
  stopRecording(env);
  t.same('all converged: no warning', id, '');
end

function checkFolds(t, env)
  t.group('fold assignment');
  P = smallData();
  startRecording(env);
  run = @(n, opts) edgecv('edgediff_capboth', P.A(1:n, :), P.y(1:n), P.E, ...
                          withField(opts, 'tau', 1, 'ratio', 0, 'nlambda1', 2));
  rng(7);
  a = run(23, struct('nfolds', 5));
  rng(7);
  b = run(23, struct('nfolds', 5));
  rng(8);
  c = run(23, struct('nfolds', 5));
  d = run(24, struct());
  e = run(6, struct());
  given = mod(0:23, 4)' + 1;
  f = run(24, struct('foldid', given'));
  stopRecording(env);

  t.same('n-by-1 labels', size(a.foldid), [23, 1]);
  t.same('5 folds of sizes 5, 5, 5, 4, 4', sort(accumarray(a.foldid, 1))', [4, 4, 5, 5, 5]);
  t.same('nfolds reported', a.nfolds, 5);
  t.same('the same seed gives the same folds', a.foldid, b.foldid);
  t.check('another seed gives other folds', ~isequal(a.foldid, c.foldid), '%s', mat2str(c.foldid'));
  t.same('default: 10 folds', d.nfolds, 10);
  t.same('of sizes 2 and 3', sort(accumarray(d.foldid, 1))', [2 2 2 2 2 2 3 3 3 3]);
  t.same('fewer than 10 samples: one fold per sample', sort(e.foldid)', 1:6);
  t.same('a given foldid is used as given', f.foldid, given);
  t.same('and its number of folds', f.nfolds, 4);
  t.same('one error per fold', size(f.cvraw, 4), 4);
end

function checkSelectionRule(t)
  t.group('edgecv_select: the minimum and the one-standard-error rule');
  % cvm, cvsd (first dimension along a decreasing lambda1 path), expected
  % imin and i1se.
  sd = 0.4 * ones(4, 2);
  rows = {
    'the example of its help', [5; 3; 2.5; 2.6], [1; 0.4; 0.6; 0.5], [3 1 1], [2 1 1]
    'a tie at the minimum: the larger lambda1', [4; 2; 2; 3], zeros(4, 1), [2 1 1], [2 1 1]
    'no spread: 1-SE is the minimum', [3; 2; 1; 2], zeros(4, 1), [3 1 1], [3 1 1]
    'a bound met exactly counts', [3; 2.5; 2; 2.2], 0.5 * ones(4, 1), [3 1 1], [2 1 1]
    'NaN entries are skipped', [NaN; 3; 2; 4], ones(4, 1), [3 1 1], [2 1 1]
    'two curves: 1-SE stays on the curve of the minimum', [5 6; 1.7 2; 3 1.8; 3.5 1.5], sd, ...
        [4 2 1], [3 2 1]
    'a third dimension (tau)', cat(3, [5; 3; 2; 4], [6; 2.2; 1; 1.2]), ...
        cat(3, ones(4, 1), [1; 1; 1.5; 1]), [3 1 2], [2 1 2]};
  for k = 1:size(rows, 1)
    [what, cvm, cvsd, imin, i1se] = rows{k, :};
    [gotMin, got1se] = edgecv_select(cvm, cvsd);
    t.same([what ': minimum'], gotMin, imin);
    t.same([what ': 1-SE'], got1se, i1se);
  end
  t.raises('sizes differ', @() edgecv_select(ones(3, 1), ones(2, 1)), 'edgecv:invalidInput');

  % With the non-zero counts and the lambdas: the simplest model within one
  % standard error of the minimum, over every curve and tau. cvm, cvsd,
  % nonzeros, lambda1 (nl1-by-nt), lambda2 (as cvm), expected imin, i1se.
  l1 = [4; 3; 2; 1];
  two = @(a, b) [a, b];
  rows = {
    'one curve, non-zeros falling with lambda1: the largest lambda1 within', ...
        [5; 3; 2.5; 2.6], [1; 0.4; 0.6; 0.5], [0; 2; 3; 5], l1, zeros(4, 1), [3 1 1], [2 1 1]
    'one curve, a denser point at a larger lambda1: the sparser one', ...
        [5; 3; 2.5; 2.6], [1; 0.4; 0.6; 0.5], [0; 6; 3; 5], l1, zeros(4, 1), [3 1 1], [3 1 1]
    'the simplest point lies on another curve', two([5; 3; 2; 2.5], [5; 2.4; 2.9; 4]), ...
        0.5 * ones(4, 2), two([0; 4; 6; 8], [0; 2; 3; 4]), l1, two(zeros(4, 1), l1), ...
        [3 1 1], [2 2 1]
    'a tie in non-zeros: the larger lambda1', two([5; 2.2; 2; 9], [9; 9; 2.1; 9]), ...
        0.5 * ones(4, 2), two([0; 3; 4; 8], [0; 2; 3; 4]), l1, two(zeros(4, 1), l1), ...
        [3 1 1], [2 1 1]
    'a tie in non-zeros and lambda1: the larger lambda2', two([5; 2.2; 2; 9], [9; 2.3; 2.1; 9]), ...
        0.5 * ones(4, 2), two([0; 3; 4; 8], [0; 3; 3; 4]), l1, two(zeros(4, 1), l1), ...
        [3 1 1], [2 2 1]
    'on another tau, whose lambda1 grid differs', cat(3, [5; 3; 2; 4], [6; 2.2; 2.4; 3]), ...
        cat(3, ones(4, 1), ones(4, 1)), cat(3, [0; 5; 6; 7], [0; 2; 3; 4]), [l1, l1 / 2], ...
        zeros(4, 1, 2), [3 1 1], [2 1 2]
    'no spread: the minimum itself', [3; 2; 1; 2], zeros(4, 1), [0; 1; 2; 3], l1, zeros(4, 1), ...
        [3 1 1], [3 1 1]};
  for k = 1:size(rows, 1)
    [what, cvm, cvsd, nonzeros, lambda1, lambda2, imin, i1se] = rows{k, :};
    [gotMin, got1se] = edgecv_select(cvm, cvsd, nonzeros, lambda1, lambda2);
    t.same(['simplest: ' what ': minimum'], gotMin, imin);
    t.same(['simplest: ' what ': 1-SE'], got1se, i1se);
  end
  t.raises('non-zeros of another size', @() edgecv_select(ones(3, 1), ones(3, 1), ones(2, 1), ...
           ones(3, 1), ones(3, 1)), 'edgecv:invalidInput');

  % On a real run: the 1-SE point has the fewest non-zeros within the bound.
  P = smallData();
  rng(5);
  cv = edgecv('edgediff', P.A, P.y, P.E, 'nfolds', 4, 'nlambda1', 10, 'opts', struct('wt', P.wt));
  m = cv.min.index;
  within = cv.cvm <= cv.cvm(m(1), m(2), m(3)) + cv.cvsd(m(1), m(2), m(3));
  t.same('edgecv: 1-SE has the fewest non-zeros of the points within one standard error', ...
         cv.se1.nonzeros, min(cv.nonzeros(within)));
  t.check('and no more than the minimum', cv.se1.nonzeros <= cv.min.nonzeros, '%d > %d', ...
          cv.se1.nonzeros, cv.min.nonzeros);
  t.raises('all NaN', @() edgecv_select(NaN(3, 1), ones(3, 1)), 'edgecv:invalidInput');
end

% Coefficients on the original scale predict like the fit on the scaled
% data, and follow a change of the scale of a column or of y.
function checkRoundTrip(t)
  t.group('standardize and intercept: the original scale round trip (edgediff)');
  P = smallData();
  foldid = mod(0:P.n - 1, 3) + 1;
  % edgecv's lambdas are per sample: the plug-in gets n times them.
  L = [20; 5; 1] / P.n;
  base = struct('lambda1', L', 'ratio', [0, 1], 'foldid', foldid, ...
                'opts', struct('wt', P.wt, 'rho', 10, 'aTol', 1e-10, 'aMaxIter', 200000));
  cv = edgecv('edgediff', P.A, P.y, P.E, base);
  [As, ys, ~, ~, ymean] = transform(P.A, P.y);
  scaled = edgediff(As, ys, P.E, P.n * L, P.n * L, base.opts);
  t.close('intercept + A*x equals mean(y) + As*b of the scaled fit', ...
          cv.interceptpath(:, 2) + (P.A * cv.xpath(:, :, 2))', (ymean + As * scaled)', 1e-8);
  t.check('the fits have non-zeros to compare', all(cv.nonzeros(2:3, 2) > 0), '%s', ...
          mat2str(cv.nonzeros));

  A2 = P.A;
  A2(:, 2) = A2(:, 2) * 1000;
  cv2 = edgecv('edgediff', A2, P.y + 100, P.E, base);
  expected = cv.xpath;
  expected(2, :, :) = expected(2, :, :) / 1000;
  t.close('column 2 times 1000, y + 100: its coefficient / 1000, the rest the same', ...
          cv2.xpath, expected, 1e-9 * max(abs(cv.xpath(:))));
  t.close('and the intercepts + 100', cv2.interceptpath, cv.interceptpath + 100, 1e-7);
  t.close('and the same CV errors', cv2.cvm, cv.cvm, 1e-7 * max(cv.cvm(:)));

  raw = edgecv('edgediff', P.A, P.y, P.E, withField(base, 'standardize', false, 'intercept', false));
  t.same('standardize and intercept off: the plug-in''s own fit on A and y', ...
         raw.xpath(:, :, 2), edgediff(P.A, P.y, P.E, P.n * L, P.n * L, base.opts));
  t.same('intercepts 0', raw.interceptpath, zeros(3, 2));
  t.same('center 0, scale 1, ymean 0', [raw.center, raw.scale, raw.ymean], ...
         [zeros(1, P.p), ones(1, P.p), 0]);
  centred = edgecv('edgediff', P.A, P.y, P.E, withField(base, 'standardize', false));
  Ac = P.A - mean(P.A, 1);
  t.close('intercept only: the fit on the centred data', centred.xpath(:, :, 1), ...
          edgediff(Ac, P.y - mean(P.y), P.E, P.n * L, 0, base.opts), 1e-12);

  % A sparse A (a third of its entries zero) is standardised implicitly:
  % the dense copy's grid, CV errors and coefficients.
  As = P.A;
  As(mod(reshape(1:numel(As), size(As)), 3) == 0) = 0;
  for flags = {{true, true}, {true, false}, {false, true}, {false, false}}
    o = withField(rmfield(base, 'lambda1'), 'standardize', flags{1}{1}, 'intercept', flags{1}{2}, ...
                  'nlambda1', 4);
    dense = edgecv('edgediff_capboth', As, P.y, P.E, o);
    sparseFit = edgecv('edgediff_capboth', sparse(As), P.y, P.E, o);
    what = sprintf('sparse A, standardize %d, intercept %d', flags{1}{1}, flags{1}{2});
    t.close([what ': the dense copy''s grid'], sparseFit.lambda1, dense.lambda1, ...
            1e-12 * max(dense.lambda1(:)));
    t.close([what ': ... its CV errors'], sparseFit.cvm, dense.cvm, 1e-8 * max(dense.cvm(:)));
    t.close([what ': ... and its coefficients'], sparseFit.xpath, dense.xpath, ...
            1e-8 * max(1, max(abs(dense.xpath(:)))));
  end

  % A binomial and a Poisson model with weights and a sparse A: the dense
  % copy's grid, CV errors and coefficients.
  labels = struct('binomial', double(P.y > median(P.y)), 'poisson', round(abs(P.y)));
  for family = {'binomial', 'poisson'}
    o = withField(rmfield(base, 'lambda1'), 'family', family{1}, ...
                  'weights', 0.5 + mod((1:P.n)', 3) / 2, 'nlambda1', 4);
    y = labels.(family{1});
    dense = edgecv('edgediff', As, y, P.E, o);
    sparseFit = edgecv('edgediff', sparse(As), y, P.E, o);
    what = sprintf('sparse A, family %s with weights', family{1});
    t.close([what ': the dense copy''s grid'], sparseFit.lambda1, dense.lambda1, ...
            1e-12 * max(dense.lambda1(:)));
    t.close([what ': ... its CV errors'], sparseFit.cvm, dense.cvm, 1e-8 * max(dense.cvm(:)));
    t.close([what ': ... and its coefficients'], sparseFit.xpath, dense.xpath, ...
            1e-8 * max(1, max(abs(dense.xpath(:)))));
    t.check([what ': ... some of them non-zero'], any(dense.xpath(:) ~= 0), '');
  end

  % One fold by hand: the transform of its training rows, the per-sample
  % lambdas times nTrain, predictions on the held-out rows.
  held = foldid == 2;
  [At, yt, center, scale, ym] = transform(P.A(~held, :), P.y(~held));
  share = nnz(~held);
  b = edgediff(At, yt, P.E, share * L, share * L, base.opts);
  x = b ./ scale(:);
  predicted = ym - center * x + P.A(held, :) * x;
  t.close('fold 2 error computed by hand', cv.cvraw(:, 2, 1, 2)', ...
          mean((P.y(held) - predicted) .^ 2, 1), 1e-9 * max(cv.cvm(:)));
end

function checkProgressAndParallel(t, env)
  t.group('verbose progress lines, and the folds in parallel');
  P = smallData();
  opts = struct('lambda1', [20, 5, 1] / P.n, 'ratio', [0, 1], 'nfolds', 4, 'verbose', true, ...
                'opts', struct('wt', P.wt, 'rho', 10));
  rng(3);
  output = evalc('serial = edgecv(''edgediff'', P.A, P.y, P.E, opts);');
  folds = regexp(output, 'edgecv: fold (\d)/4 done:', 'tokens');
  t.same('one progress line per fold', cellfun(@(c) str2double(c{1}), folds), 1:4);
  left = regexp(output, 'edgecv: fold (\d)/4 done:[^\n]*; [0-9.]+ s elapsed, about ([0-9.]+) s left', ...
                'tokens');
  t.check('each says the time elapsed and the time left, none left after the last', ...
          numel(left) == 4 && str2double(left{4}{2}) == 0, '%s', output);
  t.check('the summary gives the chosen lambdas per sample', ~isempty(regexp(output, ...
          'min at lambda1 = [0-9.e+-]+, lambda2 = [0-9.e+-]+ \(per sample', 'once')), '%s', output);
  t.check('a line for the fits on all data and a closing summary', ...
          ~isempty(strfind(output, 'all data: 2 path fits')) && ...
          ~isempty(regexp(output, 'done in .*1-SE at lambda1', 'once')), '%s', output);
  t.same('the minimum is at the smallest lambda1 of this grid', serial.min.index(1), 3);
  state = warning('error', 'edgecv:minimumOnEdge');
  rng(3);
  [id, message] = errorOf(@() edgecv('edgediff', P.A, P.y, P.E, withField(opts, 'verbose', false)));
  warning(state);
  t.check('a minimum on the edge of the grid warns edgecv:minimumOnEdge, saying which way to extend it', ...
          strcmp(id, 'edgecv:minimumOnEdge') && ~isempty(strfind(message, ...
          'extend the grid downwards')), '%s: %s', id, message);
  t.check('and the summary says so', ~isempty(strfind(output, ...
          'the minimum is at the smallest lambda1 of the grid')), '%s', output);

  rng(3);
  output = evalc('parallel = edgecv(''edgediff'', P.A, P.y, P.E, withField(opts, ''parallel'', true));');
  hasPackage = true;
  try
    pkg('load', 'parallel');
  catch
    hasPackage = false;
  end
  if hasPackage
    t.check('with the parallel package: parcellfun runs the folds', ...
            ~isempty(strfind(output, 'parallel with parcellfun on 4 processes')), '%s', output);
  else
    t.check('without the parallel package: a note, then serial', ...
            ~isempty(strfind(output, 'parallel package is not installed')), '%s', output);
  end
  folds = regexp(output, 'edgecv: fold (\d)/4 done:', 'tokens');
  t.same('one progress line per fold there too', sort(cellfun(@(c) str2double(c{1}), folds)), 1:4);
  t.same('the same fold errors as the serial run', parallel.cvraw, serial.cvraw);
  t.same('the same fits', parallel.xpath, serial.xpath);

  % A worker's error reaches the caller with its own identifier; an
  % interrupted worker stops them all.
  startRecording(env);
  quiet = struct('ratio', 0, 'tau', 0.5, 'nfolds', 3, 'parallel', true, ...
                 'opts', struct('failBelow', P.n));
  evalc('failed = errorOf(@() edgecv(''edgediff_capboth'', P.A, P.y, P.E, quiet));');
  quiet.opts = struct('interruptBelow', P.n);
  evalc('interrupted = errorOf(@() edgecv(''edgediff_capboth'', P.A, P.y, P.E, quiet));');
  stopRecording(env);
  if hasPackage
    t.same('an error in a fold run in parallel keeps its identifier', failed, ...
           'edgediff_capboth:invalidInput');
    t.same('an interrupt in a worker: edgecv:parallelStopped', interrupted, ...
           'edgecv:parallelStopped');
  else
    t.same('an error in a fold keeps its identifier', failed, 'edgediff_capboth:invalidInput');
    t.same('an interrupt in a fold passes through', interrupted, 'edgediff_capboth:interrupted');
  end

  % The fits of parallel folds run one BLAS thread each unless the plug-in
  % options give a count; serial folds keep the thread policy (no option).
  threadCases = {% parallel  plug-in options                                     label
                 false, struct('threadsExpected', []),                 'serial folds: no threads option'
                 true,  struct('threadsExpected', 1),                  'parallel folds: threads = 1'
                 true,  struct('threadsExpected', 3, 'threads', 3),    'parallel folds: the threads given'
                 false, struct('threadsExpected', 'auto', 'threads', 'auto'), 'serial folds: the threads given'};
  startRecording(env);
  for row = 1:size(threadCases, 1)
    [inParallel, pluginOpts, label] = threadCases{row, :};
    if inParallel && ~hasPackage
      continue;
    end
    pluginOpts.threadsBelow = P.n;
    settings = struct('ratio', 0, 'tau', 0.5, 'nfolds', 3, 'parallel', inParallel, ...
                      'opts', pluginOpts);
    evalc('raised = errorOf(@() edgecv(''edgediff_capboth'', P.A, P.y, P.E, settings));');
    t.same(label, raised, '(no error)');
  end
  stopRecording(env);
end

% ---------------------------------------------------------------------------
% Support recovery on a simulated regulatory network, against the way the
% demo used to tune: a grid relative to max|A'y| (lambda1 from 0.3 down to
% 0.01 of it, lambda2 from 0.01 to 0.1 of it, tau 0.5, 1, 2), the point with
% the smallest error on a validation set as large as the training set. edgecv
% sees the training set alone.

function checkSupportRecovery(t)
  t.group('support recovery: edgecv (1-SE) against validation-set tuning');
  for seed = [1, 2]
    net = network(seed);
    for plugin = {'edgediff', 'edgediff_capboth'}
      name = plugin{1};
      options = struct('wt', net.wt, 'rho', 15, 'maxIter', 30);
      hand = validationTuned(name, net, options);
      rng(seed);
      cv = edgecv(name, net.A, net.y, net.E, struct('nfolds', 5, 'opts', options));
      [tprHand, fprHand] = rates(hand, net.xTrue);
      [tprCv, fprCv] = rates(cv.x1se, net.xTrue);
      fprintf(['        seed %d %-16s validation-tuned TPR %.2f FPR %.2f; ' ...
               'edgecv 1-SE TPR %.2f FPR %.2f\n'], seed, name, tprHand, fprHand, tprCv, fprCv);
      t.check(sprintf('seed %d, %s: TPR - FPR at least that of the validation-tuned fit', seed, ...
                      name), tprCv - fprCv >= tprHand - fprHand, ...
              'edgecv %.3f - %.3f, validation-tuned %.3f - %.3f', tprCv, fprCv, tprHand, fprHand);
      t.check(sprintf('seed %d, %s: TPR at least 0.9', seed, name), tprCv >= 0.9, '%.3f', tprCv);
    end
  end
end

function [tpr, fpr] = rates(x, xTrue)
  tpr = nnz(x ~= 0 & xTrue ~= 0) / nnz(xTrue ~= 0);
  fpr = nnz(x ~= 0 & xTrue == 0) / nnz(xTrue == 0);
end

function x = validationTuned(name, net, options)
  top = max(abs(net.A.' * net.y));
  taus = NaN;
  if strcmp(name, 'edgediff_capboth')
    taus = [0.5, 1, 2];
  end
  best = Inf;
  for lambda1 = top * [0.3, 0.2, 0.1, 0.05, 0.02, 0.01]
    for lambda2 = top * [0.01, 0.02, 0.05, 0.1]
      for tau = taus
        o = options;
        if ~isnan(tau)
          o.tau = tau;
        end
        candidate = feval(name, net.A, net.y, net.E, lambda1, lambda2, o);
        err = mean((net.yval - net.Aval * candidate) .^ 2);
        if err < best
          best = err;
          x = candidate;
        end
      end
    end
  end
end

% 10 hubs with 6 genes each (p = 70); three groups carry the signal, two
% genes of two groups act against their hub (negative edges); signal-to-noise
% about 2; 60 training and 60 validation samples.
function net = network(seed)
  rng(seed);
  nHubs = 10;
  perHub = 6;
  p = nHubs * (perHub + 1);
  signal = [4, -4, 3];
  repressed = {[], 1:2, 1:2};
  E = zeros(2, 0);
  net.wt = zeros(1, 0);
  net.xTrue = zeros(p, 1);
  direction = ones(p, 1);
  for h = 1:nHubs
    first = (h - 1) * (perHub + 1) + 1;
    genes = first + (1:perHub);
    E = [E, [repmat(first, 1, perHub); genes]];
    w = ones(1, perHub);
    if h <= numel(signal)
      net.xTrue(first) = signal(h);
      net.xTrue(genes) = signal(h) / sqrt(perHub);
      net.xTrue(genes(repressed{h})) = -signal(h) / sqrt(perHub);
      w(repressed{h}) = -1;
      direction(genes(repressed{h})) = -1;
    end
    net.wt = [net.wt, w];
  end
  net.E = E;
  noise = sqrt(sum(net.xTrue .^ 2) / 4);
  [net.A, net.y] = sampleNetwork(60, nHubs, perHub, direction, net.xTrue, noise);
  [net.Aval, net.yval] = sampleNetwork(60, nHubs, perHub, direction, net.xTrue, noise);
end

function [A, y] = sampleNetwork(n, nHubs, perHub, direction, xTrue, noise)
  A = zeros(n, numel(xTrue));
  for h = 1:nHubs
    first = (h - 1) * (perHub + 1) + 1;
    hub = randn(n, 1);
    A(:, first) = hub;
    for g = first + (1:perHub)
      A(:, g) = direction(g) * 0.7 * hub + sqrt(0.51) * randn(n, 1);
    end
  end
  y = A * xTrue + noise * randn(n, 1);
end

% ---------------------------------------------------------------------------

function checkPlot(t)
  t.group('edgecv_plot: labelled ticks, a legend with the chosen curve, the choices marked, PNG');
  P = smallData();
  opts = struct('nlambda1', 8, 'ratio', [0, 1], 'nfolds', 3, 'opts', struct('wt', P.wt, 'rho', 10));
  % The third row shifts the CV errors up by ten times their largest value
  % (the choices stay where they are): on the log axis they then span less
  % than a decade, where the default ticks label one value ("100") or none.
  same = @(cv) cv;
  narrow = @shiftErrors;
  rows = {'edgediff (2 panels)', 'edgediff', opts, 2, same
          'edgediff_capboth with 2 tau (3 panels)', 'edgediff_capboth', withField(opts, 'tau', [0.05, 0.5]), 3, same
          'CV errors within less than a decade', 'edgediff', opts, 2, narrow};
  before = get(0, 'defaultfigurevisible');
  set(0, 'defaultfigurevisible', 'off');
  restore = onCleanup(@() set(0, 'defaultfigurevisible', before));
  if isempty(getenv('DISPLAY')) || ~have_window_system()
    warning('off', 'Octave:gnuplot-graphics');
    toolkit = graphics_toolkit();
    graphics_toolkit('gnuplot');
    restoreToolkit = onCleanup(@() graphics_toolkit(toolkit));
  end
  for k = 1:size(rows, 1)
    [what, name, o, panels, change] = rows{k, :};
    rng(1);
    cv = change(edgecv(name, P.A, P.y, P.E, o));
    f = edgecv_plot(cv, [], 3);
    axes = findobj(f, 'type', 'axes', '-not', 'tag', 'legend');
    t.same([what ': the panels'], numel(axes), panels);
    for a = axes'
      for which = 'xy'
        labels = get(a, [which 'ticklabel']);
        if ischar(labels)
          labels = cellstr(labels);
        end
        labels = labels(~cellfun(@isempty, strtrim(labels)));
        t.check(sprintf('%s: %s axis of "%s": at least 3 labelled ticks, all different', what, ...
                        which, get(get(a, 'title'), 'string')), numel(labels) >= 3 && ...
                numel(unique(labels)) == numel(labels), '%s', strjoin(labels(:)', ' | '));
        ticks = get(a, [which 'tick']);
        limits = get(a, [which 'lim']);
        t.check(sprintf('%s: %s ticks inside the axis', what, which), ...
                all(ticks >= limits(1) & ticks <= limits(2)), '%s in %s', mat2str(ticks), ...
                mat2str(limits));
      end
    end
    legends = findobj(f, 'type', 'axes', 'tag', 'legend');
    if isempty(legends)
      legends = findobj(f, 'type', 'legend');
    end
    t.same([what ': a legend per CV panel'], numel(legends), panels - 1);
    % The legend of the first panel: the lambda2 curves.
    strings = {};
    for l = legends'
      these = get(l, 'string');
      if strncmp(these{1}, 'lambda2/lambda1', 15)
        strings = these;
      end
    end
    chosen = cv.min.index(2);
    expected = arrayfun(@(r) sprintf('lambda2/lambda1 = %.3g', r), cv.ratio, 'UniformOutput', false);
    expected{chosen} = [expected{chosen} ' (chosen)'];
    t.same([what ': the legend names every lambda2 curve, the chosen ratio marked'], ...
           strings(1:numel(cv.ratio)), expected);
    t.check([what ': and the two choices with their non-zeros'], ...
            ~isempty(strfind(strings{numel(cv.ratio) + 1}, sprintf('min: lambda1 = %.3g, %d non-zeros', ...
            cv.min.lambda1, cv.min.nonzeros))), '%s', strjoin(strings, ' | '));
    marker = findobj(f, 'tag', 'min');
    t.same([what ': the minimum marked where it is'], [get(marker(1), 'xdata'), ...
            get(marker(1), 'ydata')], [cv.min.lambda1, cv.min.cvm]);
    paths = findobj(f, '-regexp', 'tag', '^path ');
    faint = findobj(f, 'tag', 'faint path');
    active = nnz(any(cv.xpath(:, :, cv.min.index(2), cv.min.index(3)) ~= 0, 2));
    t.same([what ': at most TOP = 3 paths in colour'], numel(paths), min(3, active));
    t.same([what ': the rest faint'], numel(faint), max(active - 3, 0));
    X = cv.xpath(:, cv.min.index(1), cv.min.index(2), cv.min.index(3));
    drawn = cellfun(@(tag) sscanf(tag, 'path %d'), get(paths, 'tag'));
    [~, order] = sort(abs(X), 'descend');
    t.same([what ': the coloured ones are the largest at the minimum'], sort(drawn(:)), ...
           sort(order(1:numel(drawn))));

    file = [tempname() '.png'];
    print(f, file, '-dpng', '-r90');
    close(f);
    fid = fopen(file, 'r');
    t.check([what ': the PNG was written'], fid >= 0, '%s', file);
    if fid < 0
      continue;
    end
    header = fread(fid, 24, 'uint8')';
    fclose(fid);
    delete(file);
    t.same([what ': PNG signature'], header(1:8), [137 80 78 71 13 10 26 10]);
  end
  % The file form still writes a figure of readable size.
  file = [tempname() '.png'];
  edgecv_plot(cv, file);
  fid = fopen(file, 'r');
  header = fread(fid, 24, 'uint8')';
  fclose(fid);
  delete(file);
  width = header(17:20) * 256 .^ (3:-1:0)';
  height = header(21:24) * 256 .^ (3:-1:0)';
  t.check('edgecv_plot(cv, file): a figure of readable size', width >= 1000 && height >= 700, ...
          '%d x %d', width, height);
  t.raises('not an edgecv result', @() edgecv_plot(struct('cvm', 1)), 'edgecv:invalidInput');
  t.raises('TOP negative', @() edgecv_plot(cv, [], -1), 'edgecv:invalidInput');
end

function cv = shiftErrors(cv)
  shift = 10 * max(cv.cvm(:) + cv.cvsd(:));
  cv.cvm = cv.cvm + shift;
  cv.min.cvm = cv.min.cvm + shift;
  cv.se1.cvm = cv.se1.cvm + shift;
end

function checkHelp(t)
  t.group('help text');
  for name = {'edgecv', 'edgecv_plot', 'edgecv_select', 'edgecv_fold'}
    text = evalc(['help ' name{1}]);
    t.check([name{1} ': help opens with its name and a summary'], ...
            ~isempty(regexp(text, ['^\s*' upper(name{1}) '  \S'], 'once', 'lineanchors')), ...
            '%s', text);
    t.check([name{1} ': help has See also'], ~isempty(strfind(text, 'See also')), '%s', text);
  end
  text = evalc('help edgecv');
  t.check('edgecv: help gives the call', ~isempty(strfind(text, ...
          'CV = EDGECV(NAME, A, Y, E, OPTS)')), '%s', text);
  t.check('edgecv: help has an example', ~isempty(strfind(text, 'Example:')), '%s', text);
  % Every option edgecv reads is documented, with its default where it has one.
  options = {'lambda1', 'nlambda1', 'lambda1MinRatio', 'lambda2', 'ratio', 'tau', 'nfolds', ...
             'foldid', 'standardize', 'intercept', 'opts', 'parallel', 'verbose', ...
             'family', 'weights', 'penaltyFactor', 'typeMeasure'};
  for k = 1:numel(options)
    t.check(['edgecv: help documents ' options{k}], ...
            ~isempty(regexp(text, ['^\s+' options{k} '\s'], 'once', 'lineanchors')), ...
            'no line for %s', options{k});
  end
  % The option list an unknown option's warning gives is the documented one.
  lastwarn('');
  evalc('errorOf(@() edgecv(''edgediff'', ones(3, 1), ones(3, 1), zeros(2, 0), struct(''nosuch'', 1)));');
  [message, id] = lastwarn();
  t.check('the unknown-option warning lists the documented options', ...
          strcmp(id, 'edgecv:unknownOption') && ...
          ~isempty(strfind(message, ['(options: ' strjoin(options, ', ') ')'])), '%s', message);
end

% A plug-in's own errors in edgecv's words, and a plug-in option given to
% edgecv itself.
function checkMessages(t)
  t.group('the plug-in''s messages in edgecv''s words');
  P = smallData();
  opts = struct('lambda1', [20, 5, 1], 'nfolds', 3);
  [id, message] = errorOf(@() edgecv('edgediff', P.A, P.y, [1, 2; 2, 99], opts));
  t.check('a bad E names edgecv''s input 4, with the plug-in''s identifier', ...
          strcmp(id, 'edgediff:invalidInput') && ~isempty(strfind(message, 'E (edgecv input 4)')) ...
          && isempty(strfind(message, '(input 3)')), '%s: %s', id, message);
  [id, message] = errorOf(@() edgecv('edgediff', P.A, P.y, P.E, withField(opts, 'opts', ...
                                     struct('rho', -1))));
  t.check('a bad plug-in option is named opts.opts.<name>', ...
          strcmp(id, 'edgediff:invalidOption') && ...
          ~isempty(strfind(message, 'opts.opts.rho must be positive')), '%s: %s', id, message);
  state = warning('error', 'edgecv:unknownOption');
  [id, message] = errorOf(@() edgecv('edgediff', P.A, P.y, P.E, withField(opts, 'rho', 30)));
  warning(state);
  t.check('a top-level rho says that plug-in options go in opts.opts', ...
          strcmp(id, 'edgecv:unknownOption') && ...
          ~isempty(strfind(message, 'plug-in options go in opts.opts')), '%s: %s', id, message);
end

% The README's edgecv lines run as pasted into a fresh workspace.
function checkReadme(t, srcroot)
  t.group('the README''s edgecv example');
  text = fileread(fullfile(srcroot, 'README.md'));
  start = strfind(text, 'in three lines:');
  block = regexp(text(start(1):end), '\n\n((?:    [^\n]*\n)+)', 'tokens', 'once');
  code = regexprep(block{1}, '(^|\n)    ', '$1');
  t.check('it defines its data and calls edgecv', ~isempty(strfind(code, 'A = ')) && ...
          ~isempty(strfind(code, 'edgecv(')), '%s', code);
  figure('visible', 'off');
  closeFigure = onCleanup(@() close('all'));
  x = runPasted(code);
  t.check('it runs and gives the coefficients', isequal(size(x), [40, 1]) && any(x ~= 0), ...
          'got %s', mat2str(size(x)));
end

function x = runPasted(code)
  evalc(code);
end

% family 'binomial' and 'poisson' with weights: one fold by hand (weighted
% scaling of the training rows, the plug-in's GLM with its intercept, the
% lambdas times the fold's share of the weights, the measure on the held-out
% rows), the measures' choices, and the options' errors.
function checkGlm(t)
  t.group('edgecv: binomial and Poisson fits with weights, by hand');
  n = 60;
  p = 6;
  A = sin((1:n)' * (1:p) * 0.37) + 0.3 * cos((1:n)' * (p:-1:1) * 0.11) + 1;
  eta = A * [2; -2; 0; 1; 0; 0] - 1;
  yb = double(cos((1:n)' * 2.3) * 0.8 < eta);   % a noisy threshold, not separable
  yp = round(exp(0.4 * eta + 1) .* (1 + 0.3 * sin((1:n)' * 1.9)));
  w = 1 + mod((1:n)', 3);
  foldid = mod(0:n - 1, 4)' + 1;
  E = [1:p - 1; 2:p];
  plugin = struct('aRelTol', 1e-10, 'aMaxIter', 100000);
  lambda1 = [8; 3; 1];
  edgeWarning = warning('off', 'edgecv:minimumOnEdge');
  restore = onCleanup(@() warning(edgeWarning)); %#ok<NASGU>
  for fam = {'binomial', 'poisson'}
    family = fam{1};
    y = yb;
    measures = {'deviance', 'class', 'auc', 'mse', 'mae'};
    if strcmp(family, 'poisson')
      y = yp;
      measures = {'deviance', 'mse', 'mae'};
    end
    for m = 1:numel(measures)
      cv = edgecv('edgediff', A, y, E, struct('lambda1', lambda1, 'ratio', 0.5, ...
                  'foldid', foldid, 'family', family, 'weights', w, ...
                  'typeMeasure', measures{m}, 'opts', plugin));
      held = foldid == 3;
      At = A(~held, :);
      wt = w(~held);
      share = wt / sum(wt);
      spread = sqrt(share' * At .^ 2 - (share' * At) .^ 2);
      o = plugin;
      o.family = family;
      o.weights = wt;
      o.intercept = true;
      fraction = sum(wt) / sum(w);
      [b, info] = edgediff(At ./ spread, y(~held), E, fraction * lambda1, fraction * 0.5 * lambda1, o);
      x = b ./ spread(:);
      etaHeld = A(held, :) * x + [info.intercept];
      yh = y(held);
      wh = w(held);
      if strcmp(family, 'binomial')
        mu = 1 ./ (1 + exp(-etaHeld));
      else
        mu = exp(etaHeld);
      end
      switch measures{m}
        case 'deviance'
          if strcmp(family, 'binomial')
            loss = -2 * (yh .* log(mu) + (1 - yh) .* log(1 - mu));
          else
            loss = 2 * (yh .* log(max(yh, 1) ./ mu) .* (yh > 0) - (yh - mu));
          end
        case 'class'
          loss = double((mu > 0.5) ~= yh);
        case 'mse'
          loss = (1 + strcmp(family, 'binomial')) * (yh - mu) .^ 2;
        case 'mae'
          loss = (1 + strcmp(family, 'binomial')) * abs(yh - mu);
        case 'auc'
          pos = find(yh == 1);
          neg = find(yh == 0);
          loss = [];
          expected = zeros(1, numel(lambda1));
          for c = 1:numel(lambda1)
            pairs = (mu(pos, c) > mu(neg, c)') + 0.5 * (mu(pos, c) == mu(neg, c)');
            expected(c) = (wh(pos)' * pairs * wh(neg)) / (sum(wh(pos)) * sum(wh(neg)));
          end
      end
      if ~isempty(loss)
        expected = (wh' * loss) / sum(wh);
      end
      what = sprintf('%s %s', family, measures{m});
      t.close([what ': fold 3 by hand'], cv.cvraw(:, 1, 1, 3), expected(:), 1e-7);
      t.check([what ': the family and measure are recorded'], ...
              strcmp(cv.family, family) && strcmp(cv.measure, measures{m}), '%s %s', ...
              cv.family, cv.measure);
      if strcmp(measures{m}, 'auc')
        t.check([what ': the largest AUC is chosen'], cv.min.cvm == max(cv.cvm(:)), '%g of %s', ...
                cv.min.cvm, mat2str(cv.cvm));
      else
        t.check([what ': the smallest error is chosen'], cv.min.cvm == min(cv.cvm(:)), ...
                '%g of %s', cv.min.cvm, mat2str(cv.cvm));
      end
    end
  end
  t.raises('a measure of another family', @() edgecv('edgediff', A, yp, E, ...
           struct('family', 'poisson', 'typeMeasure', 'auc')), 'edgecv:invalidOption');
  t.raises('a family it does not know', @() edgecv('edgediff', A, yb, E, ...
           struct('family', 'logistic')), 'edgecv:invalidOption');
  t.raises('negative weights', @() edgecv('edgediff', A, yb, E, ...
           struct('family', 'binomial', 'weights', -w)), 'edgecv:invalidOption');
  t.raises('a binomial y that is not 0/1 reaches the plug-in''s check', @() edgecv('edgediff', ...
           A, yp, E, struct('family', 'binomial', 'lambda1', 1, 'ratio', 0)), 'edgediff:invalidInput');

  t.group('plug-ins: the model options in the info, and none without them');
  [x, info] = edgediff(A, yb, E, 2, 1, struct('family', 'binomial', 'intercept', true, ...
                                              'aRelTol', 1e-8));
  t.check('info.intercept, outerIterations and devianceRatio', ...
          all(isfield(info, {'intercept', 'outerIterations', 'devianceRatio'})) && ...
          isfinite(info.intercept) && info.outerIterations >= 1, '%s', strjoin(fieldnames(info)', ' '));
  [x0, info0] = edgediff(A, yb, E, 2, 1, struct('aRelTol', 1e-8));
  [x1, info1] = edgediff(A, yb, E, 2, 1, struct('aRelTol', 1e-8, 'family', 'gaussian', ...
                                                'intercept', false, 'penaltyFactor', ones(p, 1)));
  t.same('gaussian, no intercept and factors 1 give the same bits', x1, x0);
  t.check('and the same info fields', isequal(fieldnames(info0), fieldnames(info1)) && ...
          ~isfield(info0, 'intercept'), '%s', strjoin(fieldnames(info1)', ' '));
end
