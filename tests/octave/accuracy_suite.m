function failures = accuracy_suite(mexdir)
%ACCURACY_SUITE  The relative ADMM stop (aRelTol) and rho 'auto' in Octave.
%   FAILURES = ACCURACY_SUITE(MEXDIR) calls the plug-ins built in MEXDIR:
%   answers in other units are the same answers scaled, and the stated
%   accuracy is reached against a tight reference solve, on both routes.
%   Prints one line per check and a closing "N passed, M failed" line;
%   returns M.

  t = suite_harness();
  addpath(mexdir);
  groups = {@() checkUnits(t)
            @() checkStatedAccuracy(t)
            @() checkAutoRho(t)};
  for k = 1:numel(groups)
    try
      groups{k}();
    catch err
      t.check(sprintf('group %d ran to the end', k), false, '%s (%s)', err.message, ...
              err.identifier);
    end
  end
  failures = t.summary();
end

% name, whether lambda1 and lambda2 weigh a capped term (lambda/tau)*min(|.|, tau)
function plugins = pluginTable()
  rows = {'edgediff',         false, false
          'edgediff_capcoef', true,  false
          'edgediff_capedge', false, true
          'edgediff_capboth', true,  true
          'edgemax',          false, false
          'edgemag',          false, false
          'edgemag_capboth',  true,  true};
  plugins = cell2struct(rows, {'name', 'capsLambda1', 'capsLambda2'}, 2);
end

