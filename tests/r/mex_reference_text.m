function mex_reference_text(mexdir, outfile)
%MEX_REFERENCE_TEXT  The calls of tests/python/mex_reference.m (the seven MEX
%   plug-ins on the Octave suite's problems) and their results, written as
%   text for the R package's tests: one block per call, every double as the
%   16 hex digits of its IEEE bits, so that nothing is rounded on the way.
%
%     case <plug-in>
%     label <text>
%     <what> <rows> <cols> <hex> <hex> ...     (A, y, E, lambda1, lambda2, x,
%                                               iterations, passes)
%     opt <field> num <rows> <cols> <hex> ...  or  opt <field> text <value>
%     end

  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', 'python'));
  matfile = [tempname() '.mat'];
  mex_reference(mexdir, matfile);
  loaded = load(matfile);
  delete(matfile);
  cases = loaded.cases;
  fid = fopen(outfile, 'w');
  for k = 1:numel(cases)
    c = cases(k);
    fprintf(fid, 'case %s\nlabel %s\n', c.name, c.label);
    writeArray(fid, 'A', c.A);
    writeArray(fid, 'y', c.y);
    writeArray(fid, 'E', c.E);
    writeArray(fid, 'lambda1', c.lambda1);
    writeArray(fid, 'lambda2', c.lambda2);
    fields = fieldnames(c.opts);
    for f = 1:numel(fields)
      value = c.opts.(fields{f});
      if ischar(value)
        fprintf(fid, 'opt %s text %s\n', fields{f}, value);
      else
        writeArray(fid, ['opt ' fields{f} ' num'], double(value));
      end
    end
    writeArray(fid, 'x', c.x);
    writeArray(fid, 'iterations', double(c.iterations));
    writeArray(fid, 'passes', double(c.passes));
    fprintf(fid, 'end\n');
  end
  fclose(fid);
end

function writeArray(fid, what, value)
  fprintf(fid, '%s %d %d', what, size(value, 1), size(value, 2));
  if ~isempty(value)
    hex = cellstr(num2hex(value(:)));
    fprintf(fid, ' %s', hex{:});
  end
  fprintf(fid, '\n');
end
