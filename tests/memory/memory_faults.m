% MEMORY_FAULTS  The plug-ins under requests that cannot be met and limits
% that must not be taken literally: a system matrix far beyond the machine's
% memory ends in a clear error naming the size, and huge iteration limits on a
% problem that converges return normally, with the converged answer.
% Run with the plug-ins on the path; exits non-zero on any failure.

plugins = {'edgediff', 'edgediff_capcoef', 'edgediff_capedge', 'edgediff_capboth', ...
           'edgemax', 'edgemag', 'edgemag_capboth'};
passed = 0;
failed = 0;
% valgrind cannot model a failing operator new (it aborts the process
% instead of throwing), so under valgrind the impossible allocation is left out.
underValgrind = ~isempty(getenv('EDGEDIFF_UNDER_VALGRIND'));

function report(ok, what)
  if ok
    printf('  ok    %s\n', what);
  else
    printf('  FAIL  %s\n', what);
  end
end

for k = 1:numel(plugins)
  name = plugins{k};

  % 200000 coefficients by the dense route: the 200000-by-200000 system
  % matrix needs 320 GB. (The automatic route takes the low-rank one here.)
  if ~underValgrind
    p = 200000;
    id = '';
    msg = '';
    try
      feval(name, zeros(1, p), 1, zeros(2, 0), 0.1, 0.1, struct('solver', 'dense'));
    catch err
      id = err.identifier;
      msg = err.message;
    end
    ok = strcmp(id, [name, ':outOfMemory']) && ~isempty(strfind(msg, '200000'));
    report(ok, sprintf('%s: p = %d gives %s: "%s"', name, p, id, msg));
    passed = passed + ok;
    failed = failed + ~ok;

    % The same problem by the automatic route fits: it goes low rank.
    A = reshape(sin(1:2 * p), 2, p);
    [x, info] = feval(name, A, [1; -1], [1:p-1; 2:p], 0.1, 0.1, ...
                      struct('aMaxIter', 10, 'maxIter', 2));
    ok = strcmp(info.solver, 'lowrank') && isequal(size(x), [p, 1]) && all(isfinite(x));
    report(ok, sprintf('%s: p = %d by ''auto'' runs by the %s route', name, p, info.solver));
    passed = passed + ok;
    failed = failed + ~ok;
  end

  % Huge limits on a problem that converges long before them.
  A = reshape(sin(1:60), 12, 5);
  y = cos(1:12).';
  E = [1 2 3 4; 2 3 4 5];
  opts = struct('maxIter', 1e12, 'aMaxIter', 1e12, 'tau', 0.3);
  huge = feval(name, A, y, E, 0.05, 0.05, opts);
  opts.maxIter = 1e4;
  opts.aMaxIter = 1e6;
  bounded = feval(name, A, y, E, 0.05, 0.05, opts);
  ok = isequal(size(huge), [5, 1]) && isequal(huge, bounded);
  report(ok, sprintf('%s: maxIter = aMaxIter = 1e12 returns the converged answer', name));
  passed = passed + ok;
  failed = failed + ~ok;
end

printf('%d passed, %d failed\n', passed, failed);
if failed > 0
  exit(1);
end
