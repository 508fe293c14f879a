function x = reference_call(plugin)
% REFERENCE_CALL  A fixed valid call of PLUGIN, made before and after a batch.
  A = reshape(sin(1:48), 8, 6);
  y = cos(1:8).';
  E = [1 2 3 4 5; 2 3 4 5 6];
  opts = struct('wt', [1 -0.5 2 0.75 -1], 'tau', 0.2, 'maxIter', 5, 'aMaxIter', 200);
  x = feval(plugin, A, y, E, 0.1, 0.2, opts);
end
