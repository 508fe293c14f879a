function edgediff_not_built(name)
%EDGEDIFF_NOT_BUILT  Raises NAME:notBuilt, saying how to build the plug-ins.
%   The help file of a plug-in calls it when it runs in place of the MEX file
%   of the same name, which is not built yet (a built MEX file takes
%   precedence over the help file in MATLAB and in Octave).
  error([name ':notBuilt'], ['%s is not built yet. Build the plug-ins from the matlab ' ...
         'folder of the sources: cd matlab; build_mex; addpath(pwd)'], name);
end
