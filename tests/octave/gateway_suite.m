function failures = gateway_suite(mexdir, srcroot)
%GATEWAY_SUITE  End-to-end tests of the seven plug-ins, run in Octave.
%   FAILURES = GATEWAY_SUITE(MEXDIR, SRCROOT) calls the plug-ins built in
%   MEXDIR (with their help files) and reads the defaults table under
%   SRCROOT/gateway. Prints one line per check and a closing
%   "N passed, M failed" line; returns M.

  t = suite_harness();
  addpath(mexdir);
  plugins = pluginTable();

  groups = {@() checkInstalled(t, plugins, mexdir)
            @() checkWorkedExample(t)
            @() checkDefaults(t, plugins)
            @() checkConversions(t, plugins)
            @() checkPreservedBehaviour(t, plugins)
            @() checkFactorisationFailure(t, plugins)
            @() checkBadInputs(t, plugins)
            @() checkOutOfMemory(t, plugins)
            @() checkLeastSquares(t, plugins)
            @() checkHelp(t, plugins, srcroot)
            @() checkOptionsPage(t)
            @() checkInfo(t, plugins)
            @() checkWarnings(t, plugins)
            @() checkVerbose(t, plugins)
            @() checkPaths(t, plugins)
            @() checkEdgeOrder(t, plugins)
            @() checkValidEdgeValues(t, plugins)
            @() checkRoutes(t, plugins)
            @() checkSparseDesigns(t, plugins)
            @() checkVersion(t, mexdir, srcroot)};
  % valgrind cannot model a failing operator new (it aborts the process
  % instead of throwing), so the memory-failure group is left out under it.
  if ~isempty(getenv('EDGEDIFF_UNDER_VALGRIND'))
    groups(8) = [];
  end
  for k = 1:numel(groups)
    % An unexpected error fails the group it happened in; the rest still run.
    try
      groups{k}();
    catch err
      t.check(sprintf('group %d ran to the end', k), false, '%s (%s)', err.message, ...
              err.identifier);
    end
  end

  failures = t.summary();
end

% ---------------------------------------------------------------------------
% Fixtures

% What distinguishes the plug-ins, and for the five with an outer loop a
% problem (lambda1, lambda2, tau) on which pass 3 differs from pass 2.
function plugins = pluginTable()
  rows = {% name              capped signed outer  lambda1 lambda2 tau
          'edgediff',         false, true,  false, 0,      0,      0
          'edgediff_capcoef', true,  true,  true,  0.3,    0.1,    0.05
          'edgediff_capedge', true,  true,  true,  0.3,    0.1,    0.05
          'edgediff_capboth', true,  true,  true,  0.3,    0.1,    0.15
          'edgemax',          false, false, false, 0,      0,      0
          'edgemag',          false, false, true,  0.3,    0.1,    0
          'edgemag_capboth',  true,  false, true,  0.1,    0.1,    0.15};
  plugins = cell2struct(rows, {'name', 'capped', 'signed', 'outer', 'passLambda1', ...
                               'passLambda2', 'passTau'}, 2);
end

% A small problem with mixed edge signs: 12 samples, 6 coefficients, 5 edges.
function P = smallProblem()
  n = 12;
  p = 6;
  P.A = sin((1:n)' * (1:p) * 0.37) + 0.2 * cos((1:n)' * 0.5);
  P.y = P.A * [1.5; 1.4; 0; 0; -1; 1] + 0.1 * cos(1:n)';
  P.E = [1 2 3 4 5
         2 3 4 5 6];
  P.wt = [1 -1 0.5 2 -0.7];
  P.lambda1 = 0.3;
  P.lambda2 = 0.4;
  P.p = p;
end

function varargout = solve(name, P, opts, varargin)
  varargout = cell(1, max(1, nargout));
  [varargout{:}] = feval(name, P.A, P.y, P.E, P.lambda1, P.lambda2, opts, varargin{:});
end

function s = withField(s, varargin)
  for k = 1:2:numel(varargin)
    s.(varargin{k}) = varargin{k + 1};
  end
end

% The option values every plug-in uses when a field is absent.
function d = expectedDefaults()
  d = struct('maxIter', 100, 'rho', 5, 'tol', 0.001, 'tau', 0.15, 'aTol', 0.001, ...
             'aMaxIter', 1000);
end

% ---------------------------------------------------------------------------

function checkInstalled(t, plugins, mexdir)
  t.group('the plug-ins are the MEX files in the build folder');
  for k = 1:numel(plugins)
    name = plugins(k).name;
    t.same([name ': exist() reports a MEX file'], exist(name), 3);
    t.same([name ': resolves to the MEX file, not the help file'], which(name), ...
           fullfile(mexdir, [name '.mex']));
  end

  % Where only the help file is found (the plug-in not built yet), a call
  % says how to build it.
  helpOnly = tempname();
  mkdir(helpOnly);
  cleanup = onCleanup(@() removeHelpOnly(helpOnly));
  for k = 1:numel(plugins)
    copyfile(fullfile(mexdir, [plugins(k).name '.m']), helpOnly);
  end
  copyfile(fullfile(mexdir, 'edgediff_not_built.m'), helpOnly);
  addpath(helpOnly);
  for k = 1:numel(plugins)
    name = plugins(k).name;
    [raised, message] = errorOf(@() feval(name, 1, 1, zeros(2, 0), 0, 0, struct()));
    t.same([name ': the help file alone raises notBuilt'], raised, [name ':notBuilt']);
    t.check([name ': ... naming the command that builds it'], ...
            ~isempty(strfind(message, 'build_mex')), 'got "%s"', message);
  end
  rmpath(helpOnly);
end

function removeHelpOnly(folder)
  if any(strcmp(strsplit(path(), pathsep()), folder))
    rmpath(folder);
  end
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

function checkWorkedExample(t)
  t.group('edgediff worked 2-by-2 example');
  A = [1 1; 1 0; 0 1; 0 1];
  y = [1; 2; 3; 4];
  opts = struct('wt', -1, 'rho', 1, 'aTol', 0.001);
  t.close('aMaxIter 1 gives (0, 1.125)', ...
          edgediff(A, y, [1; 2], 0.5, 0.5, withField(opts, 'aMaxIter', 1)), [0; 1.125], 1e-12);
  t.close('aMaxIter 2 gives (0, 1.84375)', ...
          edgediff(A, y, [1; 2], 0.5, 0.5, withField(opts, 'aMaxIter', 2)), [0; 1.84375], 1e-12);
  t.close('a large aMaxIter approaches (0, 7/3)', ...
          edgediff(A, y, [1; 2], 0.5, 0.5, withField(opts, 'aMaxIter', 1e5)), [0; 7/3], 0.01);
  t.close('with a tight aTol it reaches (0, 7/3)', ...
          edgediff(A, y, [1; 2], 0.5, 0.5, withField(opts, 'aMaxIter', 1e6, 'aTol', 1e-12)), ...
          [0; 7/3], 1e-9);
end

function checkDefaults(t, plugins)
  t.group('defaults');
  P = smallProblem();
  d = expectedDefaults();
  for k = 1:numel(plugins)
    name = plugins(k).name;
    written = withField(struct(), 'maxIter', d.maxIter, 'rho', d.rho, 'tol', d.tol, ...
                        'aTol', d.aTol, 'aMaxIter', d.aMaxIter, ...
                        'wt', ones(1, size(P.E, 2)), 'x0', zeros(P.p, 1));
    if plugins(k).capped
      written.tau = d.tau;
    end
    fromEmpty = solve(name, P, struct());
    t.same([name ': struct() gives the defaults written out'], fromEmpty, solve(name, P, written));
    t.same([name ': [] gives the defaults'], solve(name, P, []), fromEmpty);
    t.same([name ': an empty structure array gives the defaults'], ...
           solve(name, P, struct('rho', {}, 'wt', {})), fromEmpty);
    t.check([name ': the result is p-by-1 and finite'], ...
            isequal(size(fromEmpty), [P.p 1]) && all(isfinite(fromEmpty)), ...
            'got %s', mat2str(fromEmpty));
  end

  % Each default is the value actually used: changing it slightly changes
  % the result on a problem that is sensitive to it. (tol cannot be told
  % apart this way: the outer loops reach an exact fixed point long before.
  % The iteration limits are checked by counting iterations, see checkInfo.)
  signs = struct('wt', P.wt);
  sensitive = {% plug-ins                                  base options                    field       other value
               {plugins.name},                             signs,                          'rho',      4.9
               {plugins.name},                             struct(),                       'wt',       1.01 * ones(1, 5)
               {plugins([plugins.capped]).name},           signs,                          'tau',      0.14
               {'edgediff', 'edgemag', 'edgemag_capboth'}, signs,                          'aTol',     0.0009
               {'edgemag'},                                signs,                          'x0',       0.01 * ones(6, 1)};
  for row = 1:size(sensitive, 1)
    [names, base, field, other] = sensitive{row, :};
    for k = 1:numel(names)
      Q = P;
      byDefault = solve(names{k}, Q, base);
      t.check(sprintf('%s: %s by default is not %s', names{k}, field, mat2str(other(1))), ...
              ~isequal(byDefault, solve(names{k}, Q, withField(base, field, other))), ...
              'the result did not change');
      if isfield(d, field)
        t.same(sprintf('%s: %s by default is %g', names{k}, field, d.(field)), ...
               solve(names{k}, Q, withField(base, field, d.(field))), byDefault);
      end
    end
  end
