function fuzz_batch(plugin, seed, ncalls, logfile, summaryfile)
% FUZZ_BATCH  Makes NCALLS generated calls of PLUGIN in this Octave process.
%   Each call is written to LOGFILE before it is made, so that if the process
%   dies the last line names the call that killed it. Every call must either
%   return a p-by-L real double array (with a 1-by-L info structure when
%   two outputs are asked for) or raise an error with a non-empty
%   identifier and message, and must leave its inputs exactly as they were.
%   A fixed valid call is made first and again at the end; the two results
%   must be identical (both come from this process and its BLAS, so nothing
%   but state left behind by the calls between them can tell them apart).
%   Counts go to SUMMARYFILE as one line.

  rand('state', seed);
  randn('state', seed);
  fn = str2func(plugin);
  log = fopen(logfile, 'w');
  fprintf(log, 'reference call\n');
  fflush(log);
  reference = reference_call(plugin);
  calls = 0; errors = 0; returned = 0; modified = 0; bad = 0;
  for k = 1:ncalls
    [args, desc, nout] = fuzz_cases(plugin, k);
    fprintf(log, 'call %d (seed %d): %s\n', k, seed, desc);
    fflush(log);
    before = snapshot(args);
    calls = calls + 1;
    try
      switch nout
        case 0
          fn(args{:});
          ok = true;
        case 1
          x = fn(args{:});
          ok = is_result(x, args);
        case 2
          [x, info] = fn(args{:});
          ok = is_result(x, args) && isstruct(info) && isequal(size(info), [1, size(x, 2)]);
        otherwise
          outs = cell(1, nout);
          [outs{:}] = fn(args{:});
          ok = false;  % more than two outputs must be refused
      end
      if ok
        returned = returned + 1;
      else
        bad = bad + 1;
        fprintf('BAD RESULT: %s\n', desc);
      end
    catch err
      errors = errors + 1;
      if isempty(err.identifier) || isempty(err.message)
        bad = bad + 1;
        fprintf('ERROR WITHOUT IDENTIFIER: %s: "%s"\n', desc, err.message);
      end
    end
    if ~isequal(before, snapshot(args))
      modified = modified + 1;
      fprintf('INPUT MODIFIED: %s\n', desc);
    end
  end

  fprintf(log, 'reference call again\n');
  fflush(log);
  mismatch = ~isequal(reference_call(plugin), reference);
  if mismatch
    fprintf('REFERENCE MISMATCH after the batch: %s seed %d\n', plugin, seed);
  end
  fprintf(log, 'batch done\n');
  fclose(log);

  out = fopen(summaryfile, 'w');
  fprintf(out, '%s %d %d %d %d %d %d\n', plugin, calls, errors, returned, modified, bad, mismatch);
  fclose(out);
end

% p-by-L, L being the length of the lambda path (a scalar pair gives 1).
function ok = is_result(x, args)
  p = size(args{1}, 2);
  pathLength = max(numel(args{4}), numel(args{5}));
  ok = isa(x, 'double') && isreal(x) && ~issparse(x) && isequal(size(x), [p, pathLength]);
end

function bytes = snapshot(args)
  % A byte image of the arguments. Octave hands inputs to a MEX file without
  % copying them, so a plain copy would share the data and change with it.
  file = [tempname(), '.bin'];
  save('-binary', file, 'args');
  fid = fopen(file, 'r');
  bytes = fread(fid, Inf, 'uint8=>uint8');
  fclose(fid);
  delete(file);
end
