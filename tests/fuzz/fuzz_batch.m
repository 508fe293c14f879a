function fuzz_batch(plugin, seed, ncalls, logfile, summaryfile)
% FUZZ_BATCH  Makes NCALLS generated calls of PLUGIN in this Octave process.
%   Each call is written to LOGFILE before it is made, so that if the process
%   dies the last line names the call that killed it. Every call must either
%   return a p-by-1 real double array or raise an error with a non-empty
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
        otherwise
          outs = cell(1, nout);
          [outs{:}] = fn(args{:});
          ok = false;  % more than one output must be refused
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

function ok = is_result(x, args)
  p = size(args{1}, 2);
  ok = isa(x, 'double') && isreal(x) && ~issparse(x) && isequal(size(x), [p, 1]);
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
