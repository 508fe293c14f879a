function [x, info] = edgediff_capboth(A, y, E, lambda1, lambda2, opts)
%EDGEDIFF_CAPBOTH  A stand-in plug-in for edgecv_suite that records its calls.
%   Appends a structure (A, y, E, lambda1, lambda2, opts and the state of
%   the warning edgediff_capboth:unknownOption) per call to the global
%   EDGECV_RECORDED and returns zeros, p-by-L, and an info whose status is
%   'converged' (or opts.statusOf for the first point) with no limited solve
%   (or opts.limitedOf). When opts.interruptBelow is
%   set and A has fewer rows, it raises edgediff_capboth:interrupted instead,
%   as the plug-in does on Ctrl-C, and with opts.failBelow it raises
%   edgediff_capboth:invalidInput, as it does when opts.threadsBelow is set,
%   A has fewer rows and opts.threads is not opts.threadsExpected (test
%   options: parallel workers do not share globals, but they do get the
%   options).
  global EDGECV_RECORDED
  warningState = warning('query', 'edgediff_capboth:unknownOption');
  EDGECV_RECORDED{end + 1} = struct('A', A, 'y', y, 'E', E, 'lambda1', lambda1, ...
                                    'lambda2', lambda2, 'opts', opts, ...
                                    'warning', warningState.state);
  if isfield(opts, 'interruptBelow') && size(A, 1) < opts.interruptBelow
    error('edgediff_capboth:interrupted', 'edgediff_capboth: interrupted');
  end
  if isfield(opts, 'failBelow') && size(A, 1) < opts.failBelow
    error('edgediff_capboth:invalidInput', 'edgediff_capboth: a failure on a fold');
  end
  if isfield(opts, 'threadsBelow') && size(A, 1) < opts.threadsBelow
    % A test option: a fit on a training fold must get opts.threads as
    % opts.threadsExpected says ([] for none).
    given = [];
    if isfield(opts, 'threads')
      given = opts.threads;
    end
    if ~isequal(given, opts.threadsExpected)
      error('edgediff_capboth:invalidInput', 'edgediff_capboth: threads %s, expected %s', ...
            mat2str(given), mat2str(opts.threadsExpected));
    end
  end
  x = zeros(size(A, 2), max(numel(lambda1), numel(lambda2)));
  info = repmat(struct('status', 'converged', 'limitedSolves', 0), 1, size(x, 2));
  if isfield(opts, 'statusOf')
    info(1).status = opts.statusOf;   % a test option: the first point's status
  end
  if isfield(opts, 'limitedOf')
    info(1).limitedSolves = opts.limitedOf;   % and its limited solves
  end
end
