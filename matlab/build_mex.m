function build_mex(outdir, names)
%BUILD_MEX  Build the seven plug-ins from source, in MATLAB or in GNU Octave.
%   BUILD_MEX builds edgediff, edgediff_capcoef, edgediff_capedge,
%   edgediff_capboth, edgemax, edgemag and edgemag_capboth into the folder
%   of this script, next to their help files, so that adding that folder to
%   the path is all a user needs:
%
%     cd matlab; build_mex; addpath(pwd)
%
%   BUILD_MEX(OUTDIR) builds into OUTDIR instead (created when missing) and
%   copies the help files there too. BUILD_MEX(OUTDIR, NAMES) builds only
%   the plug-ins named in the cell array NAMES. OUTDIR may be '' for the
%   folder of this script.
%
%   In MATLAB the plug-ins use the 64-bit-size API (-largeArrayDims) and
%   MATLAB's own 64-bit-integer BLAS and LAPACK (libmwblas, libmwlapack); a
%   C++17 compiler must be set up for mex (mex -setup C++).
%
%   In Octave (Linux) they are built with mkoctfile --mex and link the static
%   64-bit-integer OpenBLAS (Debian package libopenblas64-pthread-dev) with
%   its symbols kept private: Octave itself has a 32-bit-integer BLAS loaded
%   under the same routine names, and a plug-in must never bind to it. Set
%   the environment variable EDGEDIFF_OPENBLAS64 to the full path of
%   libopenblas64.a to use a library in another place.
%
%   A file that does not compile or link stops the build with an error
%   (identifier build_mex:failed) that names it and shows the compiler's
%   output.
%
%   See also EDGEDIFF, EDGEDIFF_CAPCOEF, EDGEDIFF_CAPEDGE, EDGEDIFF_CAPBOTH,
%   EDGEMAX, EDGEMAG, EDGEMAG_CAPBOTH.

  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);

  plugins = {'edgediff'; 'edgediff_capcoef'; 'edgediff_capedge'; 'edgediff_capboth'
             'edgemax'; 'edgemag'; 'edgemag_capboth'};

  if nargin < 1 || isempty(outdir)
    outdir = here;
  end
  if nargin < 2
    names = plugins(:, 1)';
  end
  if ~iscell(names)
    names = cellstr(names);
  end
  unknown = setdiff(names, plugins(:, 1));
  if ~isempty(unknown)
    error('build_mex:badInput', 'build_mex: unknown plug-in ''%s''; the plug-ins are %s', ...
          unknown{1}, strjoin(plugins(:, 1)', ', '));
  end
  if ~exist(outdir, 'dir') && ~mkdir(outdir)
    error('build_mex:failed', 'build_mex: cannot create the folder %s', outdir);
  end
  outdir = absolutePath(outdir);

  % Every plug-in links the call layer, whose table of plug-ins names the
  % drivers of both solver subsystems.
  subsystems = {'call', 'signeddiff', 'pairsplit'};
  includeDirs = [{'common', 'gateway'}, subsystems];
  includeFlags = cellfun(@(d) ['-I' fullfile(root, d)], includeDirs, 'UniformOutput', false);

  % The sources every plug-in shares: common/ and the gateway's intake code
  % (all of gateway/ except the seven entry files). Each plug-in adds its
  % entry file and its drivers' subsystem.
  shared = [sourcesIn(fullfile(root, 'common')), ...
            setdiff(sourcesIn(fullfile(root, 'gateway')), ...
                    cellfun(@(n) fullfile(root, 'gateway', [n '.cpp']), plugins(:, 1)', ...
                            'UniformOutput', false))];

  objdir = tempname();
  mkdir(objdir);
  cleanup = onCleanup(@() removeFolder(objdir)); %#ok<NASGU>

  if exist('OCTAVE_VERSION', 'builtin')
    host = octaveHost(root);
  else
    host = matlabHost();
  end
  restoreFlags = host.setUp(); %#ok<NASGU> restores the environment when cleared

  compileOne = @(src) host.compile(src, objectPath(objdir, src, host.objectExtension), ...
                                   includeFlags);
  sharedObjects = cellfun(compileOne, shared, 'UniformOutput', false);
  driverObjects = {};
  for s = subsystems
    driverObjects = [driverObjects, cellfun(compileOne, sourcesIn(fullfile(root, s{1})), ...
                                            'UniformOutput', false)]; %#ok<AGROW>
  end

  for k = 1:numel(names)
    name = names{k};
    entry = compileOne(fullfile(root, 'gateway', [name '.cpp']));
    objects = [{entry}, sharedObjects, driverObjects];
    host.link(name, outdir, objects);
    if ~strcmp(absolutePath(here), outdir)
      copyfile(fullfile(here, [name '.m']), fullfile(outdir, [name '.m']));
    end
    fprintf('build_mex: built %s\n', fullfile(outdir, [name '.' host.mexExtension]));
  end
end

% ---------------------------------------------------------------------------
% Octave: mkoctfile, with the static 64-bit-integer OpenBLAS kept private.

function host = octaveHost(root)
  if ~isunix() || ismac()
    error('build_mex:failed', ['build_mex: the Octave build links the static 64-bit-integer ' ...
          'OpenBLAS privately with GNU ld and is set up for Linux only']);
  end
  blas = findOpenBlas64();
  exportsMap = fullfile(root, 'gateway', 'mex_exports.map');
  host.objectExtension = 'o';
  host.mexExtension = 'mex';
  host.setUp = @() octaveFlags();
  host.compile = @(src, obj, includeFlags) octaveRun(src, ...
      [{'-c'}, includeFlags, {'-o', obj, src}], obj);
  % --exclude-libs keeps OpenBLAS's symbols out of the dynamic symbol table,
  % the version script exports mexFunction only, and mkoctfile links with
  % -Bsymbolic: every BLAS call is bound inside the plug-in at link time.
  host.link = @(name, outdir, objects) octaveRun(fullfile(outdir, [name '.mex']), ...
      [{'--mex', '-o', fullfile(outdir, [name '.mex'])}, objects, ...
       {blas, '-lgfortran', '-lpthread', '-lm', '-Wl,--exclude-libs,ALL', ...
        ['-Wl,--version-script=' exportsMap]}], fullfile(outdir, [name '.mex']));
end

function restore = octaveFlags()
  % mkoctfile reads CXXFLAGS from the environment: C++17, and no fused
  % multiply-add, so that results agree with the CMake build.
  previous = getenv('CXXFLAGS');
  [base, status] = mkoctfile('-p', 'CXXFLAGS');
  if status ~= 0
    error('build_mex:failed', 'build_mex: mkoctfile -p CXXFLAGS failed: %s', base);
  end
  setenv('CXXFLAGS', [strtrim(base) ' -std=c++17 -ffp-contract=off -DEDGEDIFF_HOST_OCTAVE']);
  restore = onCleanup(@() setenv('CXXFLAGS', previous));
end

function result = octaveRun(target, args, result)
  [output, status] = mkoctfile(args{:});
  if status ~= 0
    error('build_mex:failed', 'build_mex: %s did not build (mkoctfile status %d):\n%s', ...
          target, status, output);
  end
end

function path = findOpenBlas64()
  path = getenv('EDGEDIFF_OPENBLAS64');
  if ~isempty(path)
    if ~exist(path, 'file')
      error('build_mex:failed', 'build_mex: EDGEDIFF_OPENBLAS64 names %s, which does not exist', path);
    end
    return;
  end
  candidates = {'/usr/lib/x86_64-linux-gnu/openblas64-pthread/libopenblas64.a'
                '/usr/lib/x86_64-linux-gnu/openblas64-openmp/libopenblas64.a'
                '/usr/lib/x86_64-linux-gnu/openblas64-serial/libopenblas64.a'
                '/usr/lib/x86_64-linux-gnu/libopenblas64.a'};
  for k = 1:numel(candidates)
    if exist(candidates{k}, 'file')
      path = candidates{k};
      return;
    end
  end
  error('build_mex:failed', ['build_mex: libopenblas64.a not found (install the package ' ...
        'libopenblas64-pthread-dev, or set EDGEDIFF_OPENBLAS64 to its full path)']);
end

% ---------------------------------------------------------------------------
% MATLAB: mex with the 64-bit-size API and MATLAB's own BLAS and LAPACK.

function host = matlabHost()
  flags = {'-largeArrayDims'};
  if ispc()
    % MATLAB's BLAS on Windows exports the routines without a trailing
    % underscore. The language level is set through COMPFLAGS for MSVC and
    % through CXXFLAGS for MinGW.
    flags = [flags, {'-DEDGEDIFF_BLAS_NO_UNDERSCORE'}];
    if usesMinGW()
      flags = [flags, {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off'}];
    else
      flags = [flags, {'COMPFLAGS=$COMPFLAGS /std:c++17'}];
    end
    host.objectExtension = 'obj';
  else
    flags = [flags, {'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off'}];
    host.objectExtension = 'o';
  end
  host.mexExtension = mexext();
  host.setUp = @() [];
  host.compile = @(src, obj, includeFlags) matlabRun(src, ...
      [{'-c'}, flags, includeFlags, {'-outdir', fileparts(obj), src}], obj);
  host.link = @(name, outdir, objects) matlabRun(fullfile(outdir, [name '.' mexext()]), ...
      [flags, {'-output', name, '-outdir', outdir}, objects, {'-lmwblas', '-lmwlapack', '-lut'}], ...
      fullfile(outdir, [name '.' mexext()]));
end

function answer = usesMinGW()
  answer = false;
  try
    compiler = mex.getCompilerConfigurations('C++', 'Selected');
    answer = ~isempty(compiler) && strncmpi(compiler(1).ShortName, 'mingw', 5);
  catch
    % No compiler configured yet: mex itself will say so on the first file.
  end
end

function result = matlabRun(target, args, result)
  try
    status = mex(args{:});
  catch err
    error('build_mex:failed', 'build_mex: %s did not build:\n%s', target, err.message);
  end
  if status ~= 0
    error('build_mex:failed', 'build_mex: %s did not build (mex status %d)', target, status);
  end
end

% ---------------------------------------------------------------------------

function files = sourcesIn(folder)
  listing = dir(fullfile(folder, '*.cpp'));
  files = sort(cellfun(@(f) fullfile(folder, f), {listing.name}, 'UniformOutput', false));
end

% Objects go to a folder per source folder, so that equal file names in two
% subsystems cannot collide; mex -c names its object after the source.
function obj = objectPath(objdir, src, extension)
  [folder, base] = fileparts(src);
  [~, subsystem] = fileparts(folder);
  target = fullfile(objdir, subsystem);
  if ~exist(target, 'dir')
    mkdir(target);
  end
  obj = fullfile(target, [base '.' extension]);
end

function removeFolder(folder)
  if exist('OCTAVE_VERSION', 'builtin')
    % Octave asks before removing a folder recursively unless told not to.
    previous = confirm_recursive_rmdir(false);
    restore = onCleanup(@() confirm_recursive_rmdir(previous)); %#ok<NASGU>
  end
  if exist(folder, 'dir')
    rmdir(folder, 's');
  end
end

function path = absolutePath(path)
  if exist(path, 'dir')
    previous = cd(path);
    path = pwd();
    cd(previous);
  end
end
