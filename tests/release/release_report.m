function release_report(reportFile)
%RELEASE_REPORT  What an installed edgediff looks like from Octave, one
%   key=value line each into REPORTFILE: the version and build record of
%   edgediff_version, where each function of the package resolves to, and
%   the first line of each one's help.
  names = {'edgediff', 'edgediff_capcoef', 'edgediff_capedge', 'edgediff_capboth', ...
           'edgemax', 'edgemag', 'edgemag_capboth', 'edgediff_version', ...
           'edgediff_options', 'edgecv', 'edgecv_plot'};
  fid = fopen(reportFile, 'w');
  [v, build] = edgediff_version();
  fprintf(fid, 'version=%s\n', v);
  fprintf(fid, 'cholmod=%d\n', build.cholmod);
  fprintf(fid, 'blas=%s\n', build.blas);
  fprintf(fid, 'definitions=%s\n', build.definitions);
  for k = 1:numel(names)
    fprintf(fid, 'which.%s=%s\n', names{k}, which(names{k}));
    text = strtrim(evalc(['help ' names{k}]));
    lines = strsplit(text, "\n");
    % The first line of the help text proper (after "'name' is a function
    % from the file ..." and the blank line).
    first = lines(~cellfun(@isempty, regexp(lines, ['^\s*' upper(names{k}) '\s'], 'once')));
    if isempty(first)
      first = {''};
    end
    fprintf(fid, 'help.%s=%s\n', names{k}, strtrim(first{1}));
  end
  fclose(fid);
end
