% Cold single fits under aRelTol 1e-6 (method 'admm', the default working
% sets, one BLAS thread: the caller sets OPENBLAS_NUM_THREADS=1) of this
% build against one or two other builds, whose plug-ins are copied into a
% folder each with a suffix (edgediff_base.mex, edgediff_capedge_base.mex;
% edgediff_main.mex, ...). The cases: the fused and dense fits of the pattern
% solve's benchmark (a random graph at lambda2 = 10 lambda1, the gene network
% at its fused point, with capped edges, a correlated wide design and an
% ill-conditioned one on chains) and sparse problems where the ADMM on
% working sets does well (p = 2 000 - 100 000, a chain and a random graph).
% Each call is timed best of `reps`, the builds interleaved; "ref" is the
% objective's relative distance to the first build at aRelTol 1e-10.
%   octave-cli --eval "addpath('bench'); bench_cold('/path/base_mex', '/path/main_mex')"
function bench_cold(baseDir, mainDir, reps)
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', 'build', 'mex'));
  addpath(baseDir);
  suffixes = {'_base', ''};
  if nargin >= 2 && ~isempty(mainDir)
    addpath(mainDir);
    suffixes = {'_base', '_main', ''};
  end
  if nargin < 3, reps = 5; end
  C = coldCases();
  labels = strrep(suffixes, '_', '');
  labels{end} = 'this';
  printf('%-32s', 'case');
  printf(' %9s', labels{:});
  printf(' %7s %s\n', 'ratio', '(iterations, certified gap, ref per build)');
  for k = 1:numel(C)
    c = C{k};
    o = c{8}; o.aRelTol = 1e-6; o.aMaxIter = 1e5; o.method = 'admm';
    ref = c{8}; ref.aRelTol = 1e-10; ref.aMaxIter = 1e6; ref.method = 'admm';
    [~, infoRef] = feval([c{2} suffixes{1}], c{3}, c{4}, c{5}, c{6}, c{7}, ref);
    f = infoRef.objective;
    T = inf(1, numel(suffixes)); info = cell(1, numel(suffixes));
    for r = 1:reps
      for m = 1:numel(suffixes)
        tic; [~, info{m}] = feval([c{2} suffixes{m}], c{3}, c{4}, c{5}, c{6}, c{7}, o);
        T(m) = min(T(m), toc);
      end
    end
    printf('%-32s', c{1});
    printf(' %9.4f', T);
    printf(' %7.2f', T(1) / T(end));
    for m = 1:numel(suffixes)
      printf('  [%d, %.1e, %.1e %s]', sum(info{m}.iterations), info{m}.gap, ...
             (info{m}.objective - f) / abs(f), info{m}.status);
    end
    printf('\n');
    fflush(stdout);
  end
end

function C = coldCases()
  rand('seed', 7); randn('seed', 7);
  n = 200; p = 1000;
  A = standardise(randn(n, p)); xt = zeros(p, 1); xt(1:50) = 1; y = A * xt + randn(n, 1);
  E = [randi(p, 1, 3 * p); randi(p, 1, 3 * p)]; E = E(:, E(1, :) ~= E(2, :));
  w = sign(randn(1, size(E, 2))); l1 = 0.05 * max(abs(A' * y));
  C{1} = {'random graph, l2 = 10 l1', 'edgediff', A, y, E, l1, 10 * l1, struct('wt', w)};
  [A, y, E] = bench_gene_network(200, 2000); lmax = max(abs(A' * y));
  C{2} = {'gene network (fused point)', 'edgediff', A, y, E, 0.05 * lmax, 0.5 * lmax, struct()};
  C{3} = {'gene network, capped edges', 'edgediff_capedge', A, y, E, 0.05 * lmax, 0.5 * lmax, ...
          struct('tau', 0.5)};
  n = 200; p = 1000;
  A = standardise(0.9 * randn(n, 1) + 0.44 * randn(n, p)); y = A(:, 1:20) * ones(20, 1) + randn(n, 1);
  E = [1:p-1; 2:p]; lmax = max(abs(A' * y));
  C{4} = {'wide correlated, chain', 'edgediff', A, y, E, 0.02 * lmax, 0.2 * lmax, struct()};
  n = 300; p = 200;
  [U, ~] = qr(randn(n, p), 0); [V, ~] = qr(randn(p));
  A = U * diag(logspace(0, -4, p)) * V' * sqrt(n); y = A * ones(p, 1) + 0.1 * randn(n, 1);
  E = [1:p-1; 2:p]; lmax = max(abs(A' * y));
  C{5} = {'ill-conditioned A, chain', 'edgediff', A, y, E, 0.01 * lmax, 0.1 * lmax, struct()};
  for p = [2000 20000 100000]
    n = 200; A = standardise(randn(n, p)); xt = zeros(p, 1); xt(1:10) = 2;
    y = A * xt + randn(n, 1); lmax = max(abs(A' * y)); E = [1:p-1; 2:p];
    C{end + 1} = {sprintf('sparse, p = %d', p), 'edgediff', A, y, E, 0.1 * lmax, 0.01 * lmax, ...
                  struct()};
  end
  n = 200; p = 20000; A = standardise(randn(n, p)); xt = zeros(p, 1); xt(1:10) = 2;
  y = A * xt + randn(n, 1);
  E = [randi(p, 1, 2 * p); randi(p, 1, 2 * p)]; E = E(:, E(1, :) ~= E(2, :));
  lmax = max(abs(A' * y));
  C{end + 1} = {'sparse, random graph p = 20000', 'edgediff', A, y, E, 0.1 * lmax, ...
                0.01 * lmax, struct()};
end

function A = standardise(A)
  A = A - mean(A); A = A ./ sqrt(mean(A .^ 2));
end