end

function checkConversions(t, plugins)
  t.group('conversions of the options and of E');
  P = smallProblem();
  zerosP = zeros(P.p, 1);
  for k = 1:numel(plugins)
    name = plugins(k).name;
    t.same([name ': aMaxIter 0.5 runs no ADMM iteration (all zeros)'], ...
           solve(name, P, struct('aMaxIter', 0.5, 'x0', ones(P.p, 1))), zerosP);
    one = solve(name, P, struct('aMaxIter', 1));
    t.same([name ': aMaxIter 1.9 is truncated to 1'], solve(name, P, struct('aMaxIter', 1.9)), one);
    [~, info] = solve(name, P, struct('aMaxIter', 1.9, 'aTol', 0, 'maxIter', 3, 'tol', 0));
    t.check([name ': aMaxIter 1.9 runs one iteration per solve'], all(info.iterations == 1), ...
            'iterations %s', mat2str(info.iterations));

    if plugins(k).outer
      Q = P;
      Q.lambda1 = plugins(k).passLambda1;
      Q.lambda2 = plugins(k).passLambda2;
      base = struct('wt', P.wt, 'tau', plugins(k).passTau);
      if ~plugins(k).capped
        base = rmfield(base, 'tau');
      end
      two = solve(name, Q, withField(base, 'maxIter', 2));
      t.same([name ': maxIter 2.9 is truncated to 2'], solve(name, Q, withField(base, 'maxIter', 2.9)), two);
      [~, info] = solve(name, Q, withField(base, 'maxIter', 2.9, 'tol', 0));
      t.same([name ': maxIter 2.9 makes two passes'], info.passes, 2);
    end

    % Endpoints are truncated toward zero and made 0-based: column (3.7, 1)
    % is the edge between coefficients 3 and 1 (0-based 2 and 0).
    opts = struct('wt', [P.wt 1]);
    withEdge = @(edge) feval(name, P.A, P.y, [P.E edge], P.lambda1, P.lambda2, opts);
    atThree = withEdge([3; 1]);
    t.same([name ': E column (3.7, 1) is the edge (3, 1)'], withEdge([3.7; 1]), atThree);
    t.check([name ': the edge (4, 1) gives another result'], ~isequal(withEdge([4; 1]), atThree), ...
            'the fixture does not tell the edges apart');
    t.same([name ': endpoint 6.99 is coefficient 6 of 6'], withEdge([6.99; 2]), withEdge([6; 2]));

    % No edges: the same as one edge of weight zero, which has no influence.
    noEdges = feval(name, P.A, P.y, zeros(2, 0), P.lambda1, P.lambda2, struct());
    t.same([name ': E 2-by-0 equals an edge of weight 0'], noEdges, ...
           feval(name, P.A, P.y, [1; 2], P.lambda1, P.lambda2, struct('wt', 0)));
    t.check([name ': E 2-by-0 differs from an edge of weight 1'], ...
            ~isequal(noEdges, feval(name, P.A, P.y, [1; 2], P.lambda1, P.lambda2, struct())), ...
            'the edge made no difference');
  end
end

