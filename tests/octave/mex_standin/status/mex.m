function status = mex(varargin)
%MEX  Stand-in for a MATLAB mex that returns a status (status = mex(...)):
%   records its arguments and fails as mex_standin was told.
  status = mex_standin('call', varargin);
end
