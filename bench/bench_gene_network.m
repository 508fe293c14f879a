function [A, y, E] = bench_gene_network(n, p)
  % A gene-network-like regression task: a scale-free tree over p genes
  % (preferential attachment, one edge per new gene), expression correlated
  % along it, 40 true genes in 4 connected groups of 10 around the 4 largest
  % hubs with signs +1, -1, +1, -1, and noise for a signal-to-noise ratio
  % (variance) of 2. E holds the tree's p - 1 edges (2-by-(p-1), 1-based).
  % Preferential attachment with one edge per new vertex: a scale-free tree.
  parent = zeros(p, 1); degree = zeros(p, 1); degree(1) = 1;
  ends = zeros(2 * p, 1); ends(1) = 1; count = 1;
  for v = 2:p
    u = ends(randi(count));
    parent(v) = u; degree(u) = degree(u) + 1; degree(v) = 1;
    ends(count + 1) = u; ends(count + 2) = v; count = count + 2;
  end
  E = [(2:p); parent(2:p)'];
  % Expression correlated along the tree: each gene is its parent plus noise.
  X = zeros(n, p); X(:, 1) = randn(n, 1);
  for v = 2:p
    X(:, v) = 0.7 * X(:, parent(v)) + sqrt(1 - 0.49) * randn(n, 1);
  end
  A = X - mean(X); A = A ./ sqrt(mean(A .^ 2));
  % 4 connected groups of 10 genes: breadth-first from 4 hubs.
  [~, hubs] = sort(degree, 'descend');
  xt = zeros(p, 1); signs = [1 -1 1 -1]; used = false(p, 1);
  children = accumarray(parent(2:p), (2:p)', [p 1], @(c) {c});
  for g = 1:4
    queue = hubs(g); taken = 0;
    while ~isempty(queue) && taken < 10
      v = queue(1); queue(1) = [];
      if used(v), continue; end
      used(v) = true; xt(v) = signs(g); taken = taken + 1;
      if ~isempty(children{v}), queue = [queue; children{v}]; end
      if parent(v) > 0, queue = [queue; parent(v)]; end
    end
  end
  signal = A * xt;
  y = signal + std(signal) / sqrt(2) * randn(n, 1);  % SNR 2 (variance ratio)
  y = y - mean(y);
end
