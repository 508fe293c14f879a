% The exact solve on the iterate's pattern for the pair family (edgemax,
% edgemag_capboth): the ADMM (method 'admm', aRelTol 1e-6) of this build
% against the same ADMM of a build without it, one BLAS thread (the caller
% sets OPENBLAS_NUM_THREADS=1). As bench_polish.m: the other build's
% plug-ins are copied into one folder with the suffix _base
% (edgemax_base.mex, ...), given as the argument. Single fused fits print
% both times and iteration counts, their ratio (base over this build), both
% certified gaps and each objective's relative distance to a reference
% solved by the base build at aRelTol 1e-10; the 20-lambda warm paths
% (n = 200, p = 2000: the chain with working sets and without, and the gene
% network's lambda2 path) print path time over 20 separate calls for both
% builds, with the largest certified gap of the path's columns and of the
% separate calls. Each time is the least of three runs (the machine is
% shared).
%   octave-cli --eval "addpath('bench'); bench_pair_polish('/path/to/base_mex')"
function bench_pair_polish(baseDir)
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', 'build', 'mex'));
  addpath(baseDir);
  rand('seed', 7); randn('seed', 7);
  printf('%-34s %8s %8s %6s %8s %8s %9s %9s %9s %9s\n', 'case', 'base s', 'polish s', ...
         'ratio', 'it base', 'it pol', 'gap base', 'gap pol', 'ref base', 'ref pol');

  n = 200; p = 2000;
  A = standardise(randn(n, p));
  xt = zeros(p, 1); xt(101:140) = 1; xt(1001:1040) = -1;
  y = A * xt + randn(n, 1);
  E = [1:p-1; 2:p];
  lmax = max(abs(A' * y));
  compare('edgemax chain, fused point', 'edgemax', A, y, E, 0.05 * lmax, 0.5 * lmax, struct());
  compare('edgemag_capboth chain, fused', 'edgemag_capboth', A, y, E, 0.05 * lmax, ...
          0.5 * lmax, struct());
  [Ag, yg, Eg] = bench_gene_network(200, 2000);
  lgmax = max(abs(Ag' * yg));
  compare('edgemax gene network', 'edgemax', Ag, yg, Eg, 0.05 * lgmax, 0.5 * lgmax, struct());
  compare('edgemag gene network', 'edgemag', Ag, yg, Eg, 0.05 * lgmax, 0.2 * lgmax, struct());
  compare('edgemag_capboth gene network', 'edgemag_capboth', Ag, yg, Eg, 0.02 * lgmax, ...
          0.2 * lgmax, struct());
  compare('edgemax chain, working sets off', 'edgemax', A, y, E, 0.05 * lmax, 0.5 * lmax, ...
          struct('workingSet', 'off'));

  l1 = lmax * logspace(-0.5, -2, 20); l2 = 2 * l1;
  pathCase('edgemax chain path, 20', 'edgemax', A, y, E, l1, l2, struct());
  pathCase('edgemag_capboth chain path, 20', 'edgemag_capboth', A, y, E, l1, l2, struct());
  off = struct('workingSet', 'off');
  pathCase('edgemax chain path, ws off', 'edgemax', A, y, E, l1, l2, off);
  pathCase('edgemag_capboth chain path, ws off', 'edgemag_capboth', A, y, E, l1, l2, off);
  l1 = 0.05 * lgmax * ones(1, 20); l2 = lgmax * logspace(0, -2, 20);
  pathCase('edgemax gene network l2 path', 'edgemax', Ag, yg, Eg, l1, l2, struct());
  pathCase('edgemag_capboth gene l2 path', 'edgemag_capboth', Ag, yg, Eg, l1, l2, struct());
end

function A = standardise(A)
  A = A - mean(A); A = A ./ sqrt(mean(A .^ 2));
end

function compare(name, plugin, A, y, E, l1, l2, opts)
  base = str2func([plugin '_base']);
  polished = str2func(plugin);
  ref = opts; ref.aRelTol = 1e-10; ref.aMaxIter = 1e6; ref.method = 'admm';
  [~, infoRef] = base(A, y, E, l1, l2, ref);
  o = opts; o.aRelTol = 1e-6; o.aMaxIter = 1e5; o.method = 'admm';
  tb = inf; tp = inf;
  for rep = 1:3
    tic; [~, ib] = base(A, y, E, l1, l2, o); tb = min(tb, toc);
    tic; [~, ip] = polished(A, y, E, l1, l2, o); tp = min(tp, toc);
  end
  f = infoRef.objective;
  printf('%-34s %8.3f %8.3f %6.2f %8d %8d %9.1e %9.1e %9.1e %9.1e  (%s, %s)\n', name, tb, tp, ...
         tb / tp, sum(ib.iterations), sum(ip.iterations), ib.gap, ip.gap, ...
         (ib.objective - f) / abs(f), (ip.objective - f) / abs(f), ib.status, ip.status);
  fflush(stdout);
end

function pathCase(name, plugin, A, y, E, l1, l2, opts)
  o = opts; o.aRelTol = 1e-6; o.aMaxIter = 1e5; o.method = 'admm';
  for which = {'_base', ''}
    solver = str2func([plugin which{1}]);
    tp = inf; ts = inf;
    for rep = 1:3
      tic; [~, infoPath] = solver(A, y, E, l1, l2, o); tp = min(tp, toc);
      tic;
      for k = 1:numel(l1)
        [~, infoOne(k)] = solver(A, y, E, l1(k), l2(k), o);
      end
      ts = min(ts, toc);
    end
    worst = max(abs([infoPath.objective] - [infoOne.objective]) ./ abs([infoOne.objective]));
    label = 'polish';
    if ~isempty(which{1}), label = 'base'; end
    printf(['%-34s %-6s path %.3f s (%d it), 20 calls %.3f s (%d it), ratio %.2f, ' ...
            'largest gap warm %.1e cold %.1e, objectives apart by %.1e\n'], name, label, tp, ...
           sum([infoPath.iterations]), ts, sum([infoOne.iterations]), tp / ts, ...
           max([infoPath.gap]), max([infoOne.gap]), worst);
    fflush(stdout);
  end
end
