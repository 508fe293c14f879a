% TV with A = speye(p) from Octave: the median time of whole edgediff calls
% (chain route, lambda1 = 0, lambda2 = 1, aRelTol 1e-8) on y_t = sin(t) +
% t/100 and the chain E = [1:p-1; 2:p]. scripts/bench --tv-hosts runs it.
function bench_tv_hosts(mexdir)
  addpath(mexdir);
  opts = struct('aRelTol', 1e-8);
  for p = [1e4 1e5 1e6]
    t = (1:p)';
    y = sin(t) + t / 100;
    A = speye(p);
    E = [1:p-1; 2:p];
    [x, info] = edgediff(A, y, E, 0, 1, opts);
    reps = max(7, round(2e5 / p));
    times = zeros(reps, 1);
    for r = 1:reps
      tic;
      x = edgediff(A, y, E, 0, 1, opts);
      times(r) = toc;
    end
    printf('| Octave | speye(p), E 2-by-m double | %d | %.3g ms | %s | %.1e |\n', p, ...
           1e3 * median(times), info.solver, info.gap);
  end
end
