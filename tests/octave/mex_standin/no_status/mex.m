function mex(varargin)
%MEX  Stand-in for a MATLAB mex that declares no output and only raises an
%   error on failure: records its arguments and fails as mex_standin was told.
  mex_standin('call', varargin);
end
