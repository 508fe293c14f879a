function [args, desc, nout] = fuzz_cases(plugin, k)
% FUZZ_CASES  The k-th generated call of the gateway fuzzer for PLUGIN.
%   Starts from a small valid problem and applies zero to three mutations
%   drawn from the table of malformed arguments below. Returns the argument
%   list, a one-line description (logged before the call, so that a crash
%   names it) and the number of outputs to ask for. The random state is set
%   by the caller; the same state gives the same calls.

  n = randi([1, 8]);
  p = randi([1, 6]);
  m = randi([0, 6]);
  A = randn(n, p);
  y = randn(n, 1);
  E = randi(p, 2, m);
  opts = struct();
  if rand() < 0.5
    opts.wt = randn(1, m);
  end
  if rand() < 0.3
    opts.x0 = randn(p, 1);
  end
  if rand() < 0.3
    opts.maxIter = randi([0, 20]);
  end
  if rand() < 0.3
    opts.aMaxIter = randi([0, 300]);
  end
  if rand() < 0.3
    opts.tau = 0.05 + rand();
  end
  args = {A, y, E, abs(randn()), abs(randn()), opts};
  desc = sprintf('%s n=%d p=%d m=%d', plugin, n, p, m);
  nout = 1;

  nMutations = randi([0, 3]);
  for t = 1:nMutations
    [args, what, nout] = mutate(args, nout, p);
    desc = [desc, '; ', what];
  end
end

