function pre_install(desc) %#ok<INUSD>
%PRE_INSTALL  Builds the plug-ins while pkg install runs.
%   Octave's pkg calls this in the unpacked package before it copies inst/
%   into place. It runs build_mex from src/matlab in this Octave session:
%   mkoctfile --mex, the static 64-bit-integer OpenBLAS kept private, the
%   shared CHOLMOD, exactly as a user builds the plug-ins from the sources;
%   no CMake, no make. The MEX files go into inst/ beside their help files,
%   because Octave finds the help of a MEX file only in a .m file of the same
%   name in the same folder (pkg's architecture-dependent folder would hold
%   the MEX files alone, and help edgediff would find nothing there).
  here = pwd();
  sources = fullfile(here, 'src', 'matlab');
  addpath(sources);
  restore = onCleanup(@() rmpath(sources)); %#ok<NASGU>
  built = fullfile(here, 'src', 'built');
  build_mex(built);
  [ok, message] = movefile(fullfile(built, '*.mex'), fullfile(here, 'inst'));
  if ~ok
    error('edgediff:install', 'edgediff: the built MEX files could not be moved: %s', message);
  end
end
