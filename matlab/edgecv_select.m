function [imin, i1se] = edgecv_select(cvm, cvsd)
%EDGECV_SELECT  The minimum and the one-standard-error choice on a CV table.
%   [IMIN, I1SE] = EDGECV_SELECT(CVM, CVSD) chooses two points of a table of
%   cross-validation errors CVM with standard errors CVSD, both
%   nl1-by-nl2-by-nt arrays whose first dimension runs along a lambda1 path
%   in decreasing order (the layout EDGECV returns). IMIN and I1SE are
%   subscripts [i, j, t].
%
%     IMIN  the smallest CVM (NaN entries are skipped); on a tie, the first
%           in column order, which is the larger lambda1.
%     I1SE  the one-standard-error rule along the curve (j, t) of IMIN: the
%           smallest i (largest lambda1, the sparsest model) whose CVM is
%           at most CVM(IMIN) + CVSD(IMIN).
%
%   Example:
%     cvm  = [5; 3; 2.5; 2.6];  cvsd = [1; 0.4; 0.6; 0.5];
%     [imin, i1se] = edgecv_select(cvm, cvsd)   % [3 1 1] and [2 1 1]
%
%   See also EDGECV, EDGECV_PLOT.

  if ~isequal(size(cvm), size(cvsd)) || isempty(cvm)
    error('edgecv:invalidInput', 'edgecv_select: CVM and CVSD must be non-empty arrays of one size');
  end
  if all(isnan(cvm(:)))
    error('edgecv:invalidInput', 'edgecv_select: every CV error is NaN');
  end
  [~, linear] = min(cvm(:));
  [i, j, t] = ind2sub([size(cvm, 1), size(cvm, 2), size(cvm, 3)], linear);
  imin = [i, j, t];
  bound = cvm(i, j, t) + cvsd(i, j, t);
  within = find(cvm(:, j, t) <= bound, 1);
  i1se = [within, j, t];
end
