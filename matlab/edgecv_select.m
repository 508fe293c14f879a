function [imin, i1se] = edgecv_select(cvm, cvsd, nonzeros, lambda1, lambda2)
%EDGECV_SELECT  The minimum and the one-standard-error choice on a CV table.
%   [IMIN, I1SE] = EDGECV_SELECT(CVM, CVSD, NONZEROS, LAMBDA1, LAMBDA2)
%   chooses two points of a table of cross-validation errors CVM with
%   standard errors CVSD, both nl1-by-nl2-by-nt arrays whose first dimension
%   runs along a lambda1 path in decreasing order (the layout EDGECV
%   returns), NONZEROS the non-zero coefficients of each point's fit, LAMBDA1
%   (nl1-by-nt) and LAMBDA2 (nl1-by-nl2-by-nt) its penalties, as EDGECV's
%   fields of those names. IMIN and I1SE are subscripts [i, j, t].
%
%     IMIN  the smallest CVM (NaN entries are skipped); on a tie, the first
%           in column order, which is the larger lambda1.
%     I1SE  the simplest model as good as the best: among all grid points
%           (every curve j and tau t) whose CVM is at most CVM(IMIN) +
%           CVSD(IMIN), the one with the fewest NONZEROS; on a tie the
%           larger lambda1, then the larger lambda2, then the first in
%           column order. On one curve whose non-zeros fall as lambda1 grows
%           this is glmnet's lambda.1se, the largest lambda1 within the bound.
%
%   [IMIN, I1SE] = EDGECV_SELECT(CVM, CVSD), with no non-zero counts, takes
%   the one-standard-error point along the curve (j, t) of IMIN: the
%   smallest i (the largest lambda1) whose CVM is within the bound.
%
%   Example:
%     cvm  = [5; 3; 2.5; 2.6];  cvsd = [1; 0.4; 0.6; 0.5];
%     [imin, i1se] = edgecv_select(cvm, cvsd)   % [3 1 1] and [2 1 1]
%     [imin, i1se] = edgecv_select(cvm, cvsd, [1; 4; 3; 6], [4; 3; 2; 1], zeros(4, 1))
%                                               % [3 1 1] and [3 1 1]
%
%   See also EDGECV, EDGECV_PLOT.

  if ~isequal(size(cvm), size(cvsd)) || isempty(cvm)
    error('edgecv:invalidInput', 'edgecv_select: CVM and CVSD must be non-empty arrays of one size');
  end
  if all(isnan(cvm(:)))
    error('edgecv:invalidInput', 'edgecv_select: every CV error is NaN');
  end
  dims = [size(cvm, 1), size(cvm, 2), size(cvm, 3)];
  [~, linear] = min(cvm(:));
  [i, j, t] = ind2sub(dims, linear);
  imin = [i, j, t];
  bound = cvm(i, j, t) + cvsd(i, j, t);
  if nargin < 3
    within = find(cvm(:, j, t) <= bound, 1);
    i1se = [within, j, t];
    return;
  end
  if nargin < 5 || ~isequal(size(nonzeros), size(cvm)) || ...
     ~isequal(size(lambda2), size(cvm)) || size(lambda1, 1) ~= dims(1) || ...
     size(lambda1, 2) ~= dims(3)
    error('edgecv:invalidInput', ['edgecv_select: NONZEROS and LAMBDA2 must have the size of ' ...
          'CVM (%s), and LAMBDA1 be %d-by-%d'], mat2str(size(cvm)), dims(1), dims(3));
  end
  l1 = repmat(reshape(lambda1, dims(1), 1, dims(3)), [1, dims(2), 1]);
  candidates = find(cvm(:) <= bound);
  % Fewest non-zeros, then the larger lambda1, then the larger lambda2; the
  % sort is stable, so the first in column order wins the last tie.
  [~, order] = sortrows([nonzeros(candidates), -l1(candidates), -lambda2(candidates), candidates]);
  [a, b, c] = ind2sub(dims, candidates(order(1)));
  i1se = [a, b, c];
end