function checkPreservedBehaviour(t, plugins)
  t.group('what the design keeps for valid input');
  P = smallProblem();
  x0 = 0.3 * (1:P.p)';
  for k = 1:numel(plugins)
    name = plugins(k).name;

    % The caller's arrays are never written (Octave passes them uncopied).
    weights = P.wt;
    start = x0;
    Acopy = P.A;
    ycopy = P.y;
    Ecopy = P.E;
    signed = feval(name, P.A, P.y, P.E, P.lambda1, P.lambda2, struct('wt', weights, 'x0', start));
    t.same([name ': the negative weights are unchanged for the caller'], weights, [1 -1 0.5 2 -0.7]);
    t.check([name ': A, y, E and x0 are unchanged'], isequal(P.A, Acopy) && isequal(P.y, ycopy) ...
            && isequal(P.E, Ecopy) && isequal(start, 0.3 * (1:P.p)'), 'an input was written');
    absolute = solve(name, P, struct('wt', abs(P.wt), 'x0', x0));
    if plugins(k).signed
      t.check([name ': the weight signs matter'], ~isequal(signed, absolute), ...
              'negative weights gave the result of their absolute values');
    else
      t.same([name ': negative weights act as their absolute values'], signed, absolute);
    end

    plain = solve(name, P, struct('wt', P.wt));
    if ~plugins(k).capped
      t.same([name ': tau is ignored'], solve(name, P, struct('wt', P.wt, 'tau', 0.5)), plain);
      t.same([name ': tau is not even looked at'], ...
             solve(name, P, struct('wt', P.wt, 'tau', @sin)), plain);
    end

    t.same([name ': only element 0 of an options array is read'], ...
           solve(name, P, struct('wt', {P.wt, @sin}, 'rho', {5, -1})), plain);
    t.same([name ': a longer wt and x0 are cut to nEdges and p values'], ...
           solve(name, P, struct('wt', [P.wt 9 9], 'x0', [x0; 9; 9])), ...
           solve(name, P, struct('wt', P.wt, 'x0', x0)));
    t.same([name ': wt and x0 without data count as absent'], ...
           solve(name, P, struct('wt', [], 'x0', zeros(0, 1))), solve(name, P, struct()));
    t.same([name ': extra inputs are ignored'], solve(name, P, struct('wt', P.wt), 'extra', @sin), plain);
    t.same([name ': only the first n values of y are read, in any shape'], ...
           feval(name, P.A, [P.y; 99]', P.E, P.lambda1, P.lambda2, struct('wt', P.wt)), plain);

    clear ans;
    eval(sprintf('%s(P.A, P.y, P.E, P.lambda1, P.lambda2, struct(''wt'', P.wt));', name));
    t.same([name ': the output is set when none is asked for'], ans, plain);
  end
end

% What validation cannot see: A'A overflows to Inf although every entry of A
% is finite.
function checkFactorisationFailure(t, plugins)
  t.group('factorisation failure');
  P = smallProblem();
  message = sprintf('Chol factorization fails\n');
  huge = P.A * 1e200;
  for k = 1:numel(plugins)
    name = plugins(k).name;
    x = [];
    info = [];
    printed = evalc('[x, info] = feval(name, huge, P.y, P.E, 1, 1, struct(''x0'', (1:P.p + 2)'', ''solver'', ''dense''));');
    t.same([name ': entries of 1e200 print the message once'], printed, message);
    t.same([name ': ... and return the first p values of x0'], x, (1:P.p)');
    t.same([name ': ... with the status factorizationFailed'], info.status, 'factorizationFailed');
    printed = evalc('x = feval(name, huge, P.y, P.E, [1 2], 1, struct(''solver'', ''dense''));');
    t.same([name ': a path prints the message once too'], printed, message);
    t.same([name ': ... and returns zeros without x0'], x, zeros(P.p, 2));
    % Working sets build their systems along the path; a failure there ends
    % the call in the same way.
    printed = evalc('[x, info] = feval(name, huge, P.y, P.E, [1 0.5], 1, struct(''x0'', (1:P.p)'', ''aRelTol'', 1e-6));');
    t.same([name ': on working sets, the message once'], printed, message);
    t.same([name ': ... every column x0'], x, repmat((1:P.p)', 1, 2));
    t.same([name ': ... every pair factorizationFailed'], {info.status}, ...
           {'factorizationFailed', 'factorizationFailed'});
    t.same([name ': ... no working set reported'], [info.workingSetSize], [0 0]);
  end
end

function checkBadInputs(t, plugins)
  t.group('bad input raises an error, and Octave keeps running');
  P = smallProblem();
  args = {P.A, P.y, P.E, P.lambda1, P.lambda2, struct('wt', P.wt)};
  at = @(index, value) replaceArgument(args, index, value);
  opt = @(field, value) replaceArgument(args, 6, withField(args{6}, field, value));
  E = P.E;
  endpoint = @(value) at(3, [value E(1, 2:end); E(2, :)]);

  cases = {% what                               arguments                 reason           plug-ins
           'fewer than six inputs',             args(1:5),                 'notEnoughInputs', 'all'
           'no inputs',                         {},                        'notEnoughInputs', 'all'
           'A single',                          at(1, single(P.A)),        'invalidInput',  'all'
           'A int32',                           at(1, int32(P.A)),         'invalidInput',  'all'
           'A logical',                         at(1, P.A > 0),            'invalidInput',  'all'
           'A complex',                         at(1, complex(P.A, 0)),    'invalidInput',  'all'
           'A sparse logical',                  at(1, sparse(P.A > 0)),    'invalidInput',  'all'
           'A sparse complex',                  at(1, sparse(complex(P.A, 1))), 'invalidInput', 'all'
           'A sparse with a NaN stored',        at(1, sparse(setAt(P.A, 15, NaN))), 'invalidInput', 'all'
           'A three-dimensional',               at(1, cat(3, P.A, P.A)),   'invalidInput',  'all'
           'A a cell',                          at(1, {P.A}),              'invalidInput',  'all'
           'A a function handle',               at(1, @sin),               'invalidInput',  'all'
           'A a structure',                     at(1, struct('A', P.A)),   'invalidInput',  'all'
           'A an object',                       at(1, containers.Map()),   'invalidInput',  'all'
           'y shorter than n',                  at(2, P.y(1:end - 1)),     'invalidInput',  'all'
           'y single',                          at(2, single(P.y)),        'invalidInput',  'all'
           'y complex',                         at(2, P.y + 1i),           'invalidInput',  'all'
           'y sparse',                          at(2, sparse(P.y)),        'invalidInput',  'all'
           'y a function handle',               at(2, @sin),               'invalidInput',  'all'
           'E nEdges-by-2',                     at(3, P.E.'),              'invalidInput',  'all'
           'E with four rows',                  at(3, [P.E; P.E]),         'invalidInput',  'all'
           'E 0-by-0',                          at(3, []),                 'invalidInput',  'all'
           'E endpoint 0',                      endpoint(0),               'invalidInput',  'all'
           'E endpoint 0.5 (truncates to 0)',   endpoint(0.5),             'invalidInput',  'all'
           'E endpoint -1',                     endpoint(-1),              'invalidInput',  'all'
           'E endpoint p + 1',                  endpoint(7),               'invalidInput',  'all'
           'E endpoint NaN',                    endpoint(NaN),             'invalidInput',  'all'
           'E endpoint Inf',                    endpoint(Inf),             'invalidInput',  'all'
           'E endpoint beyond 2^64',            endpoint(1e30),            'invalidInput',  'all'
           'E single',                          at(3, single(P.E)),        'invalidInput',  'all'
           'E complex',                         at(3, P.E + 1i),           'invalidInput',  'all'
           'E sparse',                          at(3, sparse(P.E)),        'invalidInput',  'all'
           'E a function handle',               at(3, @sin),               'invalidInput',  'all'
           'lambda1 a matrix',                  at(4, [1 2; 3 4]),         'invalidInput',  'all'
           'lambda1 an int32 vector',           at(4, int32([1 2])),       'invalidInput',  'all'
           'lambda1 empty',                     at(4, []),                 'invalidInput',  'all'
           'lambda1 text',                      at(4, 'a'),                'invalidInput',  'all'
           'lambda1 logical',                   at(4, true),               'invalidInput',  'all'
           'lambda1 complex',                   at(4, 1i),                 'invalidInput',  'all'
           'lambda1 a function handle',         at(4, @sin),               'invalidInput',  'all'
           'lambda2 a matrix',                  at(5, ones(2, 2)),         'invalidInput',  'all'
           'lambda vectors of lengths 2 and 3', replaceArgument(at(4, [1 2]), 5, [1 2 3]), 'invalidInput', 'all'
           'lambda2 complex',                   at(5, 2i),                 'invalidInput',  'all'
           'lambda2 a cell',                    at(5, {1}),                'invalidInput',  'all'
           'opts a number',                     at(6, 5),                  'invalidInput',  'all'
           'opts text',                         at(6, 'maxIter'),          'invalidInput',  'all'
           'opts a cell',                       at(6, {}),                 'invalidInput',  'all'
           'opts a function handle',            at(6, @sin),               'invalidInput',  'all'
           'opts an object',                    at(6, containers.Map()),   'invalidInput',  'all'
           'opts an empty int8 array',          at(6, int8([])),           'invalidInput',  'all'
           'rho a vector',                      opt('rho', [1 2]),         'invalidOption', 'all'
           'rho empty',                         opt('rho', []),            'invalidOption', 'all'
           'rho text',                          opt('rho', 'a'),           'invalidOption', 'all'
           'rho complex',                       opt('rho', 1i),            'invalidOption', 'all'
           'rho a function handle',             opt('rho', @sin),          'invalidOption', 'all'
           'rho a structure',                   opt('rho', struct()),      'invalidOption', 'all'
           'rho ''fast''',                        opt('rho', 'fast'),        'invalidOption', 'all'
           'rho ''auto '' (a trailing blank)',      opt('rho', 'auto '),       'invalidOption', 'all'
           'rho a cell holding ''auto''',         opt('rho', {'auto'}),      'invalidOption', 'all'
           'aRelTol 0',                         opt('aRelTol', 0),         'invalidOption', 'all'
           'aRelTol negative',                  opt('aRelTol', -1e-6),     'invalidOption', 'all'
           'aRelTol NaN',                       opt('aRelTol', NaN),       'invalidOption', 'all'
           'aRelTol Inf',                       opt('aRelTol', Inf),       'invalidOption', 'all'
           'aRelTol a vector',                  opt('aRelTol', [1e-6 1e-6]), 'invalidOption', 'all'
           'aRelTol text',                      opt('aRelTol', 'auto'),    'invalidOption', 'all'
           'aRelTol complex',                   opt('aRelTol', 1e-6i),     'invalidOption', 'all'
           'aRelTol empty',                     opt('aRelTol', []),        'invalidOption', 'all'
           'tol a vector',                      opt('tol', [1 2]),         'invalidOption', 'all'
           'tol an object',                     opt('tol', containers.Map()), 'invalidOption', 'all'
           'aTol empty',                        opt('aTol', []),           'invalidOption', 'all'
           'aTol complex',                      opt('aTol', 1i),           'invalidOption', 'all'
           'maxIter negative',                  opt('maxIter', -1),        'invalidOption', 'all'
           'maxIter -0.5',                      opt('maxIter', -0.5),      'invalidOption', 'all'
           'maxIter NaN',                       opt('maxIter', NaN),       'invalidOption', 'all'
           'maxIter Inf',                       opt('maxIter', Inf),       'invalidOption', 'all'
           'maxIter 2^64',                      opt('maxIter', 2^64),      'invalidOption', 'all'
           'maxIter a vector',                  opt('maxIter', [1 2]),     'invalidOption', 'all'
           'maxIter a function handle',         opt('maxIter', @sin),      'invalidOption', 'all'
           'aMaxIter negative',                 opt('aMaxIter', -1),       'invalidOption', 'all'
           'aMaxIter NaN',                      opt('aMaxIter', NaN),      'invalidOption', 'all'
           'aMaxIter -Inf',                     opt('aMaxIter', -Inf),     'invalidOption', 'all'
           'aMaxIter 2^64',                     opt('aMaxIter', 2^64),     'invalidOption', 'all'
           'aMaxIter text',                     opt('aMaxIter', 'a'),      'invalidOption', 'all'
           'tau 0',                             opt('tau', 0),             'invalidOption', 'capped'
           'tau negative',                      opt('tau', -1),            'invalidOption', 'capped'
           'tau Inf',                           opt('tau', Inf),           'invalidOption', 'capped'
           'tau NaN',                           opt('tau', NaN),           'invalidOption', 'capped'
           'tau a vector',                      opt('tau', [1 2]),         'invalidOption', 'capped'
           'tau a function handle',             opt('tau', @sin),          'invalidOption', 'capped'
           'lambda/tau overflows (1e308, tau 0.15)', replaceArgument(at(4, 1e308), 5, 1e308), 'invalidInput', 'capped'
           'lambda/tau overflows (1e300, tau 1e-10)', replaceArgument(replaceArgument(opt('tau', 1e-10), 4, 1e300), 5, 1e300), 'invalidInput', 'capped'
           'wt shorter than nEdges',            opt('wt', P.wt(1:end - 1)), 'invalidOption', 'all'
           'wt single',                         opt('wt', single(P.wt)),   'invalidOption', 'all'
           'wt complex',                        opt('wt', P.wt + 1i),      'invalidOption', 'all'
           'wt sparse',                         opt('wt', sparse(P.wt)),   'invalidOption', 'all'
           'wt text',                           opt('wt', 'abcde'),        'invalidOption', 'all'
           'wt a cell',                         opt('wt', {1, 2, 3, 4, 5}), 'invalidOption', 'all'
           'wt a function handle',              opt('wt', @sin),           'invalidOption', 'all'
           'wt an object',                      opt('wt', containers.Map()), 'invalidOption', 'all'
           'x0 shorter than p',                 opt('x0', ones(P.p - 1, 1)), 'invalidOption', 'all'
           'x0 single',                         opt('x0', single(ones(P.p, 1))), 'invalidOption', 'all'
           'x0 int32',                          opt('x0', int32(ones(P.p, 1))), 'invalidOption', 'all'
           'x0 complex',                        opt('x0', ones(P.p, 1) + 1i), 'invalidOption', 'all'
           'x0 sparse',                         opt('x0', sparse(ones(P.p, 1))), 'invalidOption', 'all'
           'x0 a function handle',              opt('x0', @sin),           'invalidOption', 'all'
           % Values that would give numbers without meaning.
           'A with a NaN',                      at(1, setAt(P.A, 8, NaN)), 'invalidInput',  'all'
           'A with an Inf',                     at(1, setAt(P.A, 70, Inf)), 'invalidInput', 'all'
           'A with a -Inf',                     at(1, setAt(P.A, 1, -Inf)), 'invalidInput', 'all'
           'y with a NaN among the first n',    at(2, setAt(P.y, 12, NaN)), 'invalidInput', 'all'
           'y with an Inf',                     at(2, setAt(P.y, 1, Inf)), 'invalidInput',  'all'
           'lambda1 negative',                  at(4, -0.1),               'invalidInput',  'all'
           'lambda1 NaN',                       at(4, NaN),                'invalidInput',  'all'
           'lambda1 Inf',                       at(4, Inf),                'invalidInput',  'all'
           'lambda1 a vector with a NaN',       at(4, [0.1 NaN]),          'invalidInput',  'all'
           'lambda2 negative',                  at(5, -1),                 'invalidInput',  'all'
           'lambda2 NaN',                       at(5, NaN),                'invalidInput',  'all'
           'lambda2 -Inf',                      at(5, -Inf),               'invalidInput',  'all'
           'rho 0',                             opt('rho', 0),             'invalidOption', 'all'
           'rho -1',                            opt('rho', -1),            'invalidOption', 'all'
           'rho NaN',                           opt('rho', NaN),           'invalidOption', 'all'
           'rho Inf',                           opt('rho', Inf),           'invalidOption', 'all'
           'tol negative',                      opt('tol', -1e-3),         'invalidOption', 'all'
           'tol NaN',                           opt('tol', NaN),           'invalidOption', 'all'
           'aTol negative',                     opt('aTol', -1),           'invalidOption', 'all'
           'aTol NaN',                          opt('aTol', NaN),          'invalidOption', 'all'
           'wt with a NaN',                     opt('wt', setAt(P.wt, 3, NaN)), 'invalidOption', 'all'
           'wt with an Inf',                    opt('wt', setAt(P.wt, 5, -Inf)), 'invalidOption', 'all'
           'x0 with a NaN',                     opt('x0', setAt(zeros(P.p, 1), 2, NaN)), 'invalidOption', 'all'
           'x0 with an Inf',                    opt('x0', setAt(zeros(P.p, 1), 6, Inf)), 'invalidOption', 'all'
           'solver an unknown name',            opt('solver', 'sparse'),   'invalidOption', 'all'
           'solver a number',                   opt('solver', 1),          'invalidOption', 'all'
           'verbose negative',                  opt('verbose', -1),        'invalidOption', 'all'
           'verbose text',                      opt('verbose', 'yes'),     'invalidOption', 'all'
           'warmStart NaN',                     opt('warmStart', NaN),     'invalidOption', 'all'
           'threads 2.5',                       opt('threads', 2.5),       'invalidOption', 'all'
           'threads negative',                  opt('threads', -1),        'invalidOption', 'all'
           'threads NaN',                       opt('threads', NaN),       'invalidOption', 'all'
           'threads Inf',                       opt('threads', Inf),       'invalidOption', 'all'
           'threads a vector',                  opt('threads', [1 2]),     'invalidOption', 'all'
           'threads ''max''',                     opt('threads', 'max'),     'invalidOption', 'all'
           'threads true',                      opt('threads', true),      'invalidOption', 'all'};

  for k = 1:numel(plugins)
    name = plugins(k).name;
    for row = 1:size(cases, 1)
      [what, callArgs, reason, scope] = cases{row, :};
      if strcmp(scope, 'capped') && ~plugins(k).capped
        continue;
      end
      t.raises([name ': ' what], @() feval(name, callArgs{:}), [name ':' reason]);
    end
    t.raises([name ': three outputs'], @() threeOutputs(name, args), [name ':tooManyOutputs']);
  end

  % The messages name the argument, what was expected and what was given.
  messages = {% arguments                       the message contains
              at(3, P.E.'),                      'E (input 3) must be 2-by-nEdges, one edge per column; got 5-by-2 (did you mean E.''?)'
              at(3, []),                         'zeros(2, 0)'
              at(2, P.y(1:end - 1)),             'y (input 2) must have at least 12 values (one per row of A); got 11'
              at(1, single(P.A)),                'A (input 1) must be a real double matrix (full or sparse); got a 12-by-6 single array (convert with double(...))'
              at(1, sparse(P.A > 0)),            'A (input 1) must be a real double matrix (full or sparse); got a 12-by-6 sparse logical array (convert with double(...))'
              at(1, sparse(setAt(P.A, 15, NaN))), 'A (input 1) must be finite; A(3,2) is NaN'
              at(1, sparse(setAt(P.A, 15, -Inf))), 'A (input 1) must be finite; A(3,2) is -Inf'
              at(1, @sin),                       'got a function handle'
              at(6, containers.Map()),           'got an object of class containers.Map'
              endpoint(0.5),                     'E (input 3) has E(1,1) = 0.5, which is not a column of A: endpoints, truncated toward zero, must lie in 1..6'
              opt('wt', P.wt(1:end - 1)),        'opts.wt must have at least 5 values (one per edge, the columns of E); got 4'
              opt('maxIter', NaN),               'opts.maxIter must be an iteration count'
              opt('x0', sparse(ones(P.p, 1))),   'opts.x0 must be a real full double array; got a 6-by-1 sparse double array'
              at(1, setAt(P.A, 15, NaN)),        'A (input 1) must be finite; A(3,2) is NaN'
              at(2, setAt(P.y, 4, -Inf)),        'y (input 2) must be finite; y(4) is -Inf'
              at(4, [0.1 0.2 -1]),               'lambda1 (input 4) must be finite and not negative; got lambda1(3) = -1'
              at(5, NaN),                        'lambda2 (input 5) must be finite and not negative; got NaN'
              opt('rho', -1),                    'opts.rho must be positive and finite; got -1'
              opt('rho', 'fast'),                'opts.rho must be a positive finite number or ''auto''; got ''fast'''
              opt('aRelTol', 0),                 'opts.aRelTol must be positive and finite; got 0'
              opt('aTol', NaN),                  'opts.aTol must be a tolerance: not negative and not NaN; got NaN'
              opt('wt', setAt(P.wt, 3, NaN)),    'opts.wt must be finite; wt(3) is NaN'
              opt('x0', setAt(zeros(P.p, 1), 6, Inf)), 'opts.x0 must be finite; x0(6) is Inf'
              opt('solver', 'sparse'),           'opts.solver must be ''auto'', ''dense'' or ''lowrank''; got ''sparse'''
              opt('threads', 2.5),               'opts.threads must be ''auto'' or a whole number of threads (0 for ''auto'', 1 for one thread); got 2.5'};
  for row = 1:size(messages, 1)
    [callArgs, expected] = messages{row, :};
    try
      edgediff(callArgs{:});
      got = '(no error)';
    catch err
      got = err.message;
    end
    t.check(['message: ' expected], ~isempty(strfind(got, expected)), 'got "%s"', got);
  end

  t.close('after all of these errors a valid call still gives the worked example', ...
          edgediff([1 1; 1 0; 0 1; 0 1], [1; 2; 3; 4], [1; 2], 0.5, 0.5, ...
                   struct('wt', -1, 'rho', 1, 'aMaxIter', 1)), [0; 1.125], 1e-12);
end

function args = replaceArgument(args, index, value)
  args{index} = value;
end

function value = setAt(value, index, entry)
  value(index) = entry;
end

function threeOutputs(name, args)
  [first, second, third] = feval(name, args{:}); %#ok<ASGLU>
end

function checkOutOfMemory(t, plugins)
  t.group('working storage that does not fit');
  for k = 1:numel(plugins)
    name = plugins(k).name;
    % A has no rows, so only the 5e6-by-5e6 system matrix (200 TB) is large.
    dense = struct('solver', 'dense');
    [raised, message] = errorOf(@() feval(name, zeros(0, 5e6), [], zeros(2, 0), 1, 1, dense));
    t.same([name ': a system matrix beyond memory raises outOfMemory'], raised, [name ':outOfMemory']);
    % Refused against the memory the system reports (MemAvailable + SwapFree).
    t.check([name ': ... naming its size and the size available'], ...
            ~isempty(regexp(message, ['^' name ': not enough memory for the 5000000-by-5000000 ' ...
                                      'system matrix \(200 TB; [0-9.]+ (bytes|[KMGTPE]B) available\)$'], ...
                            'once')), ...
            'got "%s"', message);
    [raised, message] = errorOf(@() feval(name, zeros(0, 2e9), [], zeros(2, 0), 1, 1, dense));
    t.same([name ': a system matrix beyond the address space raises outOfMemory'], raised, ...
           [name ':outOfMemory']);
    t.check([name ': ... naming its size'], ...
            ~isempty(strfind(message, '2000000000-by-2000000000 system matrix (32 EB)')), ...
            'got "%s"', message);
    t.same([name ': a valid call still works afterwards'], ...
           size(feval(name, [1 1; 1 0; 0 1; 0 1], [1; 2; 3; 4], [1; 2], 0.5, 0.5, struct())), [2 1]);
  end
end

% With lambda1 = lambda2 = 0 every plug-in solves plain least squares, which
% Octave answers independently with its own (32-bit-integer) LAPACK. The
% problem is large enough (200-by-150) for the blocked dgemm/dpotrf paths of
% the plug-ins' own 64-bit-integer OpenBLAS.
function checkLeastSquares(t, plugins)
  t.group('least squares through the plug-ins'' BLAS agrees with Octave''s');
  n = 200;
  p = 150;
  A = sin((1:n)' * (1:p) * 0.731 + (1:n)' * 0.1) + 0.3 * cos((1:n)' * 1.3 * ones(1, p));
  y = A * sin((1:p)' * 0.9) + 0.05 * cos((1:n)' * 2.1);
  E = [1:p - 1; 2:p];
  reference = A \ y;
  for k = 1:numel(plugins)
    name = plugins(k).name;
    x = feval(name, A, y, E, 0, 0, struct('rho', 1, 'aTol', 1e-13, 'aMaxIter', 1e5));
    t.close([name ': lambda1 = lambda2 = 0 gives A\y'], x, reference, 1e-8);
  end
end

function checkHelp(t, plugins, srcroot)
  t.group('help text');
  d = expectedDefaults();
  header = fileread(fullfile(srcroot, 'call', 'option_defaults.h'));
  entries = regexp(header, 'constexpr double (\w+) = ([^;]+);', 'tokens');
  table = struct();
  for k = 1:numel(entries)
    table.(entries{k}{1}) = str2double(entries{k}{2});
  end
  for field = fieldnames(d)'
    t.same(['defaults table: ' field{1}], fieldOrNaN(table, field{1}), d.(field{1}));
  end
  % aRelTol is off unless given; the table's value is the level rho 'auto'
  % takes alone, which the options page states.
  page = evalc('help edgediff_options');
  stated = regexp(page, 'without aRelTol\s+it\s+uses\s+aRelTol\s+=\s+([-+0-9.eE]+)\.', 'tokens', 'once');
  t.check('the options page states the aRelTol of rho ''auto'' alone as the table has it', ...
          ~isempty(stated) && str2double(stated{1}) == fieldOrNaN(table, 'aRelTol'), ...
          'page says %s, table %g', strjoin(stated, ''), fieldOrNaN(table, 'aRelTol'));

  for k = 1:numel(plugins)
    name = plugins(k).name;
    upperName = upper(name);
    text = evalc(['help ' name]);
    t.check([name ': help opens with its name and a summary'], ...
            ~isempty(regexp(text, ['^\s*' upperName '  \S'], 'once', 'lineanchors')), ...
            'help text was:\n%s', text);
    t.check([name ': help gives the call'], ...
            ~isempty(strfind(text, ['X = ' upperName '(A, Y, E, LAMBDA1, LAMBDA2, OPTS)'])), ...
            'the call is missing');

    % Each plug-in names the options it reads; the page they share gives
    % every default (checked below).
    listed = {'rho', 'aTol', 'aRelTol', 'aMaxIter', 'wt', 'x0', 'verbose', 'warmStart', 'solver'};
    if plugins(k).outer
      listed = [listed, {'maxIter', 'tol'}];
    end
    if plugins(k).capped
      listed = [listed, {'tau'}];
    end
    reads = regexp(text, 'Options it\s+reads:(.*?)\.\s', 'tokens', 'once');
    if t.check([name ': help says which options it reads'], ~isempty(reads), 'no "Options it reads:"')
      % Names outside parentheses, before "have no effect"/"has no effect".
      said = regexprep(reads{1}, '\([^)]*\)', '');
      said = regexprep(said, '[;,]?\s*(maxIter, tol and tau have|maxIter, tol\s+and tau have|tau\s+has).*', '');
      named = regexp(said, '\<(\w+)\>', 'match');
      named = intersect(named, [fieldnames(d)', {'aRelTol', 'wt', 'x0', 'verbose', 'warmStart', 'solver'}]);
      t.same([name ': ... exactly the ones it reads'], sort(named), sort(listed));
    end
    t.check([name ': help points to EDGEDIFF_OPTIONS'], ~isempty(strfind(text, 'EDGEDIFF_OPTIONS')), ...
            'no reference to the options page');

    others = setdiff({plugins.name}, {name});
    seeAlso = regexp(text, 'See also(.*)', 'tokens', 'once');
    t.check([name ': help refers to the six others'], ~isempty(seeAlso) && ...
            all(cellfun(@(o) ~isempty(strfind(seeAlso{1}, upper(o))), others)), ...
            'See also line incomplete');

    example = regexp(text, 'Example[^\n]*\n(.*?)\n\s*\n', 'tokens', 'once');
    if t.check([name ': help has an example'], ~isempty(example), 'no Example block')
      [ok, detail] = runExample(example{1});
      t.check([name ': the example runs and gives what it says'], ok, '%s', detail);
    end
  end
end

% The page of the options all seven share: every default as the table has it.
function checkOptionsPage(t)
  t.group('the options page');
  text = evalc('help edgediff_options');
  d = expectedDefaults();
  for field = fieldnames(d)'
    found = regexp(text, ['^\s*' field{1} '\s+\(default ([^)]*)\)'], 'tokens', 'lineanchors');
    t.check(sprintf('edgediff_options gives %s with default %g', field{1}, d.(field{1})), ...
            numel(found) == 1 && str2double(found{1}{1}) == d.(field{1}), ...
            'found %d entries', numel(found));
  end
  others = {'wt', 'all 1'; 'x0', 'zeros'; 'verbose', '0'; 'warmStart', 'true'; 'solver', '''auto''';
            'aRelTol', 'none'; 'threads', '''auto'''};
  for row = 1:size(others, 1)
    found = regexp(text, ['^\s*' others{row, 1} '\s+\(default ([^)]*)\)'], 'tokens', 'lineanchors');
    t.check(sprintf('edgediff_options gives %s (%s)', others{row, :}), numel(found) == 1 && ...
            strcmp(found{1}{1}, others{row, 2}), 'found %d entries', numel(found));
  end
  for field = {'status', 'iterations', 'passes', 'objective', 'objectiveTrace', 'residual', ...
               'change', 'limitedSolves', 'relPrimal', 'relDual', 'finalRho', 'gap', ...
               'setupSeconds', 'solveSeconds', 'solver', 'workingSetSize', 'workingSetRounds'}
    t.check(['edgediff_options describes info.' field{1}], ...
            ~isempty(regexp(text, ['^\s+' field{1} '\s'], 'once', 'lineanchors')), 'missing');
  end
end

function value = fieldOrNaN(s, field)
  value = NaN;
  if isfield(s, field)
    value = s.(field);
  end
end

% Runs the example and compares x with the "% about [...]" the text promises.
function [ok, detail] = runExample(code)
  ok = false;
  detail = '';
  promised = regexp(code, 'about (\[[^\]]*\])', 'tokens', 'once');
  if isempty(promised)
    detail = 'the example does not say what x is about';
    return;
  end
  want = str2num(promised{1}); %#ok<ST2NM>
  try
    evalc(code);
  catch err
    detail = err.message;
    return;
  end
  ok = exist('x', 'var') && isequal(size(x), size(want)) && max(abs(x - want)) <= 6e-4;
  if ~ok
    detail = sprintf('the text says x is about %s; it is %s', promised{1}, mat2str(x, 6));
  end
end

% ---------------------------------------------------------------------------
% The second output, its counts and statuses.

function checkInfo(t, plugins)
  t.group('the second output: status, counts, objective');
  P = smallProblem();
  signs = struct('wt', P.wt);
  fields = {'status', 'solver', 'iterations', 'passes', 'objective', 'objectiveTrace', ...
            'residual', 'change', 'limitedSolves', 'relPrimal', 'relDual', 'finalRho', ...
            'gap', 'setupSeconds', 'solveSeconds'};
  for k = 1:numel(plugins)
    name = plugins(k).name;
    outer = plugins(k).outer;
    [x, info] = solve(name, P, signs);
    t.same([name ': x is the same with and without the second output'], x, solve(name, P, signs));
    t.check([name ': info is a scalar structure with the documented fields'], ...
            isstruct(info) && isscalar(info) && all(isfield(info, fields)), ...
            'fields %s', strjoin(fieldnames(info)', ', '));
    t.same([name ': the default call converges'], info.status, 'converged');
    t.same([name ': ... by the dense route on a problem with p < n'], info.solver, 'dense');
    t.close([name ': info.objective is the objective at x'], info.objective, ...
            objectiveOf(plugins(k), P, x, P.wt, 0.15), 1e-9 * max(1, abs(info.objective)));
    t.check([name ': residual, change and times are finite and not negative'], ...
            all(isfinite([info.residual, info.change, info.setupSeconds, info.solveSeconds])) && ...
            all([info.residual, info.change, info.setupSeconds, info.solveSeconds] >= 0), ...
            'got %s', mat2str([info.residual, info.change, info.setupSeconds, info.solveSeconds]));
    if outer
      t.check([name ': one iterations entry and one objective per pass'], ...
              info.passes >= 2 && numel(info.iterations) == info.passes && ...
              numel(info.objectiveTrace) == info.passes, 'passes %d, %d iteration entries, %d objectives', ...
              info.passes, numel(info.iterations), numel(info.objectiveTrace));
      t.same([name ': the last objective of the trace is info.objective'], ...
             info.objectiveTrace(end), info.objective);
    else
      t.check([name ': one iterations entry, no passes'], numel(info.iterations) == 1 && ...
              info.passes == 0 && isempty(info.objectiveTrace), 'got %d entries, %d passes', ...
              numel(info.iterations), info.passes);
    end

    % aTol = 0 never stops early, so the counts are the limits themselves.
    [~, info] = solve(name, P, withField(signs, 'aTol', 0, 'aMaxIter', 37, 'tol', 0, 'maxIter', 4));
    t.check([name ': aTol 0 and aMaxIter 37 give exactly 37 iterations per solve'], ...
            all(info.iterations == 37) && numel(info.iterations) == ifelse(outer, 4, 1), ...
            'iterations %s', mat2str(info.iterations));
    t.same([name ': ... each of them a limited solve'], info.limitedSolves, ifelse(outer, 4, 1));
    if outer
      t.same([name ': tol 0 and maxIter 4 give four passes and passLimit'], ...
             {info.passes, info.status}, {4, 'passLimit'});
    else
      t.same([name ': ... and the status iterationLimit'], info.status, 'iterationLimit');
    end
    [~, info] = solve(name, P, withField(signs, 'aTol', 0, 'tol', 0, 'maxIter', 1));
    t.check([name ': aMaxIter is 1000 by default'], all(info.iterations == 1000), ...
            'iterations %s', mat2str(info.iterations));
    if outer
      [~, info] = solve(name, P, withField(signs, 'aMaxIter', 3, 'tol', 0));
      t.same([name ': maxIter is 100 by default'], info.passes, 100);
      [~, info] = solve(name, P, withField(signs, 'maxIter', 0));
      t.same([name ': maxIter 0 makes no pass'], {info.passes, numel(info.iterations)}, {0, 0});
    end
  end
end

% The plug-in's objective as its help file states it, computed here
% independently of the plug-in's own arithmetic.
function f = objectiveOf(plugin, P, x, wt, tau)
  fit = 0.5 * sum((P.A * x - P.y(1:size(P.A, 1))) .^ 2);
  xi = x(P.E(1, :));
  xj = x(P.E(2, :));
  w = abs(wt(:));
  s = -sign(wt(:));
  capCoef = any(strcmp(plugin.name, {'edgediff_capcoef', 'edgediff_capboth', 'edgemag_capboth'}));
  capEdge = any(strcmp(plugin.name, {'edgediff_capedge', 'edgediff_capboth', 'edgemag_capboth'}));
  if capCoef
    coef = (P.lambda1 / tau) * sum(min(abs(x), tau));
  else
    coef = P.lambda1 * sum(abs(x));
  end
  switch plugin.name(1:min(end, 7))
    case 'edgemax'
      gap = max(abs(xi), abs(xj));
    case 'edgemag'
      gap = abs(abs(xi) - abs(xj));
    otherwise
      gap = abs(xi + s .* xj);
  end
  if capEdge
    edge = (P.lambda2 / tau) * sum(w .* min(gap, tau));
  else
    edge = P.lambda2 * sum(w .* gap);
  end
  f = fit + coef + edge;
end

function value = ifelse(condition, a, b)
  if condition
    value = a;
  else
    value = b;
  end
end

% ---------------------------------------------------------------------------

function checkWarnings(t, plugins)
  t.group('unknown option fields warn, naming the field');
  P = smallProblem();
  cases = {% field        the warning contains
           'maxiter',    'opts.maxiter is not an option and is ignored; did you mean ''maxIter''?'
           'Rho',        'opts.Rho is not an option and is ignored; did you mean ''rho''?'
           'aMaxIters',  'did you mean ''aMaxIter''?'
           'atol',       'did you mean ''aTol''?'
           'wamrStart',  'did you mean ''warmStart''?'
           'lambda',     'opts.lambda is not an option and is ignored'};
  for k = 1:numel(plugins)
    name = plugins(k).name;
    plain = solve(name, P, struct('wt', P.wt));
    for row = 1:size(cases, 1)
      [field, expected] = cases{row, :};
      lastwarn('');
      x = solve(name, P, struct('wt', P.wt, field, 9));
      [text, id] = lastwarn();
      t.check(sprintf('%s: opts.%s warns %s:unknownOption', name, field, name), ...
              strcmp(id, [name ':unknownOption']) && ~isempty(strfind(text, expected)), ...
              'got %s: "%s"', id, text);
      t.same(sprintf('%s: ... and is ignored', name), x, plain);
    end
    t.check([name ': the suggestion is only given where a name is near'], ...
            isempty(strfind(warningOf(@() solve(name, P, struct('wt', P.wt, 'lambda', 1))), 'did you mean')), ...
            'a suggestion was made for ''lambda''');
    % A y longer than n is read as before, with a warning that names the
    % likely cause, a transposed A.
    lastwarn('');
    x = feval(name, P.A, [P.y; 99], P.E, P.lambda1, P.lambda2, struct('wt', P.wt));
    [text, id] = lastwarn();
    t.check(sprintf('%s: a y longer than n warns %s:longResponse', name, name), ...
            strcmp(id, [name ':longResponse']) && ~isempty(strfind(text, ['y (input 2) has 13 ' ...
            'values but A has 12 rows: only the first 12 are used. Is A transposed? A must be ' ...
            'n-by-p, one row per sample'])), 'got %s: "%s"', id, text);
    t.same(sprintf('%s: ... and gives the call on the first n values', name), x, plain);
    t.same([name ': y of exactly n values does not warn'], ...
           warningOf(@() solve(name, P, struct('wt', P.wt))), '');
    state = warning('off', [name ':unknownOption']);
    lastwarn('');
    solve(name, P, struct('wt', P.wt, 'maxiter', 9));
    [~, id] = lastwarn();
    warning(state);
    t.same([name ': the warning can be turned off by its identifier'], id, '');
    t.same([name ': tau is known to every plug-in (no warning)'], ...
           warningOf(@() solve(name, P, struct('wt', P.wt, 'tau', 0.2))), '');
  end
end

function text = warningOf(fn)
  lastwarn('');
  state = warning('off', 'all');
  restore = onCleanup(@() warning(state));
  fn();
  text = lastwarn();
end

function checkVerbose(t, plugins)
  t.group('verbose progress lines');
  P = smallProblem();
  for k = 1:numel(plugins)
    name = plugins(k).name;
    silent = evalc('solve(name, P, struct(''wt'', P.wt));');
    t.same([name ': silent by default'], silent, '');
    printed = evalc('x = solve(name, P, struct(''wt'', P.wt, ''verbose'', 1));');
    t.same([name ': verbose does not change x'], x, solve(name, P, struct('wt', P.wt)));
    [~, info] = solve(name, P, struct('wt', P.wt));
    t.check([name ': verbose names the route of the set-up'], ...
            ~isempty(strfind(printed, 'set-up (dense route)')), 'printed:\n%s', printed);
    if plugins(k).outer
      lines = regexp(printed, '^\s*pass\s+\d+\s+objective\s+\S+\s+change\s+\S+\s+admm\s+\d+\s+\S+ s$', ...
                     'match', 'lineanchors');
      t.same([name ': one line per pass'], numel(lines), info.passes);
    else
      lines = regexp(printed, '^\s*admm\s+(\d+)\s+residual', 'tokens', 'lineanchors');
      t.check([name ': a closing line with the iteration count'], ~isempty(lines) && ...
              str2double(lines{end}{1}) == info.iterations, 'printed:\n%s', printed);
      long = evalc('solve(name, P, struct(''wt'', P.wt, ''verbose'', true, ''aTol'', 0, ''aMaxIter'', 450));');
      counts = regexp(long, '^\s*admm\s+(\d+)', 'tokens', 'lineanchors');
      t.same([name ': a line every 200 iterations and at the end'], ...
             cellfun(@(c) str2double(c{1}), counts), [200 400 450]);
    end
  end
end

% ---------------------------------------------------------------------------
% λ vectors: one set-up for the whole path.

function checkPaths(t, plugins)
  t.group('lambda paths');
  P = smallProblem();
  lambda1 = [0.6 0.3 0.1 0.05];
  lambda2 = [0.4 0.2 0.4 0.1];
  for k = 1:numel(plugins)
    name = plugins(k).name;
    for route = {'dense', 'lowrank'}
      base = struct('wt', P.wt, 'solver', route{1}, 'x0', 0.1 * (1:P.p)');
      cold = withField(base, 'warmStart', false);
      [X, info] = feval(name, P.A, P.y, P.E, lambda1, lambda2, cold);
      t.same(sprintf('%s (%s): x is p-by-L, info 1-by-L', name, route{1}), ...
             {size(X), size(info)}, {[P.p 4], [1 4]});
      same = true;
      for j = 1:numel(lambda1)
        [x, one] = feval(name, P.A, P.y, P.E, lambda1(j), lambda2(j), base);
        same = same && isequal(X(:, j), x) && isequal(info(j).iterations, one.iterations);
      end
      t.check(sprintf('%s (%s): without a warm start every column is the scalar call, bit for bit', ...
                      name, route{1}), same, 'a column differs');
      t.same(sprintf('%s (%s): a scalar lambda2 serves every column', name, route{1}), ...
             feval(name, P.A, P.y, P.E, lambda1, 0.2, cold), ...
             feval(name, P.A, P.y, P.E, lambda1, 0.2 * ones(1, 4), cold));
      t.same(sprintf('%s (%s): a column vector is a path too', name, route{1}), ...
             feval(name, P.A, P.y, P.E, lambda1', lambda2', cold), X);
      [W, warm] = feval(name, P.A, P.y, P.E, lambda1, lambda2, base);
      t.same(sprintf('%s (%s): with a warm start the first column is the scalar call', name, route{1}), ...
             W(:, 1), X(:, 1));
      if plugins(k).outer
        % A DC plug-in's column k starts its passes where column k-1 ended.
        [x, one] = feval(name, P.A, P.y, P.E, lambda1(3), lambda2(3), withField(base, 'x0', W(:, 2)));
        t.same(sprintf('%s (%s): with a warm start column 3 starts from column 2', name, route{1}), ...
               {W(:, 3), warm(3).passes}, {x, one.passes});
      else
        t.check(sprintf('%s (%s): a warm start reaches the same optima', name, route{1}), ...
                all(abs([warm.objective] - [info.objective]) <= 1e-3 * max(1, abs([info.objective]))), ...
                'objectives %s against %s', mat2str([warm.objective], 8), mat2str([info.objective], 8));
      end
    end
  end
end

% E is read column by column: column k holds the two endpoints of edge k.
% Read the other way (row-major), the edges (1,2), (2,3), (1,3) would become
% (1,1), (3,2), (2,3). The objective the plug-in reports and a minimiser
% computed here pin the mapping from outside the plug-in.
function checkEdgeOrder(t, plugins)
  t.group('the edge matrix is read column by column');
  P = smallProblem();
  P.E = [1 2 1
         2 3 3];
  P.wt = [2 -1 0.5];
  otherReading = reshape(P.E', 2, 3);
  tight = struct('wt', P.wt, 'aTol', 1e-10, 'aMaxIter', 1e5);
  for k = 1:numel(plugins)
    name = plugins(k).name;
    [x, info] = solve(name, P, struct('wt', P.wt));
    t.close([name ': the reported objective is that of the edges (1,2), (2,3), (1,3)'], ...
            info.objective, objectiveOf(plugins(k), P, x, P.wt, 0.15), 1e-9 * max(1, abs(info.objective)));
    if ~plugins(k).outer
      % Convex: the solution for the edges as given beats the solution for
      % the other reading on the objective of the edges as given.
      Q = P;
      Q.E = otherReading;
      mine = solve(name, P, tight);
      other = solve(name, Q, tight);
      fMine = objectiveOf(plugins(k), P, mine, P.wt, 0.15);
      fOther = objectiveOf(plugins(k), P, other, P.wt, 0.15);
      t.check([name ': the result minimises the objective of the edges read by columns'], ...
              fMine < fOther - 1e-6, 'objective %.12g against %.12g for the row-major reading', ...
              fMine, fOther);
    end
  end
end

% What validation still lets through.
function checkValidEdgeValues(t, plugins)
  t.group('valid values that validation must not refuse');
  P = smallProblem();
  for k = 1:numel(plugins)
    name = plugins(k).name;
    plain = solve(name, P, struct('wt', P.wt));
    t.same([name ': values of y past n are not read, NaN included'], ...
           feval(name, P.A, [P.y; NaN; Inf], P.E, P.lambda1, P.lambda2, struct('wt', P.wt)), plain);
    x = solve(name, P, struct('wt', P.wt, 'tol', Inf, 'aTol', Inf));
    t.check([name ': tol and aTol may be +Inf'], all(isfinite(x)), 'got %s', mat2str(x));
    t.check([name ': lambda 0 is allowed'], all(isfinite(feval(name, P.A, P.y, P.E, 0, 0, struct()))), ...
            'not finite');
  end
end

% ---------------------------------------------------------------------------
% The two solver routes agree; 'auto' stays dense where p <= n.

function checkRoutes(t, plugins)
  t.group('dense and low-rank routes');
  P = smallProblem();
  W = wideProblem();
  for k = 1:numel(plugins)
    name = plugins(k).name;
    for Q = {P, W}
      Q = Q{1};
      opts = struct('wt', Q.wt, 'aTol', 1e-9, 'aMaxIter', 20000, 'tol', 1e-12);
      [dense, di] = solve(name, Q, withField(opts, 'solver', 'dense'));
      [low, li] = solve(name, Q, withField(opts, 'solver', 'lowrank'));
      what = sprintf('%s (n = %d, p = %d)', name, size(Q.A, 1), Q.p);
      t.same([what ': info.solver names the route taken'], {di.solver, li.solver}, {'dense', 'lowrank'});
      t.check([what ': the low-rank route agrees with the dense one within 1e-10 relative'], ...
              norm(low - dense) <= 1e-10 * max(1, norm(dense)), 'relative gap %g', ...
              norm(low - dense) / max(1, norm(dense)));
      if plugins(k).outer
        t.same([what ': ... with the same number of passes'], li.passes, di.passes);
      end
    end
    [~, info] = solve(name, P, struct('wt', P.wt));
    t.same([name ': auto stays dense where p <= n'], info.solver, 'dense');
  end
end

% A sparse A gives the x of its dense copy: every plug-in, both routes, a
% λ path under the classic stop and under the relative one with working sets;
% the caller's sparse matrix is left as it was. A = speye(p) on a chain takes
% the chain route with the answer of the dense identity.
function checkSparseDesigns(t, plugins)
  t.group('sparse designs');
  P = smallProblem();
  W = wideProblem();
  for k = 1:numel(plugins)
    name = plugins(k).name;
    for Q = {P, W}
      Q = Q{1};
      Q.A(mod(reshape(1:numel(Q.A), size(Q.A)), 3) == 0) = 0;  % a third of the entries zero
      Q.lambda1 = [0.5 0.3 0.2];
      S = Q;
      S.A = sparse(Q.A);
      [i0, j0, v0] = find(S.A);
      for solver = {'dense', 'lowrank'}
        for relative = [false true]
          opts = struct('wt', Q.wt, 'tau', 0.3, 'solver', solver{1});
          % Tight stops: a rounding difference in A'y (the sparse sums run in
          % another order than dgemv's) may move a stop test by an iteration
          % where the test is loose, which changes x by about the tolerance.
          if relative
            opts.aRelTol = 1e-12;
            opts.workingSet = 'auto';
          else
            opts.aTol = 1e-9;
            opts.aMaxIter = 20000;
          end
          [dense, di] = solve(name, Q, opts);
          [sparseX, si] = solve(name, S, opts);
          what = sprintf('%s (n = %d, p = %d, %s, %s)', name, size(Q.A, 1), Q.p, solver{1}, ...
                         ifelse(relative, 'aRelTol, working sets', 'aTol'));
          % Where a stop test still falls on another iteration, x moves by
          % about the tolerance: then 1e-10 is asked. The low-rank route on
          % the tall problem (p < n, never taken by 'auto') has an
          % ill-conditioned 12-by-12 core: 1e-11 there.
          gap = norm(sparseX(:) - dense(:)) / max(norm(dense(:)), realmin);
          bound = ifelse(strcmp(solver{1}, 'lowrank') && Q.p < size(Q.A, 1), 1e-11, 1e-12);
          if ~isequal([si.iterations], [di.iterations])
            bound = 1e-10;
          end
          t.check(sprintf('%s: a sparse A gives the x of its dense copy within %g', what, bound), ...
                  gap <= bound, 'relative gap %g', gap);
          t.same([what ': ... by the same route and passes'], {si.solver, si.passes}, ...
                 {di.solver, di.passes});
        end
      end
      [i1, j1, v1] = find(S.A);
      t.same(sprintf('%s (p = %d): the caller''s sparse A is unchanged', name, Q.p), ...
             {i1, j1, v1}, {i0, j0, v0});
    end
  end

  % The model options with a sparse A: binomial and Poisson fits with
  % weights, an offset and the intercept give the fit of the dense copy.
  Q = wideProblem();
  Q.A(mod(reshape(1:numel(Q.A), size(Q.A)), 3) == 0) = 0;
  n = size(Q.A, 1);
  labels = struct('binomial', double(Q.y > median(Q.y)), 'poisson', round(abs(Q.y)));
  for family = {'binomial', 'poisson'}
    opts = struct('wt', Q.wt, 'family', family{1}, 'weights', 0.5 + mod(1:n, 3)', ...
                  'offset', 0.1 * cos(1:n)', 'intercept', 1, 'aRelTol', 1e-12, 'aMaxIter', 1e6);
    y = labels.(family{1});
    [xd, di] = edgediff(Q.A, y, Q.E, [0.4 0.2], 0.1, opts);
    [xs, si] = edgediff(sparse(Q.A), y, Q.E, [0.4 0.2], 0.1, opts);
    gap = norm(xs(:) - xd(:)) / max(norm(xd(:)), realmin);
    t.check(sprintf('family %s with a sparse A: the x of the dense copy within 1e-10', family{1}), ...
            gap <= 1e-10 && norm(xd(:)) > 0, 'relative gap %g', gap);
    t.check(['... and its intercepts within 1e-10 (' family{1} ')'], ...
            max(abs([si.intercept] - [di.intercept])) <= 1e-10 * max(1, max(abs([di.intercept]))), ...
            'intercepts %s against %s', mat2str([si.intercept]), mat2str([di.intercept]));
  end

  % TV denoising: A = speye(p) on a chain, λ1 = 0.
  p = 2000;
  y = sin((1:p)' / 50) + (mod(1:p, 400)' < 200);
  E = [1:p - 1; 2:p];
  opts = struct('aRelTol', 1e-10);
  [xs, si] = edgediff(speye(p), y, E, 0, 0.8, opts);
  [xd, di] = edgediff(eye(p), y, E, 0, 0.8, opts);
  t.same('speye(p) on a chain takes the chain route', {si.solver, di.solver}, {'chain', 'chain'});
  t.same('... with the bits of the dense identity', xs, xd);
  % The identity route on another graph (a chain plus one chord).
  Ec = [E, [1; p]];
  [xs, si] = edgediff(speye(p), y, Ec, 0.01, 0.8, opts);
  [xd, di] = edgediff(eye(p), y, Ec, 0.01, 0.8, opts);
  t.same('speye(p) with a chord takes the route of the dense identity', si.solver, di.solver);
  t.check('... and its x within 1e-12', norm(xs - xd) <= 1e-12 * norm(xd), 'relative gap %g', ...
          norm(xs - xd) / norm(xd));
end

% 10 samples, 30 coefficients, a chain with mixed signs, a self-loop, a
% repeated edge and a zero weight.
function W = wideProblem()
  n = 10;
  p = 30;
  W.A = sin((1:n)' * (1:p) * 0.53) + 0.3 * cos((1:n)' * 0.7);
  W.y = W.A * [1.2 * ones(5, 1); zeros(p - 10, 1); -ones(5, 1)] + 0.05 * sin(1:n)';
  W.E = [1:p - 1, 4, 7, 7; 2:p, 4, 8, 8];
  chain = repmat([1 -0.5 2], 1, 10);
  W.wt = [chain(1:p - 1), 0.7, 1.5, 0];
  W.lambda1 = 0.2;
  W.lambda2 = 0.3;
  W.p = p;
end

% edgediff_version: the VERSION file's text, the build it was made with (the
% static OpenBLAS and CHOLMOD, as the CMake build links them), the printed
% form, its errors, and the help file alone where it is not built.
function checkVersion(t, mexdir, srcroot)
  t.group('edgediff_version');
  want = strtrim(regexp(fileread(fullfile(srcroot, 'VERSION')), '^[^\n]*', 'match', 'once'));
  t.same('it is the MEX file of the build folder', which('edgediff_version'), ...
         fullfile(mexdir, 'edgediff_version.mex'));
  t.same('V = edgediff_version gives the VERSION file''s text', edgediff_version(), want);
  [v, build] = edgediff_version();
  t.same('[V, BUILD]: V is the same text', v, want);
  t.same('BUILD has the fields of its help', fieldnames(build)', ...
         {'version', 'host', 'blas', 'blasThreads', 'cholmod', 'cholmodVersion', 'definitions', ...
          'usableCpus', 'blasPool', 'threadedWork'});
  t.same('BUILD.definitions are those of BUILD_DEFINITIONS', build.definitions, ...
         buildDefinitions(srcroot));
  t.check('BUILD.usableCpus is at least 1', build.usableCpus >= 1, 'got %g', build.usableCpus);
  t.same('BUILD.blasPool is the thread count while no call runs', build.blasPool, ...
         build.blasThreads);
  t.same('BUILD.threadedWork is the policy''s threshold', build.threadedWork, 1e6);
  t.same('BUILD.version', build.version, want);
  t.same('BUILD.host is octave', build.host, 'octave');
  t.check('BUILD.blas is the static 64-bit-integer OpenBLAS, as it describes itself', ...
          ~isempty(regexp(build.blas, '^OpenBLAS \d+\.\d+\.\d+ .*USE64BITINT.*\(static', 'once')), ...
          'got "%s"', build.blas);
  threads = str2double(getenv('OPENBLAS_NUM_THREADS'));
  if ~isnan(threads)
    t.same('BUILD.blasThreads is OPENBLAS_NUM_THREADS', build.blasThreads, threads);
  end
  t.same('BUILD.cholmod is true (CHOLMOD is linked)', build.cholmod, true);
  t.check('BUILD.cholmodVersion reads like 3.0.14', ...
          ~isempty(regexp(build.cholmodVersion, '^\d+\.\d+\.\d+$', 'once')), ...
          'got "%s"', build.cholmodVersion);
  printed = evalc('edgediff_version()');
  lines = strsplit(strtrim(printed), "\n");
  t.same('printed: four lines', numel(lines), 4);
  t.same('printed: the first line names the version and host', lines{1}, ...
         ['edgediff ' want ' (octave)']);
  t.check('printed: the BLAS line', strncmp(lines{2}, ['BLAS: ' build.blas], ...
                                            numel(build.blas) + 6), 'got "%s"', printed);
  t.check('printed: the thread policy''s line', ~isempty(strfind(lines{3}, ...
          sprintf('BLAS threads per call: 1 below 1e+06 entries of A, otherwise up to %d', ...
                  min(build.usableCpus, build.blasPool)))), 'got "%s"', printed);
  t.check('printed: the CHOLMOD line gives its version', ...
          ~isempty(strfind(lines{end}, ['CHOLMOD ' build.cholmodVersion])), 'got "%s"', printed);
  % A call with a thread count of its own leaves the pool as it was, and
  % its answer differs from one thread's in the last bits at most.
  W = wideProblem();
  one = edgediff(W.A, W.y, W.E, 0.05, 0.05, struct('threads', 1, 'solver', 'lowrank'));
  two = edgediff(W.A, W.y, W.E, 0.05, 0.05, struct('threads', 2, 'solver', 'lowrank'));
  [~, after] = edgediff_version();
  t.same('a call with threads = 2 leaves the pool as it was', after.blasThreads, ...
         build.blasThreads);
  t.close('threads = 2 gives the answer of one thread', two, one, 1e-10 * max(1, max(abs(one))));
  t.raises('an input raises edgediff_version:tooManyInputs', @() edgediff_version(1), ...
           'edgediff_version:tooManyInputs');
  t.raises('three outputs raise edgediff_version:tooManyOutputs', @() threeVersionOutputs(), ...
           'edgediff_version:tooManyOutputs');

  helpOnly = tempname();
  mkdir(helpOnly);
  cleanup = onCleanup(@() removeHelpOnly(helpOnly));
  copyfile(fullfile(mexdir, 'edgediff_version.m'), helpOnly);
  copyfile(fullfile(mexdir, 'edgediff_not_built.m'), helpOnly);
  addpath(helpOnly);
  [raised, ~] = errorOf(@() edgediff_version());
  t.same('the help file alone raises edgediff_version:notBuilt', raised, ...
         'edgediff_version:notBuilt');
  rmpath(helpOnly);
  text = evalc('help edgediff_version');
  t.check('help edgediff_version opens with its name and a summary', ...
          ~isempty(regexp(text, '^\s*EDGEDIFF_VERSION  \S', 'once', 'lineanchors')), '%s', text);
end

function threeVersionOutputs()
  [a, b, c] = edgediff_version(); %#ok<ASGLU>
end

% The names BUILD_DEFINITIONS lists, separated by spaces (as the build record
% gives them).
function names = buildDefinitions(srcroot)
  lines = strsplit(fileread(fullfile(srcroot, 'BUILD_DEFINITIONS')), "\n");
  lines = strtrim(lines(~cellfun(@isempty, regexp(lines, '^[A-Z]', 'once'))));
  names = strjoin(lines, ' ');
end
