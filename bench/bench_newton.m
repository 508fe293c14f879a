% Time to accuracy of the Newton route against the ADMM, both at aRelTol
% 1e-6 (both stop on the certified duality gap), one BLAS thread (the caller
% sets OPENBLAS_NUM_THREADS=1). Each case prints both times, their ratio
% (ADMM time over Newton time: above 1 the Newton route is faster), each
% answer's certified gap (info.gap) and its objective's relative distance to
% a reference solved by the ADMM at aRelTol 1e-10.
%   octave-cli bench/bench_newton.m   (build/mex on the path)
function bench_newton()
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', 'build', 'mex'));
  rand('seed', 7); randn('seed', 7);
  printf('%-34s %9s %9s %7s %9s %9s %9s %9s\n', 'case', 'admm s', 'newton s', 'ratio', 'cert adm', 'cert new', 'ref adm', 'ref new');

  % A random graph with mixed signs at lambda2 = 10*lambda1.
  n = 200; p = 1000;
  A = standardise(randn(n, p));
  xt = zeros(p, 1); xt(1:50) = 1;
  y = A * xt + randn(n, 1);
  E = randomEdges(p, 3 * p);
  w = sign(randn(1, size(E, 2)));
  l1 = 0.05 * max(abs(A' * y)); l2 = 10 * l1;
  compare('random graph l2 = 10 l1', @edgediff, A, y, E, l1, l2, struct('wt', w));

  % A gene-network-like task: a scale-free tree, expression correlated along
  % it, 40 true genes in 4 connected groups, SNR 2, at a fused point.
  [A, y, E] = bench_gene_network(200, 2000);
  lmax = max(abs(A' * y));
  compare('gene network (fused point)', @edgediff, A, y, E, 0.05 * lmax, 0.5 * lmax, struct());

  % Strongly correlated wide data (a common factor in every column) on a
  % chain, and an ill-conditioned A (singular values over four decades).
  n = 200; p = 1000;
  A = standardise(0.9 * randn(n, 1) + 0.44 * randn(n, p));
  y = A(:, 1:20) * ones(20, 1) + randn(n, 1);
  E = [1:p-1; 2:p]; lmax = max(abs(A' * y));
  compare('wide correlated, chain', @edgediff, A, y, E, 0.02 * lmax, 0.2 * lmax, struct());
  n = 300; p = 200;
  [U, ~] = qr(randn(n, p), 0); [V, ~] = qr(randn(p));
  A = U * diag(logspace(0, -4, p)) * V' * sqrt(n);
  y = A * ones(p, 1) + 0.1 * randn(n, 1);
  E = [1:p-1; 2:p]; lmax = max(abs(A' * y));
  compare('ill-conditioned A, chain', @edgediff, A, y, E, 0.01 * lmax, 0.1 * lmax, struct());

  % A 20-lambda warm path on a chain against 20 separate calls.
  n = 200; p = 2000;
  A = standardise(randn(n, p));
  xt = zeros(p, 1); xt(101:140) = 1; xt(1001:1040) = -1;
  y = A * xt + randn(n, 1);
  E = [1:p-1; 2:p];
  lmax = max(abs(A' * y));
  l1 = lmax * logspace(-0.5, -2, 20); l2 = 2 * l1;
  pathCase('edgediff chain path, 20 lambdas', @edgediff, A, y, E, l1, l2);
  pathCase('edgemag_capboth chain path, 20', @edgemag_capboth, A, y, E, l1, l2);

  % Sparse lasso and sparse graph problems, where the ADMM on working sets
  % does well.
  for p = [2000 20000 100000]
    n = 200;
    A = standardise(randn(n, p));
    xt = zeros(p, 1); xt(1:10) = 2;
    y = A * xt + randn(n, 1);
    lmax = max(abs(A' * y));
    E = [1:p-1; 2:p];
    compare(sprintf('sparse, p = %d, auto', p), @edgediff, A, y, E, 0.1 * lmax, 0.01 * lmax, ...
            struct(), 'auto');
    if p <= 2000
      compare(sprintf('sparse, p = %d, newton', p), @edgediff, A, y, E, 0.1 * lmax, ...
              0.01 * lmax, struct());
    end
  end
end

function A = standardise(A)
  A = A - mean(A); A = A ./ sqrt(mean(A .^ 2));
end

function E = randomEdges(p, m)
  E = [randi(p, 1, m); randi(p, 1, m)];
  E = E(:, E(1, :) ~= E(2, :));
end

function compare(name, plugin, A, y, E, l1, l2, opts, fast)
  if nargin < 9, fast = 'newton'; end
  ref = opts; ref.aRelTol = 1e-10; ref.aMaxIter = 1e6; ref.method = 'admm';
  [~, infoRef] = plugin(A, y, E, l1, l2, ref);
  o = opts; o.aRelTol = 1e-6; o.aMaxIter = 1e5;
  o.method = 'admm'; tic; [~, ia] = plugin(A, y, E, l1, l2, o); ta = toc;
  o.method = fast; tic; [~, in] = plugin(A, y, E, l1, l2, o); tn = toc;
  f = infoRef.objective;
  printf('%-34s %9.3f %9.3f %7.2f %9.1e %9.1e %9.1e %9.1e  (%s %d, %s %d)\n', name, ta, tn, ...
         ta / tn, ia.gap, in.gap, (ia.objective - f) / abs(f), (in.objective - f) / abs(f), ...
         ia.status, sum(ia.iterations), in.status, sum(in.iterations));
  fflush(stdout);
end

function pathCase(name, plugin, A, y, E, l1, l2)
  o = struct('aRelTol', 1e-6, 'aMaxIter', 1e5);
  for method = {'admm', 'newton'}
    o.method = method{1};
    tic; [~, infoPath] = plugin(A, y, E, l1, l2, o); tp = toc;
    tic;
    for k = 1:numel(l1)
      [~, infoOne(k)] = plugin(A, y, E, l1(k), l2(k), o);
    end
    ts = toc;
    worst = max(abs([infoPath.objective] - [infoOne.objective]) ./ abs([infoOne.objective]));
    printf(['%-34s %s: path %.3f s, 20 calls %.3f s, ratio %.2f, largest certified gap ' ...
            'warm %.1e cold %.1e, objectives apart by %.1e\n'], name, method{1}, tp, ts, ...
           tp / ts, max([infoPath.gap]), max([infoOne.gap]), worst);
    fflush(stdout);
  end
end
