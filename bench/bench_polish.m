% The exact solve on the iterate's pattern: the ADMM (method 'admm', aRelTol
% 1e-6) of this build against the same ADMM of a build without it, one BLAS
% thread (the caller sets OPENBLAS_NUM_THREADS=1). The other build's plug-ins
% are copied into one folder with the suffix _base (edgediff_base.mex, ...),
% given as the argument. Each case prints both times and iteration counts,
% their ratio (base time over this build's: above 1 the polish pays), both
% certified gaps, and each objective's relative distance to a reference
% solved by the base build at aRelTol 1e-10; the 20-lambda warm paths print
% path time over 20 separate calls for both builds.
%   octave-cli --eval "addpath('bench'); bench_polish('/path/to/base_mex')"
function bench_polish(baseDir)
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', 'build', 'mex'));
  addpath(baseDir);
  rand('seed', 7); randn('seed', 7);
  printf('%-30s %8s %8s %6s %8s %8s %9s %9s %9s %9s\n', 'case', 'base s', 'polish s', ...
         'ratio', 'it base', 'it pol', 'gap base', 'gap pol', 'ref base', 'ref pol');

  n = 200; p = 1000;
  A = standardise(randn(n, p));
  xt = zeros(p, 1); xt(1:50) = 1;
  y = A * xt + randn(n, 1);
  E = randomEdges(p, 3 * p);
  w = sign(randn(1, size(E, 2)));
  l1 = 0.05 * max(abs(A' * y)); l2 = 10 * l1;
  compare('random graph l2 = 10 l1', 'edgediff', A, y, E, l1, l2, struct('wt', w));

  [A, y, E] = bench_gene_network(200, 2000);
  lmax = max(abs(A' * y));
  compare('gene network (fused point)', 'edgediff', A, y, E, 0.05 * lmax, 0.5 * lmax, struct());
  compare('gene network, capped edges', 'edgediff_capedge', A, y, E, 0.05 * lmax, ...
          0.5 * lmax, struct('tau', 0.5));

  n = 200; p = 1000;
  A = standardise(0.9 * randn(n, 1) + 0.44 * randn(n, p));
  y = A(:, 1:20) * ones(20, 1) + randn(n, 1);
  E = [1:p-1; 2:p]; lmax = max(abs(A' * y));
  compare('wide correlated, chain', 'edgediff', A, y, E, 0.02 * lmax, 0.2 * lmax, struct());
  n = 300; p = 200;
  [U, ~] = qr(randn(n, p), 0); [V, ~] = qr(randn(p));
  A = U * diag(logspace(0, -4, p)) * V' * sqrt(n);
  y = A * ones(p, 1) + 0.1 * randn(n, 1);
  E = [1:p-1; 2:p]; lmax = max(abs(A' * y));
  compare('ill-conditioned A, chain', 'edgediff', A, y, E, 0.01 * lmax, 0.1 * lmax, struct());

  n = 200; p = 2000;
  A = standardise(randn(n, p));
  xt = zeros(p, 1); xt(1:10) = 2;
  y = A * xt + randn(n, 1);
  lmax = max(abs(A' * y));
  E = [1:p-1; 2:p];
  compare('sparse, p = 2000', 'edgediff', A, y, E, 0.1 * lmax, 0.01 * lmax, struct());

  n = 200; p = 2000;
  A = standardise(randn(n, p));
  xt = zeros(p, 1); xt(101:140) = 1; xt(1001:1040) = -1;
  y = A * xt + randn(n, 1);
  E = [1:p-1; 2:p];
  lmax = max(abs(A' * y));
  l1 = lmax * logspace(-0.5, -2, 20); l2 = 2 * l1;
  pathCase('edgediff chain path, 20', 'edgediff', A, y, E, l1, l2);
  pathCase('edgemag_capboth chain path, 20', 'edgemag_capboth', A, y, E, l1, l2);
  [A, y, E] = bench_gene_network(200, 2000);
  lmax = max(abs(A' * y));
  l1 = 0.05 * lmax * ones(1, 20); l2 = lmax * logspace(0, -2, 20);
  pathCase('gene network l2 path, 20', 'edgediff', A, y, E, l1, l2);
end

function A = standardise(A)
  A = A - mean(A); A = A ./ sqrt(mean(A .^ 2));
end

function E = randomEdges(p, m)
  E = [randi(p, 1, m); randi(p, 1, m)];
  E = E(:, E(1, :) ~= E(2, :));
end

function compare(name, plugin, A, y, E, l1, l2, opts)
  base = str2func([plugin '_base']);
  polished = str2func(plugin);
  ref = opts; ref.aRelTol = 1e-10; ref.aMaxIter = 1e6; ref.method = 'admm';
  [~, infoRef] = base(A, y, E, l1, l2, ref);
  o = opts; o.aRelTol = 1e-6; o.aMaxIter = 1e5; o.method = 'admm';
  tic; [~, ib] = base(A, y, E, l1, l2, o); tb = toc;
  tic; [~, ip] = polished(A, y, E, l1, l2, o); tp = toc;
  f = infoRef.objective;
  printf('%-30s %8.3f %8.3f %6.2f %8d %8d %9.1e %9.1e %9.1e %9.1e  (%s, %s)\n', name, tb, tp, ...
         tb / tp, sum(ib.iterations), sum(ip.iterations), ib.gap, ip.gap, ...
         (ib.objective - f) / abs(f), (ip.objective - f) / abs(f), ib.status, ip.status);
  fflush(stdout);
end

function pathCase(name, plugin, A, y, E, l1, l2)
  o = struct('aRelTol', 1e-6, 'aMaxIter', 1e5, 'method', 'admm');
  for which = {'_base', ''}
    solver = str2func([plugin which{1}]);
    tic; [~, infoPath] = solver(A, y, E, l1, l2, o); tp = toc;
    tic;
    for k = 1:numel(l1)
      [~, infoOne(k)] = solver(A, y, E, l1(k), l2(k), o);
    end
    ts = toc;
    worst = max(abs([infoPath.objective] - [infoOne.objective]) ./ abs([infoOne.objective]));
    label = 'polish';
    if ~isempty(which{1}), label = 'base'; end
    printf(['%-30s %-6s path %.3f s (%d it), 20 calls %.3f s (%d it), ratio %.2f, ' ...
            'largest gap warm %.1e cold %.1e, objectives apart by %.1e\n'], name, label, tp, ...
           sum([infoPath.iterations]), ts, sum([infoOne.iterations]), tp / ts, ...
           max([infoPath.gap]), max([infoOne.gap]), worst);
    fflush(stdout);
  end
end
