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
            @() checkHelp(t, plugins, srcroot)};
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

function x = solve(name, P, opts, varargin)
  x = feval(name, P.A, P.y, P.E, P.lambda1, P.lambda2, opts, varargin{:});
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
  % the result on a problem that is sensitive to it. (tol, and maxIter on
  % most problems, cannot be told apart this way: the outer loops reach an
  % exact fixed point long before.)
  signs = struct('wt', P.wt);
  sensitive = {% plug-ins                                  base options                    field       other value
               {plugins.name},                             signs,                          'rho',      4.9
               {plugins.name},                             struct(),                       'wt',       1.01 * ones(1, 5)
               {plugins([plugins.capped]).name},           signs,                          'tau',      0.14
               {'edgediff', 'edgemag', 'edgemag_capboth'}, signs,                          'aTol',     0.0009
               {plugins([plugins.signed]).name},           withField(signs, 'aTol', 0),    'aMaxIter', 999
               {'edgemag'},                                signs,                          'x0',       0.01 * ones(6, 1)
               {'edgemag_capboth'},                        withField(signs, 'tol', -1, 'tau', 0.5), 'maxIter', 99};
  for row = 1:size(sensitive, 1)
    [names, base, field, other] = sensitive{row, :};
    for k = 1:numel(names)
      Q = P;
      if strcmp(field, 'maxIter')
        Q.lambda1 = 0.1;  % a problem whose outer loop alternates between two points
        Q.lambda2 = 1.6;
      end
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
    t.check([name ': aMaxIter 2 differs from 1'], ~isequal(solve(name, P, struct('aMaxIter', 2)), one), ...
            'the fixture does not tell 1 from 2 iterations');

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
      t.check([name ': maxIter 3 differs from 2'], ...
              ~isequal(solve(name, Q, withField(base, 'maxIter', 3)), two), ...
              'the fixture does not tell 2 from 3 passes');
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

