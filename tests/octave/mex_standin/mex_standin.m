function varargout = mex_standin(action, varargin)
%MEX_STANDIN  The state behind the stand-in mex used to test the MATLAB
%   branch of build_mex without MATLAB.
%     mex_standin('reset')               forgets the recorded calls and failures
%     mex_standin('failOn', TEXT, HOW)   a later call with an argument that
%                                        contains TEXT fails: HOW 'raise'
%                                        raises an error, as MATLAB's mex does;
%                                        'status' returns status 1
%     CALLS = mex_standin('calls')       the recorded calls, one cell array of
%                                        arguments per call
%     STATUS = mex_standin('call', ARGS) records ARGS and fails as told (what
%                                        the mex.m stand-ins do)
  persistent calls failText failHow
  if isempty(calls)
    calls = {};
  end
  switch action
    case 'reset'
      calls = {};
      failText = '';
      failHow = '';
    case 'failOn'
      failText = varargin{1};
      failHow = varargin{2};
    case 'calls'
      varargout{1} = calls;
    case 'call'
      args = varargin{1};
      calls{end + 1} = args;
      status = 0;
      if ~isempty(failText) && any(~cellfun(@isempty, strfind(args, failText)))
        if strcmp(failHow, 'raise')
          error('MATLAB:mex:Error', 'stand-in mex: the build of %s failed', failText);
        end
        status = 1;
      end
      varargout{1} = status;
    otherwise
      error('mex_standin: unknown action %s', action);
  end
end
