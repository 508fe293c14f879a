function release_fit(problemFile, xFile)
%RELEASE_FIT  One fit of three plug-ins on a fixed problem, for comparing the
%   bits of x between the in-tree build and an installed package.
%   RELEASE_FIT(PROBLEMFILE, XFILE) calls the plug-ins found on the path. It
%   writes the problem to PROBLEMFILE when that file does not exist yet (as
%   float64 values: n, p, nEdges, A by columns, y, then E by columns,
%   1-based), else reads it from there, so that every host fits the same
%   numbers; and it writes the three results, one column after another, to
%   XFILE as float64 values. The calls take both routes: edgediff on a wide
%   problem by the low-rank route with CHOLMOD's factor (a λ path),
%   edgediff_capboth by the dense route, edgemag by the low-rank route.
  if exist(problemFile, 'file')
    fid = fopen(problemFile, 'r');
    values = fread(fid, Inf, 'float64');
    fclose(fid);
    n = values(1);
    p = values(2);
    m = values(3);
    A = reshape(values(4:3 + n * p), n, p);
    y = values(4 + n * p:3 + n * p + n);
    E = reshape(values(4 + n * p + n:end), 2, m);
  else
    n = 40;
    p = 120;
    A = sin((1:n)' * (1:p) * 0.731 + (1:n)' * 0.1) + 0.3 * cos((1:n)' * 1.3 * ones(1, p));
    y = A * (sin((1:p)' * 0.9) .* ((1:p)' <= 20)) + 0.05 * cos((1:n)' * 2.1);
    E = [1:p - 1; 2:p];
    fid = fopen(problemFile, 'w');
    fwrite(fid, [n; p; size(E, 2); A(:); y; E(:)], 'float64');
    fclose(fid);
  end
  [x1, info1] = edgediff(A, y, E, [0.5 0.2], 0.3, struct('rho', n));
  [x2, info2] = edgediff_capboth(A, y, E, 0.3, 0.2, struct('tau', 0.2, 'solver', 'dense'));
  [x3, info3] = edgemag(A, y, E, 0.3, 0.2, struct('solver', 'lowrank'));
  routes = {info1(1).solver, info2.solver, info3.solver};
  if ~isequal(routes, {'lowrank', 'dense', 'lowrank'})
    error('release_fit:route', 'the calls took the routes %s', strjoin(routes, ', '));
  end
  fid = fopen(xFile, 'w');
  fwrite(fid, [x1(:); x2(:); x3(:)], 'float64');
  fclose(fid);
end
