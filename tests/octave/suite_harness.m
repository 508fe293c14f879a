function t = suite_harness()
%SUITE_HARNESS  The few checks the Octave suites are written with.
%   T = SUITE_HARNESS() returns a structure of function handles:
%     T.check(NAME, OK, FORMAT, ...)     passes when OK is true; on failure
%                                        prints NAME and the formatted detail
%     T.same(NAME, GOT, WANT)            passes when isequal(GOT, WANT)
%     T.close(NAME, GOT, WANT, TOL)      passes when sizes agree and
%                                        max(abs(GOT - WANT)) <= TOL
%     T.raises(NAME, FN, ID)             passes when FN() raises an error with
%                                        identifier ID
%     T.group(TITLE)                     prints a heading
%     T.summary()                        prints "N passed, M failed", returns M
%   Counts are kept across calls until SUITE_HARNESS is called again.

  tally('reset');
  t.check = @check;
  t.same = @same;
  t.close = @close;
  t.raises = @raises;
  t.group = @(title) fprintf('\n== %s\n', title);
  t.summary = @summary;
end

function counts = tally(action, passed)
  persistent passes failures
  switch action
    case 'reset'
      passes = 0;
      failures = 0;
    case 'add'
      if passed
        passes = passes + 1;
      else
        failures = failures + 1;
      end
  end
  counts = [passes, failures];
end

function ok = check(name, ok, varargin)
  ok = isequal(ok, true);
  tally('add', ok);
  if ok
    fprintf('  ok    %s\n', name);
  else
    detail = '';
    if ~isempty(varargin)
      detail = sprintf(varargin{:});
    end
    fprintf('  FAIL  %s: %s\n', name, detail);
  end
end

function ok = same(name, got, want)
  ok = check(name, isequal(got, want), 'expected %s, got %s', show(want), show(got));
end

function ok = close(name, got, want, tol)
  if ~isequal(size(got), size(want)) || ~isnumeric(got)
    ok = check(name, false, 'expected %s (size %s), got %s (size %s)', show(want), ...
               mat2str(size(want)), show(got), mat2str(size(got)));
    return;
  end
  gap = max(abs(got(:) - want(:)));
  if isempty(gap)
    gap = 0;
  end
  ok = check(name, gap <= tol, 'expected %s within %g, got %s (off by %g)', show(want), ...
             tol, show(got), gap);
end

function ok = raises(name, fn, id)
  try
    fn();
  catch err
    ok = check(name, strcmp(err.identifier, id), 'expected error %s, got %s: %s', id, ...
               err.identifier, err.message);
    return;
  end
  ok = check(name, false, 'expected error %s, but the call returned normally', id);
end

function failures = summary()
  counts = tally('get');
  failures = counts(2);
  fprintf('\n%d passed, %d failed\n', counts(1), counts(2));
end

function text = show(value)
  if (isnumeric(value) || islogical(value)) && ndims(value) > 2
    text = sprintf('<%s array, values %s>', mat2str(size(value)), mat2str(value(:)', 17));
  elseif isnumeric(value) || islogical(value)
    text = mat2str(value, 17);
  elseif ischar(value)
    text = ['''' value ''''];
  else
    text = ['<' class(value) '>'];
  end
  if numel(text) > 300
    text = [text(1:300) '...'];
  end
end