% 20 samples, 50 coefficients, a sparse truth on a chain plus random edges.
function P = graphProblem(n, p, seed)
  state = rand('state');
  rand('state', seed);
  randn('state', seed);
  P.A = randn(n, p);
  truth = zeros(p, 1);
  truth(1:5) = [2 1.5 1.5 -1 -1];
  P.y = P.A * truth + 0.1 * randn(n, 1);
  chain = [1:p - 1; 2:p];
  extra = randi(p, 2, p);
  extra = extra(:, extra(1, :) ~= extra(2, :));
  P.E = [chain, extra];
  P.wt = sign(randn(1, size(P.E, 2))) .* (0.5 + rand(1, size(P.E, 2)));
  rand('state', state);
  P.lambda1 = 0.04 * norm(P.A' * P.y, Inf);
  P.lambda2 = 0.01 * norm(P.A' * P.y, Inf);
  P.tau = 1;
end

% Units do not matter: with aRelTol, y*c gives x*c and A*c gives x/c, with
% the penalty weights and tau in the same units. A lambda weighing |x| or
% |Dx| takes the units of A'*y (times c either way); a lambda weighing a
% capped term min(|.|, tau)/tau, which has no units, takes those of y^2
% (times c^2 for y*c, unchanged for A*c); tau takes the units of x.
function checkUnits(t)
  t.group('units do not matter (aRelTol 1e-6, rho ''auto'')');
  P = graphProblem(20, 50, 11);
  plugins = pluginTable();
  for route = {'dense', 'lowrank'}
    for k = 1:numel(plugins)
      pl = plugins(k);
      base = struct('wt', P.wt, 'aRelTol', 1e-6, 'tau', P.tau, 'solver', route{1});
      [x0, info0] = feval(pl.name, P.A, P.y, P.E, P.lambda1, P.lambda2, base);
      worstGap = 0;
      supportSame = true;
      allConverged = strcmp(info0.status, 'converged');
      for scaled = {'y', 'A'}
        for e = -3:3
          if e == 0
            continue;
          end
          c = 10^e;
          opts = base;
          A = P.A;
          y = P.y;
          if strcmp(scaled{1}, 'y')
            y = c * y;
            plain = c;
            capped = c^2;
            xScale = c;
          else
            A = c * A;
            plain = c;
            capped = 1;
            xScale = 1 / c;
          end
          opts.tau = P.tau * xScale;
          l1 = P.lambda1 * ifelse(pl.capsLambda1, capped, plain);
          l2 = P.lambda2 * ifelse(pl.capsLambda2, capped, plain);
          [x, info] = feval(pl.name, A, y, P.E, l1, l2, opts);
          gap = norm(x / xScale - x0) / norm(x0);
          worstGap = max(worstGap, gap);
          supportSame = supportSame && isequal(x ~= 0, x0 ~= 0);
          allConverged = allConverged && strcmp(info.status, 'converged');
        end
      end
      what = sprintf('%s (%s): y*10^k and A*10^k, k = -3..3', pl.name, route{1});
      t.check([what ': x scaled alike within 1e-5 relative'], worstGap <= 1e-5, ...
              'largest relative gap %g', worstGap);
      t.check([what ': the same support'], supportSame, 'a support differs');
      t.check([what ': every call converged'], allConverged, 'a call did not converge');
      t.check([what ': x is not trivial'], nnz(x0) >= 3, 'nnz(x) = %d', nnz(x0));
    end
  end
end

% Accuracy as certified: the relative objective gap against a solve to 1e-12
% (or the closed form) is at most aRelTol, and info.gap, the certificate the
% solve stopped by, is at least that gap and at most aRelTol. The fused
% cases are where the residual test alone stopped 100 to 2 500 times too
% early: TV beyond full fusion (the optimum is mean(y)), a graph problem at
% lambda2 = 100*lambda1max.
function checkStatedAccuracy(t)
  t.group('accuracy as certified: objective within aRelTol of the minimum, info.gap bounds it');
  G = graphProblem(30, 90, 12);
  lasso = G;
  lasso.E = zeros(2, 0);
  lasso.wt = zeros(1, 0);
  lasso.lambda2 = 0;
  lasso.name = 'lasso';
  G.name = 'graph';
  fused = G;
  fused.wt = abs(G.wt);
  fused.lambda1 = 0.01 * max(abs(G.A' * G.y));
  fused.lambda2 = 100 * max(abs(G.A' * G.y));
  fused.name = 'graph at lambda2 = 100 lambda1max';
  % Total variation: A = I, a chain, lambda1 = 0; a noisy step signal.
  p = 60;
  tv.A = eye(p);
  tv.y = [ones(20, 1); -ones(20, 1); 2 * ones(20, 1)] + 0.3 * sin(3 * (1:p)');
  tv.E = [1:p - 1; 2:p];
  tv.wt = ones(1, p - 1);
  tv.lambda1 = 0;
  tv.lambda2 = 0.5;
  tv.name = 'total variation (A = I)';
  % A cycle (not a chain) far beyond full fusion: the chain's full-fusion
  % value max_k |sum_{i<=k} (y_i - mean(y))| suffices for the cycle too.
  cycle = tv;
  cycle.E = [1:p; 2:p, 1];
  cycle.wt = ones(1, p);
  cycle.lambda2 = 20 * max(abs(cumsum(tv.y - mean(tv.y))));
  cycle.fStar = 0.5 * sum((tv.y - mean(tv.y)) .^ 2);
  cycle.name = 'TV on a cycle at 20x full fusion (A = I)';
  for Q = {lasso, G, fused, tv, cycle}
    Q = Q{1};
    for name = {'edgediff', 'edgemax'}
      if strcmp(name{1}, 'edgemax') && isfield(Q, 'fStar')
        continue;  % the closed form is edgediff's
      end
      for route = {'dense', 'lowrank'}
        opts = struct('wt', Q.wt, 'solver', route{1}, 'aMaxIter', 1e6);
        what = sprintf('%s, %s (%s)', name{1}, Q.name, route{1});
        if isfield(Q, 'fStar')
          fStar = Q.fStar;
        else
          ref = opts;
          ref.aRelTol = 1e-12;
          [~, refInfo] = feval(name{1}, Q.A, Q.y, Q.E, Q.lambda1, Q.lambda2, ref);
          t.same([what ': the reference solve converged'], refInfo.status, 'converged');
          fStar = refInfo.objective;
        end
        for relTol = [1e-3, 1e-5, 1e-7]
          opts.aRelTol = relTol;
          [~, info] = feval(name{1}, Q.A, Q.y, Q.E, Q.lambda1, Q.lambda2, opts);
          gap = (info.objective - fStar) / abs(fStar);
          t.check(sprintf('%s: aRelTol %g gives a relative gap within it, certified', what, ...
                          relTol), strcmp(info.status, 'converged') && ...
                  gap <= relTol + 1e-11 && gap >= -1e-11 && info.gap <= relTol && ...
                  info.gap >= gap - 1e-11, 'status %s, gap %g, info.gap %g', info.status, ...
                  gap, info.gap);
        end
      end
    end
  end
end

% rho 'auto' and aRelTol together, and what info says about them.
function checkAutoRho(t)
  t.group('rho ''auto'', aRelTol and what info reports');
  P = graphProblem(20, 50, 13);
  plugins = pluginTable();
  for k = 1:numel(plugins)
    name = plugins(k).name;
    args = {P.A, P.y, P.E, P.lambda1, P.lambda2};
    base = struct('wt', P.wt, 'tau', P.tau);
    [xAuto, iAuto] = feval(name, args{:}, withField(base, 'rho', 'auto'));
    xRel = feval(name, args{:}, withField(base, 'aRelTol', 1e-6));
    xBoth = feval(name, args{:}, withField(base, 'aRelTol', 1e-6, 'rho', 'auto', 'aTol', 0.5));
    t.check([name ': rho ''auto'' alone is aRelTol 1e-6 with rho ''auto'', aTol unread'], ...
            isequal(xAuto, xRel) && isequal(xAuto, xBoth), 'the three calls differ');
    t.check([name ': ... converged, relative residuals within aRelTol'], ...
            strcmp(iAuto.status, 'converged') && iAuto.relPrimal <= 1e-6 && ...
            iAuto.relDual <= 1e-6 && iAuto.limitedSolves == 0, ...
            'status %s, relPrimal %g, relDual %g, limitedSolves %d', iAuto.status, ...
            iAuto.relPrimal, iAuto.relDual, iAuto.limitedSolves);
    t.check([name ': ... and the final rho adapted from the data''s scale'], ...
            isfinite(iAuto.finalRho) && iAuto.finalRho > 0 && ...
            iAuto.finalRho ~= 10 * sum(P.A(:) .^ 2) / size(P.A, 2), ...
            'finalRho %g', iAuto.finalRho);
    [~, iFixed] = feval(name, args{:}, withField(base, 'aRelTol', 1e-6, 'rho', 30));
    t.same([name ': a numeric rho with aRelTol stays fixed'], iFixed.finalRho, 30);
    [~, iClassic] = feval(name, args{:}, base);
    t.same([name ': the classic call keeps rho 5'], iClassic.finalRho, 5);
    % No solve can meet the test in 9 iterations: the ADMM alone does not,
    % and a solve allowed fewer than 10 makes no exact solve on its pattern
    % (from 10 on the exact solve can certify a pass).
    [~, iFew] = feval(name, args{:}, withField(base, 'aRelTol', 1e-6, 'aMaxIter', 9));
    solves = max(1, iFew.passes);
    t.same([name ': aMaxIter 9: iterationLimit and every solve limited'], ...
           {iFew.status, iFew.limitedSolves}, {'iterationLimit', solves});
  end
end

function s = withField(s, varargin)
  for k = 1:2:numel(varargin)
    s.(varargin{k}) = varargin{k + 1};
  end
end

function value = ifelse(condition, a, b)
  if condition
    value = a;
  else
    value = b;
  end
end
