function bench_sparse_cv(dir, n, p, aRelTol)
%BENCH_SPARSE_CV  edgecv's side of bench_sparse.py: a 5-fold, 25-value lasso
%   grid (ratio 0) on A and y read from DIR, with opts.opts.aRelTol (working
%   sets); prints "edgecv <seconds> <fits>" and writes the lambda1 grid
%   (on the scale of all n samples) to DIR/grid.bin.
  f = fopen(fullfile(dir, 'A.bin'));  A = reshape(fread(f, n * p, 'double'), n, p);  fclose(f);
  f = fopen(fullfile(dir, 'y.bin'));  y = fread(f, n, 'double');  fclose(f);
  rand('seed', 1);
  opts = struct('nfolds', 5, 'nlambda1', 25, 'ratio', 0, 'opts', struct('aRelTol', aRelTol));
  cv = edgecv('edgediff', A, y, zeros(2, 0), opts);
  printf('edgecv %.4f %d\n', cv.seconds, 25 * 6);
  % edgecv's lambdas are per sample: times n, the scale of all n samples.
  f = fopen(fullfile(dir, 'grid.bin'), 'w');  fwrite(f, n * cv.lambda1(:, 1), 'double');  fclose(f);
end