function checkFactorisationFailure(t, plugins)
  t.group('factorisation failure');
  P = smallProblem();
  message = sprintf('Chol factorization fails\n');
  zeroColumn = P.A;
  zeroColumn(:, 3) = 0;
  for k = 1:numel(plugins)
    name = plugins(k).name;
    x = [];
    printed = evalc('x = feval(name, zeros(size(P.A)), P.y, P.E, 1, 1, struct(''rho'', -1, ''x0'', (1:P.p + 2)''));');
    t.same([name ': rho -1 with A = 0 prints the message once'], printed, message);
    t.same([name ': ... and returns the first p values of x0'], x, (1:P.p)');
    printed = evalc('x = feval(name, zeroColumn, P.y, P.E, 1, 1, struct(''rho'', 0));');
    t.same([name ': rho 0 with a zero column of A prints the message once'], printed, message);
    t.same([name ': ... and returns zeros without x0'], x, zeros(P.p, 1));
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
           'A sparse',                          at(1, sparse(P.A)),        'invalidInput',  'all'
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
           'lambda1 a vector',                  at(4, [1 2]),              'invalidInput',  'all'
           'lambda1 empty',                     at(4, []),                 'invalidInput',  'all'
           'lambda1 text',                      at(4, 'a'),                'invalidInput',  'all'
           'lambda1 logical',                   at(4, true),               'invalidInput',  'all'
           'lambda1 complex',                   at(4, 1i),                 'invalidInput',  'all'
           'lambda1 a function handle',         at(4, @sin),               'invalidInput',  'all'
           'lambda2 a vector',                  at(5, [1 2]),              'invalidInput',  'all'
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
           'x0 a function handle',              opt('x0', @sin),           'invalidOption', 'all'};

  for k = 1:numel(plugins)
    name = plugins(k).name;
    for row = 1:size(cases, 1)
      [what, callArgs, reason, scope] = cases{row, :};
      if strcmp(scope, 'capped') && ~plugins(k).capped
        continue;
      end
      t.raises([name ': ' what], @() feval(name, callArgs{:}), [name ':' reason]);
    end
    t.raises([name ': two outputs'], @() twoOutputs(name, args), [name ':tooManyOutputs']);
  end

  % The messages name the argument, what was expected and what was given.
  messages = {% arguments                       the message contains
              at(3, P.E.'),                      'E (input 3) must be 2-by-nEdges, one edge per column; got 5-by-2 (did you mean E.''?)'
              at(3, []),                         'zeros(2, 0)'
              at(2, P.y(1:end - 1)),             'y (input 2) must have at least 12 values (one per row of A); got 11'
              at(1, single(P.A)),                'A (input 1) must be a real full double matrix; got a 12-by-6 single array (convert with double(...))'
              at(1, @sin),                       'got a function handle'
              at(6, containers.Map()),           'got an object of class containers.Map'
              endpoint(0.5),                     'E (input 3) has E(1,1) = 0.5, which is not a column of A: endpoints, truncated toward zero, must lie in 1..6'
              opt('wt', P.wt(1:end - 1)),        'opts.wt must have at least 5 values (one per edge, the columns of E); got 4'
              opt('maxIter', NaN),               'opts.maxIter must be an iteration count'
              opt('x0', sparse(ones(P.p, 1))),   'opts.x0 must be a real full double array; got a 6-by-1 sparse double array'};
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

function twoOutputs(name, args)
  [first, second] = feval(name, args{:}); %#ok<ASGLU>
end

function checkOutOfMemory(t, plugins)
  t.group('working storage that does not fit');
  for k = 1:numel(plugins)
    name = plugins(k).name;
    % A has no rows, so only the 5e6-by-5e6 system matrix (200 TB) is large.
    [raised, message] = errorOf(@() feval(name, zeros(0, 5e6), [], zeros(2, 0), 1, 1, struct()));
    t.same([name ': a system matrix beyond memory raises outOfMemory'], raised, [name ':outOfMemory']);
    % Refused against the memory the system reports (MemAvailable + SwapFree).
    t.check([name ': ... naming its size and the size available'], ...
            ~isempty(regexp(message, ['^' name ': not enough memory for the 5000000-by-5000000 ' ...
                                      'system matrix \(200 TB; [0-9.]+ (bytes|[KMGTPE]B) available\)$'], ...
                            'once')), ...
            'got "%s"', message);
    [raised, message] = errorOf(@() feval(name, zeros(0, 2e9), [], zeros(2, 0), 1, 1, struct()));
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
  header = fileread(fullfile(srcroot, 'gateway', 'option_defaults.h'));
  entries = regexp(header, 'constexpr double (\w+) = ([^;]+);', 'tokens');
  table = struct();
  for k = 1:numel(entries)
    table.(entries{k}{1}) = str2double(entries{k}{2});
  end
  for field = fieldnames(d)'
    t.same(['defaults table: ' field{1}], fieldOrNaN(table, field{1}), d.(field{1}));
  end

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

    listed = {'rho', 'aTol', 'aMaxIter'};
    if plugins(k).outer
      listed = [listed, {'maxIter', 'tol'}];
    end
    if plugins(k).capped
      listed = [listed, {'tau'}];
    end
    for field = fieldnames(d)'
      found = regexp(text, ['^\s*' field{1} '\s+\(default ([^)]*)\)'], 'tokens', 'lineanchors');
      if any(strcmp(field{1}, listed))
        t.check(sprintf('%s: help gives %s with default %g', name, field{1}, d.(field{1})), ...
                numel(found) == 1 && str2double(found{1}{1}) == d.(field{1}), ...
                'found %d entries %s', numel(found), strjoin(cellfun(@(c) c{1}, found, 'UniformOutput', false), ', '));
      else
        t.check(sprintf('%s: help lists no option %s', name, field{1}), isempty(found), ...
                'it lists %s, which this plug-in does not use', field{1});
      end
    end
    wt = regexp(text, '^\s*wt\s+\(default ([^)]*)\)', 'tokens', 'lineanchors');
    x0 = regexp(text, '^\s*x0\s+\(default ([^)]*)\)', 'tokens', 'lineanchors');
    t.check([name ': help gives wt (all 1) and x0 (zeros)'], numel(wt) == 1 && ...
            strcmp(wt{1}{1}, 'all 1') && numel(x0) == 1 && strcmp(x0{1}{1}, 'zeros'), ...
            'wt or x0 entry missing or wrong');

    others = setdiff({plugins.name}, {name});
    seeAlso = regexp(text, 'See also(.*)', 'tokens', 'once');
    t.check([name ': help refers to the six others'], ~isempty(seeAlso) && ...
            all(cellfun(@(o) ~isempty(strfind(seeAlso{1}, upper(o))), others)), ...
            'See also line incomplete');

    example = regexp(text, 'Example:\s*\n(.*?)\n\s*\n', 'tokens', 'once');
    if t.check([name ': help has an example'], ~isempty(example), 'no Example block')
      [ok, detail] = runExample(example{1});
      t.check([name ': the example runs and gives what it says'], ok, '%s', detail);
    end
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
  promised = regexp(code, '% about (\[[^\]]*\])', 'tokens', 'once');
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