function [args, what, nout] = mutate(args, nout, p)
  wrongValues = {@() single(1), @() int32(3), @() true, @() 'text', @() {1}, ...
                 @() complex(1, 1), @() sparse(1), @() @sin, @() struct('a', 1), ...
                 @() [], @() zeros(0, 3), @() NaN, @() Inf, @() [1 2 3], ...
                 @() int8([1 2; 3 4]), @() single(ones(3)), @() cell(2, 2), ...
                 @() uint64(2)^63};
  limitValues = {NaN, Inf, -Inf, -1, 1e30, 2^64, 'abc', [1 2], [], single(NaN), ...
                 int16(-5), true, complex(2, 1), sparse(3), {}};
  scalarOptionValues = {NaN, Inf, -1, 0, 'x', [1 2], [], complex(1, 2), {}, ...
                        struct(), @cos, single(0.5), int8(2)};
  endpointValues = {0, -1, p + 1, 0.5, NaN, Inf, -Inf, 1e300, 2^64, -0.5};

  kind = randi(13);
  switch kind
    case 1  % argument count
      count = randi([0, 8]);
      if count <= 6
        args = args(1:min(count, numel(args)));
      else
        args(end + 1:count) = {1};
      end
      what = sprintf('%d inputs', count);
    case 2  % an input of the wrong class or shape
      i = randi(6);
      v = wrongValues{randi(numel(wrongValues))}();
      if numel(args) >= i
        args{i} = v;
      end
      what = sprintf('input %d := %s', i, describe(v));
    case 3  % the class of A, y or E changes, values kept
      i = randi(3);
      converters = {@single, @int32, @logical, @(v) complex(v, 0), @sparse, @(v) {v}, @char};
      c = randi(numel(converters));
      if numel(args) >= i && ~iscell(args{i})
        try
          args{i} = converters{c}(args{i});
        catch
        end
      end
      what = sprintf('input %d converted by %s', i, func2str(converters{c}));
    case 4  % E of the wrong shape
      if numel(args) >= 3 && isnumeric(args{3}) && size(args{3}, 1) == 2
        E = args{3};
        shapes = {E.', E(1, :), [E; E(1, :)], zeros(2, 0), zeros(0, 2), E(:).'};
        s = randi(numel(shapes));
        args{3} = shapes{s};
        what = sprintf('E reshaped to %dx%d', size(args{3}, 1), size(args{3}, 2));
      else
        what = 'E reshape skipped';
      end
    case 5  % an endpoint out of range or not finite
      if numel(args) >= 3 && isnumeric(args{3}) && ~isempty(args{3}) && isreal(args{3}) ...
          && ~issparse(args{3})
        E = double(args{3});
        v = endpointValues{randi(numel(endpointValues))};
        E(randi(numel(E))) = v;
        args{3} = E;
        what = sprintf('endpoint := %g', v);
      else
        what = 'endpoint skipped';
      end
    case 6  % A empty in one or both dimensions
      if numel(args) >= 1
        shapes = {zeros(0, 0), zeros(0, p), zeros(size(args{1}, 1), 0)};
        s = randi(3);
        args{1} = shapes{s};
        what = sprintf('A := zeros(%d,%d)', size(args{1}, 1), size(args{1}, 2));
      else
        what = 'A skipped';
      end
    case 7  % y, wt or x0 too short
      r = randi(3);
      if r == 1 && numel(args) >= 2 && isnumeric(args{2}) && ~isempty(args{2})
        args{2} = args{2}(1:end - 1);
        what = 'y shortened';
      elseif r == 2 && has_opts(args) && isfield(args{6}, 'wt') ...
          && ~isempty(args{6}(1).wt)
        args{6}(1).wt = args{6}(1).wt(1:end - 1);
        what = 'wt shortened';
      elseif r == 3 && has_opts(args)
        args{6}(1).x0 = zeros(max(p - 1, 0), 1);
        what = 'x0 shortened';
      else
        what = 'shorten skipped';
      end
    case 8  % iteration limits
      names = {'maxIter', 'aMaxIter'};
      name = names{randi(2)};
      v = limitValues{randi(numel(limitValues))};
      if has_opts(args)
        args{6}(1).(name) = v;
      end
      what = sprintf('%s := %s', name, describe(v));
    case 9  % scalar options and lambdas
      names = {'rho', 'tol', 'aTol', 'tau', 'lambda1', 'lambda2'};
      name = names{randi(numel(names))};
      v = scalarOptionValues{randi(numel(scalarOptionValues))};
      if strcmp(name, 'lambda1') && numel(args) >= 4
        args{4} = v;
      elseif strcmp(name, 'lambda2') && numel(args) >= 5
        args{5} = v;
      elseif has_opts(args)
        args{6}(1).(name) = v;
      end
      what = sprintf('%s := %s', name, describe(v));
    case 10  % wt and x0 of other classes or shapes
      names = {'wt', 'x0'};
      name = names{randi(2)};
      v = wrongValues{randi(numel(wrongValues))}();
      if has_opts(args)
        args{6}(1).(name) = v;
      end
      what = sprintf('%s := %s', name, describe(v));
    case 11  % structure arrays and empty option sets
      if has_opts(args)
        forms = randi(4);
        switch forms
          case 1
            o = args{6};
            o(2).rho = -1;
            args{6} = o;
            what = 'opts is 1x2';
          case 2
            args{6} = repmat(args{6}, 0, 1);
            what = 'opts is an empty struct array';
          case 3
            args{6} = [];
            what = 'opts := []';
          otherwise
            args{6} = struct('maxIter', {1, 2, 3});
            what = 'opts is a 1x3 struct array';
        end
      else
        what = 'opts form skipped';
      end
    case 12  % outputs asked for
      nout = randi([0, 3]);
      what = sprintf('%d outputs', nout);
    otherwise  % non-positive rho, or tau out of range
      if has_opts(args)
        values = {0, -1, -Inf};
        names = {'rho', 'tau'};
        name = names{randi(2)};
        v = values{randi(3)};
        args{6}(1).(name) = v;
        what = sprintf('%s := %g', name, v);
      else
        what = 'rho/tau skipped';
      end
  end
end

function ok = has_opts(args)
  % An options structure with an element 0 that a mutation can change.
  ok = numel(args) >= 6 && isstruct(args{6}) && ~isempty(args{6});
end

function s = describe(v)
  if isa(v, 'function_handle')
    s = 'a function handle';
  elseif ischar(v)
    s = sprintf('''%s''', v);
  else
    s = sprintf('%s %s', class(v), mat2str(size(v)));
    if isnumeric(v) && isscalar(v)
      s = sprintf('%s (%s)', s, num2str(double(real(v))));
    end
  end
end
