% The 20-lambda warm paths on a chain (n = 200, p = 2000, standardised
% N(0, 1) columns, 40 coefficients +1 and 40 -1 in two runs, lambda1 =
% lmax*logspace(-0.5, -2, 20), lambda2 = 2*lambda1, aRelTol 1e-6, method
% 'admm', working sets at their default) as one call against 20 separate
% calls, for edgediff and edgemag_capboth, this build against another
% build's plug-ins (baseDir: edgediff_base.mex and edgemag_capboth_base.mex,
% copied there). One BLAS thread (the caller sets OPENBLAS_NUM_THREADS=1).
% The builds take turns in each of five repetitions and each time is the
% least of them (the machine is shared). Prints path and call times, their
% ratio, the iterations and working-set rounds of all columns, and the
% largest certified gap of the warm and the cold columns; with detail = true
% also each point's passes, iterations, rounds, final |W|, status and gap,
% warm and cold, for this build.
%   octave-cli --eval "addpath('bench'); bench_chain_paths('build/mex', '/path/to/base_mex')"
function bench_chain_paths(mexDir, baseDir, detail)
  if nargin < 3, detail = false; end
  addpath(mexDir);
  addpath(baseDir);
  rand('seed', 7); randn('seed', 7);
  n = 200; p = 2000;
  A = randn(n, p); A = A - mean(A); A = A ./ sqrt(mean(A .^ 2));
  xt = zeros(p, 1); xt(101:140) = 1; xt(1001:1040) = -1;
  y = A * xt + randn(n, 1);
  E = [1:p-1; 2:p];
  lmax = max(abs(A' * y));
  l1 = lmax * logspace(-0.5, -2, 20); l2 = 2 * l1;
  o = struct('aRelTol', 1e-6, 'aMaxIter', 1e5, 'method', 'admm');
  builds = {'_base', ''};
  for plugin = {'edgediff', 'edgemag_capboth'}
    tp = inf(1, 2); ts = inf(1, 2);
    warm = cell(1, 2); cold = cell(1, 2);
    for rep = 1:5
      for b = 1:2
        solver = str2func([plugin{1} builds{b}]);
        tic; [~, infoPath] = solver(A, y, E, l1, l2, o); tp(b) = min(tp(b), toc);
        tic;
        for k = 1:numel(l1)
          [~, infoOne(k)] = solver(A, y, E, l1(k), l2(k), o);
        end
        ts(b) = min(ts(b), toc);
        warm{b} = infoPath; cold{b} = infoOne;
      end
    end
    for b = 1:2
      label = 'this';
      if b == 1, label = 'base'; end
      printf(['%-16s %-4s path %.4f s (%5d it, %3d rounds)  20 calls %.4f s (%5d it, %3d rounds)' ...
              '  path / calls %.3f  largest gap warm %.1e cold %.1e\n'], plugin{1}, label, ...
             tp(b), iterations(warm{b}), rounds(warm{b}), ts(b), iterations(cold{b}), ...
             rounds(cold{b}), tp(b) / ts(b), max([warm{b}.gap]), max([cold{b}.gap]));
    end
    if detail
      w = warm{2}; c = cold{2};
      for k = 1:numel(l1)
        printf(['  %2d warm: %-10s passes %d it %4d rounds %3d |W| %4d gap %.1e' ...
                ' | cold: %-10s passes %d it %4d rounds %3d |W| %4d gap %.1e\n'], k, ...
               w(k).status, max(1, w(k).passes), sum(w(k).iterations), sum(w(k).workingSetRounds), ...
               max(w(k).workingSetSize), w(k).gap, c(k).status, max(1, c(k).passes), ...
               sum(c(k).iterations), sum(c(k).workingSetRounds), max(c(k).workingSetSize), c(k).gap);
      end
    end
    fflush(stdout);
  end
end

function total = iterations(info)
  total = 0;
  for k = 1:numel(info), total += sum(info(k).iterations); end
end

function total = rounds(info)
  total = 0;
  for k = 1:numel(info), total += sum(info(k).workingSetRounds); end
end
